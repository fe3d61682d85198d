// The four keys: the scan in the 1 ms tick (debounce, auto-repeat, the
// mailbox `taste`) and the reader that turns key D into a short and a long press.
#pragma once
#include <array>
#include <cstdint>

// Sampled 3-bit code (bit n set = line GPIO 6+n pulled low) to key bit.
extern const std::array<uint8_t, 9> deko_tab;
// Key bit number to the code reported on a press / on auto-repeat; ' ' = none.
extern const std::array<char, 9> tast_tab;
extern const std::array<char, 9> rep_tast_tab;

extern volatile uint8_t akt_tasten;         // code of the last sample
extern volatile uint8_t temp_tasten;        // key bits of the last sample, the candidate
extern volatile int8_t entprell_ctr;        // samples since the candidate changed or was accepted
extern volatile uint8_t entprellte_tasten;  // accepted key bits; bit 3 = D held
extern volatile uint8_t letzte_aenderung;   // bits newly pressed at the last accepted press
extern volatile uint8_t rep_ctr;            // samples until the next repeat
extern volatile uint8_t rep_flag;           // 1 = the held key may repeat

constexpr uint8_t TASTE_D_BIT = 1u << 3;

// Samples the key lines between two display transfers: the 3-bit code.
uint8_t lese_tastenleitungen();
// One sample (every 10 ms) through debounce and repeat; may fill `taste`.
void werte_tastenprobe_aus(uint8_t code);
// The scan, on every 1 ms tick; samples on every tenth tick the display leaves free.
void dekodiere_tasten();

// Takes the mailbox and holds back a press of D until it is released ('D')
// or held long ('X'); keys arriving meanwhile are dropped. 0 = nothing.
uint8_t hole_taste();
// Serves one received serial byte (and a completed SCPI line) and one
// measurement step, then hole_taste(); a key press ends remote control.
uint8_t lese_taste();
