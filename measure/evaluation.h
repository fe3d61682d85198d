// Evaluation of a gate: the snapshot of the sums, the frequency as the
// least-squares slope (or first/last ratio), and the reference corrections.
#pragma once
#include <cstdint>

constexpr double F1_takt = 655360000000.0;  // TDC units per second (2^16 per 100 ns)

extern double eff_zeit1;          // effective time of the evaluated gate, s
extern uint32_t reg_ereignisse;   // points of the evaluated gate
extern double F1_ergebnis;        // the latest result, Hz

// Snapshot and clear of F1_reg, then the raw frequency in Hz (0, negative or
// not a number when the gate holds no usable points).
double bewerte_F1_messung_64();
// The reference corrections applied to a positive raw result r.
double korrigiere_F1_ergebnis(double r);

