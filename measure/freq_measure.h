// Frequency measurement: event acquisition, regression sums, evaluation of a
// gate time, the measurement cycle and its display functions, result text.
#pragma once
#include <cstdint>

// One step of the measurement cycle; with init = 1 the acquisition is set up.
void F1_messung(uint8_t init);
