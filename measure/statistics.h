// Running statistics of the shown results: count, mean, extremes, deviation.
//
// The sums are taken relative to the first value since the last reset, so
// results such as 10 000 000.0012 Hz keep their small deviations exact.
//
// A restart in an interrupt only asks for a reset; it is carried out before
// the statistics are next read. Every reader therefore goes through
// stat_lesen() (or stat_varianz/stat_sdev, which do the same): the values
// themselves are private to the statistics module.
#pragma once
#include <cstdint>

// The count stops here: further values are not added until the next reset,
// so the count, the mean and the deviation never wrap (about 25 days of 1 ms
// gates).
constexpr int32_t STAT_N_MAX = INT32_MAX;

void init_stat();
void stat_new(double value, int32_t stellen);
double stat_varianz();
double stat_sdev();

// The statistics as every reader sees them: a reset that an interrupt has
// asked for is carried out first.
struct stat_werte {
    int32_t n;
    double mean;
    double min;
    double max;
    double sdev;
    int32_t stellen;  // digits of the latest value
};
stat_werte stat_lesen();

// The reset of key C: the count alone goes to 0; the next value starts the
// statistics afresh, and until then mean and extremes keep their values.
void stat_anzahl_loeschen();

// Interrupt side of a restart: only asks for the reset, so it cannot cut
// into stat_new half-way.
void stat_reset_anfordern();
// Main-loop side: performs an asked-for reset (every step of the measurement
// cycle begins with it, every reading function too).
void stat_reset_pruefen();
