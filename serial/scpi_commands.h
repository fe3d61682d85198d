// The SCPI commands: the command table, their actions, the remote state and
// the queries that wait for a measurement.
//
// Everything here runs in the main-loop context (through lese_taste); the
// measurement cycle only reports the start of each gate and each shown result.
#pragma once
#include <cstdint>

// 1 = remote: the first SCPI command has stopped the result stream (not
// saved; ser_ausgabe_kanal keeps its value) until SYSTem:LOCal, a key press
// or a power cycle.
extern uint8_t scpi_fernbedienung;

// Runs the SCPI line that the serial input completed, or the rest of a line
// whose query waited for a result that has now arrived.
void scpi_bearbeiten();
// A key was pressed: back to local operation.
void scpi_lokal();

// Measurement cycle: a new gate begins (its predecessor was evaluated).
void scpi_tor_beginnt();
// Measurement cycle: a shown result (prescaler factor applied) and its digits.
void scpi_messwert(double frequenz, int32_t stellen);
