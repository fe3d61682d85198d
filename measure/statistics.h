// Running statistics of the shown results: count, mean, extremes, deviation.
//
// The sums are taken relative to the first value since the last reset, so
// results such as 10 000 000.0012 Hz keep their small deviations exact.
// stat_n (the count) is declared with the shared run-time values.
#pragma once
#include <cstdint>

#include "core/parameter_set.h"

extern double stat_offset;        // first value after the last reset
extern double stat_sum_x;         // sum of (value - stat_offset)
extern double stat_sum_x2;        // sum of (value - stat_offset)^2
extern double stat_mean;
extern double stat_min;
extern double stat_max;
extern int32_t stat_F1_stellen;   // digits the cycle used for the latest value

// 1 = a restart in an interrupt asked for a reset that the main loop has not
// performed yet. The interrupt never touches the statistics themselves, so it
// cannot cut into stat_new half-way.
extern volatile uint8_t stat_reset_angefordert;

void init_stat();

// The statistics as every reader outside the measurement cycle's own stat_new
// must see them: a reset that an interrupt has asked for is carried out first.
struct stat_werte {
    int32_t n;
    double mean;
    double min;
    double max;
    double sdev;
    int32_t stellen;  // digits of the latest value
};
stat_werte stat_lesen();
void stat_new(double value, int32_t stellen);
double stat_varianz();
double stat_sdev();

// Interrupt side of a restart: only asks for the reset.
void stat_reset_anfordern();
// Main-loop side: performs an asked-for reset. Called before the statistics
// are next used (every step of the measurement cycle begins with it).
void stat_reset_pruefen();
