// Editors of the settings that take one of a few named values. Stepping
// editors (baud rate, serial output, display format, display width) move
// through their list with A and B and take effect at once; toggles
// (frequency display, prescaler, its switching, regression) switch with A or
// B and take effect when confirmed. C cancels, D stores and moves on, a long
// press of D stores and leaves the menu.
#pragma once
#include <cstdint>

uint8_t stelle_baudrate();
uint8_t stelle_ser_ausgabe();
uint8_t stelle_anzeige_format();
uint8_t lcd_breite_16_20();
uint8_t MHz_on_off();
uint8_t F1_vorteiler_on_off();
uint8_t F1_vorteiler_umschaltung();
uint8_t F1_regression_on_off();
