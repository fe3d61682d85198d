// Save and recall of the parameter set in the EEPROM, in two groups, and the
// single-value saves of the editors and the serial commands.
//
// Every setting lives at the fixed address of its row (core/settings_table.h)
// in the in-memory form of its variable (multi-byte values least significant
// byte first); the byte at EE_MARKER_ADR holds EE_MARKER once the EEPROM
// holds a parameter set.
//
// A stored value that no editor or command can set (a damaged EEPROM, or
// data of another firmware) is replaced by its default in memory when it is
// loaded; the EEPROM keeps it until the setting is next saved.
#pragma once
#include <cstdint>

#include "core/settings_table.h"

// The largest values that an editor or a serial command can set.
constexpr uint32_t F1_MESSZEIT_MAX = einstellung_bei(EE_F1_MESSZEIT_ADR).laden.oben;      // ms
constexpr uint32_t F1_TIMEOUT_MAX = einstellung_bei(EE_F1_TIMEOUT_ADR).laden.oben;        // ms
constexpr uint32_t F1_FAKTOR_MAX = einstellung_bei(EE_F1_FAKTOR_ADR).laden.oben;
constexpr uint32_t F1_UPM_DIVISOR_MAX = einstellung_bei(EE_F1_UPM_DIVISOR_ADR).laden.oben;
constexpr uint8_t LCD_KONTRAST_MAX = einstellung_bei(EE_LCD_KONTRAST_ADR).laden.oben;
constexpr uint16_t LED_EIN_ZEIT_MAX = einstellung_bei(EE_LED_EIN_ZEIT_ADR).laden.oben;    // ms
constexpr uint8_t SER_AUSGABE_KANAL_MAX = einstellung_bei(EE_SER_AUSGABE_KANAL_ADR).laden.oben;
constexpr uint8_t ANZEIGE_FORMAT_MAX = einstellung_bei(EE_ANZEIGE_FORMAT_ADR).laden.oben;

void lese_ee_F1_parameter();
void lese_ee_allgemein_parameter();
void schreibe_ee_F1_parameter();
void schreibe_ee_allgemein_parameter();

// Start-up: load both groups when the marker is there; otherwise store the
// defaults that the variables hold, the marker last, so that an interrupted
// first initialisation leaves no marker and runs again at the next start-up.
void lade_parametersatz();

// The setting's variable to its address.
void speichere_einstellung(const Einstellung& e);
// What follows a change of the setting beside its variable: the contrast to
// the display; the rate to the UART when it runs; the width laid out, lines
// 3 and 4 cleared and the display redrawn.
void wirke_einstellung(const Einstellung& e);

// led_ein_zeit to its address.
void schreibe_led_zeit();
// lcd_kontrast = k, stored and applied to the display.
void schreibe_kontrast(uint8_t k);
// baudraten_index = i, stored; the caller has already programmed the UART.
void schreibe_baudraten_index(uint8_t i);
