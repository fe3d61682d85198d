// The serial command interpreter, one received byte per call.
//
// A command is a prefix ("." or ESC), an optional number and one command
// letter, with nothing in between: ".1000A" sets the gate time to 1000 ms,
// ".A" asks for it. Setting commands are silent; queries answer with one
// line. There is no echo and no error reply: a byte that does not fit is
// dropped and the interpreter waits for the next prefix.
#pragma once
#include <cstdint>

#include "core/settings_table.h"

// bit 0: armed (a prefix arrived); bit 1: a minus sign arrived.
extern uint8_t ser_status;
// The number being entered, modulo 2^32.
extern uint32_t zahl;
// Numbers ended by ",", newest in zahl1; no command reads them yet.
extern uint32_t zahl1, zahl2, zahl3;
// The version text of the V command.
extern const char version[33];

// The largest values the serial commands accept, from the settings' rows.
constexpr uint32_t SER_F1_MESSZEIT_MAX = einstellung_bei(EE_F1_MESSZEIT_ADR).seriell.oben;
constexpr uint32_t SER_F1_TIMEOUT_MAX = einstellung_bei(EE_F1_TIMEOUT_ADR).seriell.oben;
constexpr uint32_t SER_F1_FAKTOR_MAX = einstellung_bei(EE_F1_FAKTOR_ADR).seriell.oben;
constexpr uint32_t SER_LED_EIN_ZEIT_MAX = einstellung_bei(EE_LED_EIN_ZEIT_ADR).seriell.oben;

// Takes at most one byte from the UART and acts on it. Bytes outside a dot
// command go on to the SCPI line (serial/scpi_parser.h).
void handle_ser_input();

// The setting of row e to n as its serial letter sets it: n (taken as
// unsigned) in the row's serial range, then stored, saved at once, followed
// by the row's effect and marked for an open editor. 1 = accepted (also a
// width or regression already at n, which writes nothing), 0 = refused.
uint8_t setze_einstellung(const Einstellung& e, uint32_t n);

// 1 once for every time a command has set the setting stored at EEPROM
// address `adresse` since the last call (the trim offsets: changed by O or
// saved by DC3), else 0. An editor that is open while the serial line sets
// its setting asks this after every key poll and takes the new value over.
uint8_t ser_gesetzt_abholen(uint16_t adresse);

// A setting of a command letter set to wert as the dot command ".<wert><letter>"
// does (range, store, save, effect); 1 when the setting then holds wert.
// 'O' sets the active reference's offset to wert (signed) instead of adding
// it, and '#' with 0 clears the statistics. Other letters: nothing, 0.
uint8_t setze_per_buchstabe(char buchstabe, uint32_t wert);
// The value a query of the letter answers ('#': the count of the statistics).
int32_t lies_per_buchstabe(char buchstabe);
