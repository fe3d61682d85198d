// The frame every menu and editor shares: the centred 16-column window on
// the display, the wait for a key that keeps measuring, and what an editor
// returns to its menu.
#pragma once
#include <cstdint>

// Every editor returns 0 when confirmed with D (the group moves on) and 1
// when left with C or a long press of D (the menu closes).
constexpr uint8_t EDITOR_WEITER = 0;
constexpr uint8_t EDITOR_ENDE = 1;

// The cursor to column spalte of the centred 16-column window on line zeile.
void relative_lcd_position(uint8_t zeile, uint8_t spalte);

// Polls keys, keeping measurement and serial port served, until one arrives.
uint8_t warte_auf_taste();

// Not a key: the serial line has set the setting of the open editor.
constexpr uint8_t SER_GESETZT = 1;
// As warte_auf_taste, for the editor of the setting stored at EEPROM address
// `adresse`: returns SER_GESETZT as soon as a serial command has set that
// setting, so that the editor takes the new value over and shows it; a key
// that arrived in the same poll is returned by the next call.
uint8_t warte_auf_taste_fuer(uint16_t adresse);
// Forgets what the serial line set before the editor of `adresse` opened.
void vergiss_ser_gesetzt(uint16_t adresse);
// text at column spalte of the window on line zeile, padded with spaces to the
// window's right edge, so a shorter value leaves nothing of a longer one.
void zeige_im_fenster(uint8_t zeile, uint8_t spalte, const char* text);
// text as the whole window of line 2, padded to 16 characters.
void zeige_zeile2_ganz(const char* text);
