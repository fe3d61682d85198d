#include "measure/statistics.h"

#include <cmath>

#include "hw/hw.h"
#include "measure/statistics_state.h"

volatile int32_t stat_n = 0;
double stat_offset = 0.0;
double stat_sum_x = 0.0;
double stat_sum_x2 = 0.0;
double stat_mean = 0.0;
double stat_min = 0.0;
double stat_max = 0.0;
int32_t stat_F1_stellen = 0;
volatile uint8_t stat_reset_angefordert = 0;

void init_stat() {
    // A request pending from an interrupt is served by this reset. Cleared
    // first: a request arriving during the reset is then served once more.
    stat_reset_angefordert = 0;
    stat_offset = 0.0;
    stat_n = 0;
    stat_sum_x2 = 0.0;
    stat_sum_x = 0.0;
    stat_min = 0.0;
    stat_max = 0.0;
    stat_mean = 0.0;
}

// Called from the interrupt (the restart): in SRAM like the rest of that path.
HW_SRAM_CODE void stat_reset_anfordern() { stat_reset_angefordert = 1; }

void stat_reset_pruefen() {
    if (stat_reset_angefordert != 0) {
        init_stat();
    }
}

void stat_anzahl_loeschen() { stat_n = 0; }

// The trace points mark where an interrupt may come between the steps; they
// cost nothing on the chip.
void stat_new(double value, int32_t stellen) {
    const int32_t n = stat_n;
    if (n >= STAT_N_MAX) {
        stat_F1_stellen = stellen;
        return;  // full: the statistics stay those of the values taken
    }
    if (n == 0) {
        stat_min = value;
        stat_max = value;
        stat_offset = value;
        stat_sum_x = 0.0;
        stat_sum_x2 = 0.0;
    } else if (stat_max < value) {
        stat_max = value;
    }
    hw::trace_point(hw::TracePoint::statistics_step);
    stat_F1_stellen = stellen;
    if (stat_min > value) {
        stat_min = value;
    }
    hw::trace_point(hw::TracePoint::statistics_step);
    stat_n = n + 1;
    hw::trace_point(hw::TracePoint::statistics_step);
    const double d = value - stat_offset;
    stat_sum_x = stat_sum_x + d;
    stat_sum_x2 = stat_sum_x2 + d * d;
    hw::trace_point(hw::TracePoint::statistics_step);
    stat_mean = stat_sum_x / static_cast<double>(n + 1) + stat_offset;
}

namespace {

double varianz() {
    const int32_t n = stat_n;
    if (n < 2) {
        return 0.0;
    }
    const double dn = static_cast<double>(n);
    return (stat_sum_x2 - stat_sum_x * stat_sum_x / dn) / (dn - 1.0);
}

}  // namespace

double stat_varianz() {
    stat_reset_pruefen();
    return varianz();
}

double stat_sdev() { return std::sqrt(stat_varianz()); }

stat_werte stat_lesen() {
    stat_reset_pruefen();
    return {stat_n, stat_mean, stat_min, stat_max, std::sqrt(varianz()), stat_F1_stellen};
}
