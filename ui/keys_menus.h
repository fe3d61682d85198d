// Key input (scan, debounce, repeat) and the settings menus.
#pragma once
#include <cstdint>

// The newest key code, 0 when none; also serves serial input and measures.
uint8_t lese_taste();
// Key scan, called from the 1 ms tick of the PWM interrupt.
void dekodiere_tasten();
// The settings menu; returns when the operator leaves it.
void VN_TQ40_hauptmenue();
