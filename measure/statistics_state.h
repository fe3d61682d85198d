// The statistics module's own data. Only measure/statistics.cpp and its tests
// include this header (a test of the include graph keeps it so): everything
// else reads the statistics through stat_lesen(), which serves a pending reset.
#pragma once
#include <cstdint>

extern volatile int32_t stat_n;   // number of values since the last reset
extern double stat_offset;        // first value after the last reset
extern double stat_sum_x;         // sum of (value - stat_offset)
extern double stat_sum_x2;        // sum of (value - stat_offset)^2
extern double stat_mean;
extern double stat_min;
extern double stat_max;
extern int32_t stat_F1_stellen;   // digits the cycle used for the latest value

// 1 = a restart in an interrupt asked for a reset that the main loop has not
// performed yet.
extern volatile uint8_t stat_reset_angefordert;
