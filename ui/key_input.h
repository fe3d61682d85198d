// The key reader of the main loop: takes the mailbox `taste` that the key
// scan fills and turns key D into a short and a long press.
#pragma once
#include <cstdint>

#include "display/key_scan.h"

// Takes the mailbox and holds back a press of D until it is released ('D')
// or held long ('X'); keys arriving meanwhile are dropped. 0 = nothing.
uint8_t hole_taste();
// Serves one received serial byte (and a completed SCPI line) and one
// measurement step, then hole_taste(); a key press ends remote control.
uint8_t lese_taste();
