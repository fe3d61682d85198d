// The measurement cycle: the end of a gate, its result corrected, discarded
// after a restart or shown, sent and counted; the seven display functions
// with their titles; the time-out; the automatic prescaler.
#pragma once
#include <cstdint>

// One step of the measurement cycle; with init = 1 the acquisition is set up.
void F1_messung(uint8_t init);

// Edges per ms above which the prescaler goes in, and at or below which it goes out.
constexpr uint32_t VORTEILER_EIN_AB = 15000;
constexpr uint32_t VORTEILER_AUS_BIS = 2749;
