// The settings of the dot commands under SCPI names: set and query, with the
// dot commands' ranges and saves (serial_commands' setze_per_buchstabe).
#pragma once
#include <cstdint>

#include "serial/scpi_parser.h"

// The header names a setting: its command (parameter given) or its query
// (`abfrage`, with MIN, MAX or DEF allowed as parameter) is carried out, a
// refused value queued as -222, and true returned. false: not a setting.
bool scpi_einstellung(scpi_text pfad, scpi_text kopf, bool abfrage, const scpi_text* parameter, unsigned anzahl);

// *RST: the measurement settings back to their defaults (gate time, time-out,
// digits, prescaler and its factor, restart on an automatic prescaler switch,
// regression, display format, serial output). Unchanged ones are not saved again.
void scpi_einstellungen_zuruecksetzen();
