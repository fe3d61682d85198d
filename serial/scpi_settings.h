// The settings of the dot commands under SCPI names: set and query, with the
// dot commands' ranges and saves (serial_commands' setze_per_buchstabe).
#pragma once
#include <cstdint>

#include "serial/scpi_parser.h"

// The setting that the header names (after the path, which may be empty), or -1.
int scpi_einstellung_suchen(scpi_text pfad, scpi_text kopf);
// Its command (a parameter given) or its query (`abfrage`, with MIN, MAX or
// DEF allowed as parameter); a refused value is queued as -222.
void scpi_einstellung(int nummer, bool abfrage, const scpi_text* parameter, unsigned anzahl);

// *RST: the measurement settings back to their defaults (gate time, time-out,
// digits, prescaler and its factor, restart on an automatic prescaler switch,
// regression, display format, serial output). Unchanged ones are not saved again.
void scpi_einstellungen_zuruecksetzen();
