// The instrument's settings and the run-time values shared between modules.
//
// Every setting is a plain global with its compiled-in default; readers use it
// by name. Settings are written only from the main-loop context (main loop,
// menus, serial commands); the interrupt handlers read some of them and write
// only the run-time values marked below. Every value shared with an interrupt
// is 8, 16 or 32 bits wide, so a single access never tears.
#pragma once
#include <cstdint>

// --- Persisted settings (EEPROM address in brackets; every fact of each in
// its row of core/settings_table.h) ---------------------------------------
extern double F1_taktfrequenz;            // [16] stored with the F1 group, otherwise unused
extern uint32_t F1_messzeit;              // [32] gate time, ms
extern uint32_t F1_timeout;               // [36] signal time-out, ms
extern int32_t F1_stellen;                // [40] significant digits (low byte), 0 = automatic
extern uint32_t F1_faktor;                // [44] factor of an outside prescaler
extern uint32_t F1_upm_divisor;           // [48] pulses per revolution
extern int32_t Fintern_offset;            // [80] internal reference trim, 1e-12 of the result
extern int32_t Fextern_offset;            // [84] external reference trim, 1e-12 of the result
extern uint8_t baudraten_index;           // [128] index into baud_tab
extern uint8_t lcd_kontrast;              // [129] LCD contrast step
extern uint16_t led_ein_zeit;             // [130] LED pulse per result, ms
extern uint8_t lcd_breite;                // [132] display width, 16 or 20
extern uint8_t ser_ausgabe_kanal;         // [134] serial result: 0 none, 1 f, 2 period, 3 rpm
extern uint8_t F1_vorteiler_aktiv;        // [135] 1 = results multiplied by F1_faktor
extern uint8_t anzeige_funktion;          // [137] display function 0..6
extern uint8_t anzeige_format;            // [139] bit 0 exponent form, bit 1 decimal comma
extern uint8_t nur_MHz;                   // [141] 1 = frequencies always in MHz
extern uint8_t F1_reg_modus;              // [142] 1 = least-squares slope, 0 = first/last stamp
extern uint8_t auto_vorteiler_umschaltung;// [143] 1 = restart the gate on a prescaler switch

// --- Shared run-time values (not persisted) --------------------------------
extern volatile uint8_t update_LCD;             // 1 = redraw the title lines
extern volatile uint8_t ausgabe_sperre;         // 1 = results are not written to the LCD
extern volatile uint8_t F1_messwert_vorhanden;  // 0 = the next gate is discarded (interrupt clears)
extern volatile uint8_t ex_ref_aktiv;           // 1 = external reference present (interrupt writes)
extern volatile int32_t F1_offset;              // offset of the reference in use (interrupt writes)
extern double f_ref_korrektur;                  // live trim factor of the internal reference
extern volatile uint8_t taste;                  // newest key code, 0 = none (interrupt writes)
extern volatile uint16_t led_count;             // remaining LED on-time, ms (interrupt counts down)
extern volatile uint32_t SystemCoreClock;       // system clock in Hz

// EEPROM marker byte: 0xAA at this address once the EEPROM holds a parameter set.
constexpr uint16_t EE_MARKER_ADR = 15;
constexpr uint8_t EE_MARKER = 0xAA;
constexpr uint16_t EE_ANZEIGE_FUNKTION_ADR = 137;
constexpr uint8_t ANZAHL_ANZEIGE_FUNKTIONEN = 7;
