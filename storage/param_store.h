// Save and recall of the parameter set in the EEPROM, in two groups, and the
// single-value saves of the editors and the serial commands.
//
// Every setting lives at a fixed address in the in-memory form of its
// variable (multi-byte values least significant byte first); the byte at
// EE_MARKER_ADR holds EE_MARKER once the EEPROM holds a parameter set.
//
// A stored value that no editor or command can set (a damaged EEPROM, or
// data of another firmware) is replaced by its default in memory when it is
// loaded; the EEPROM keeps it until the setting is next saved.
#pragma once
#include <cstdint>

// Addresses of the stored settings.
constexpr uint16_t EE_F1_TAKTFREQUENZ_ADR = 16;
constexpr uint16_t EE_F1_MESSZEIT_ADR = 32;
constexpr uint16_t EE_F1_TIMEOUT_ADR = 36;
constexpr uint16_t EE_F1_STELLEN_ADR = 40;
constexpr uint16_t EE_F1_FAKTOR_ADR = 44;
constexpr uint16_t EE_F1_UPM_DIVISOR_ADR = 48;
constexpr uint16_t EE_FINTERN_OFFSET_ADR = 80;
constexpr uint16_t EE_FEXTERN_OFFSET_ADR = 84;
constexpr uint16_t EE_BAUDRATEN_INDEX_ADR = 128;
constexpr uint16_t EE_LCD_KONTRAST_ADR = 129;
constexpr uint16_t EE_LED_EIN_ZEIT_ADR = 130;
constexpr uint16_t EE_LCD_BREITE_ADR = 132;
constexpr uint16_t EE_SER_AUSGABE_KANAL_ADR = 134;
constexpr uint16_t EE_F1_VORTEILER_AKTIV_ADR = 135;
// EE_ANZEIGE_FUNKTION_ADR (137) and the marker are in core/parameter_set.h.
constexpr uint16_t EE_ANZEIGE_FORMAT_ADR = 139;
constexpr uint16_t EE_NUR_MHZ_ADR = 141;
constexpr uint16_t EE_F1_REG_MODUS_ADR = 142;
constexpr uint16_t EE_AUTO_VORTEILER_UMSCHALTUNG_ADR = 143;

// The largest values that an editor or a serial command can set.
constexpr uint32_t F1_MESSZEIT_MAX = 30000;      // ms
constexpr uint32_t F1_TIMEOUT_MAX = 30000;       // ms
constexpr uint32_t F1_FAKTOR_MAX = 99999;
constexpr uint32_t F1_UPM_DIVISOR_MAX = 99999;
constexpr uint8_t LCD_KONTRAST_MAX = 50;
constexpr uint16_t LED_EIN_ZEIT_MAX = 10000;     // ms
constexpr uint8_t SER_AUSGABE_KANAL_MAX = 4;
constexpr uint8_t ANZEIGE_FORMAT_MAX = 3;

void lese_ee_F1_parameter();
void lese_ee_allgemein_parameter();
void schreibe_ee_F1_parameter();
void schreibe_ee_allgemein_parameter();

// Start-up: load both groups when the marker is there; otherwise store the
// defaults that the variables hold, the marker last, so that an interrupted
// first initialisation leaves no marker and runs again at the next start-up.
void lade_parametersatz();

// led_ein_zeit to its address.
void schreibe_led_zeit();
// lcd_kontrast = k, stored and applied to the display.
void schreibe_kontrast(uint8_t k);
// baudraten_index = i, stored; the caller has already programmed the UART.
void schreibe_baudraten_index(uint8_t i);
