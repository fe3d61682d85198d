// The regression record and the accumulator that adds one point per
// sub-interval: wrap-safe differences, the discard after a prescaler switch,
// the prescaler scaling, the exact sums; and the restart of a measurement.
#pragma once
#include <cstdint>

#include "measure/arith128.h"

// Sums over the points (xi = time since the gate began in TDC units, yi =
// input periods since the gate began).
struct regression_64 {
    uint64_t n;        // points since the record was cleared
    uint64_t xi;       // x of the newest point
    uint64_t yi;       // y of the newest point
    uint64_t sum_xi;
    uint64_t sum_yi;
    zahl128 sum_xi2;
    zahl128 sum_xiyi;
};

extern regression_64 F1_reg;  // written by the sub-interval interrupt only
extern regression_64 Fx_reg;  // snapshot of the evaluated gate

void loesche_regression_64(regression_64* r);
void copy_regression_64(regression_64* ziel, const regression_64* quelle);

extern uint32_t F1_start_ereignis;   // edge count at the start of the current sub-interval
extern uint32_t F1_mess_ereignisse;  // events of the latest sub-interval (x4 with the prescaler)
extern uint64_t F1_start_zeit;       // time stamp at the start of the current sub-interval
extern uint64_t F1_mess_zeit;        // duration of the latest sub-interval, TDC units
extern volatile uint8_t auto_vorteiler_aktiv;  // 1 = the /4 input prescaler is wanted (main loop writes)

// One sub-interval, from the sub-interval interrupt: prescaler change, the
// point of the captured count and the TDC stamp.
void handle_F1_reg_64();
// Its parts: applying a change of auto_vorteiler_aktiv to GPIO 16 ...
void F1_vorteiler_pruefen();
// ... and the point of edge count e and time stamp t (wrap-safe differences,
// dropping and discarding, prescaler scaling, the sums).
void F1_punkt_64(uint32_t e, uint64_t t);
// The sub-interval interrupt adds a point to the sums one sub-interval late,
// while the SPI transfer of the next stamp runs; a sub-interval without a
// stamp adds it at once. Whoever reads F1_reg with slice 6 stopped first
// adds the point still waiting.
void F1_punkt_nachtragen();

// A fresh measurement: the running gate ends at once, its result is not
// shown, time-out and statistics start again, the offset of the reference
// in use is selected. Reached from the interrupt.
void F1_neustart();
// Counts the restarts (wrapping): the measurement cycle compares it around
// its evaluation to see a restart whose stores its own may have overwritten.
extern volatile uint32_t F1_neustarts;

