// Save and recall of the parameter set in the EEPROM, in two groups, and the
// single-value saves of the editors and the serial commands.
#pragma once
#include <cstdint>

void lese_ee_F1_parameter();
void lese_ee_allgemein_parameter();
void schreibe_ee_F1_parameter();
void schreibe_ee_allgemein_parameter();

// led_ein_zeit to its address.
void schreibe_led_zeit();
// lcd_kontrast = k, stored and applied to the display.
void schreibe_kontrast(uint8_t k);
// baudraten_index = i, stored; the caller has already programmed the UART.
void schreibe_baudraten_index(uint8_t i);
