// counter-sim's measurement side: the options of the input signal, the TDC,
// its reference and the trim potentiometer, and the `results` trace.
#pragma once
#include <iosfwd>
#include <vector>

#include "tools/counter-sim/options.h"

std::vector<Option> measurement_options();

// Before the run: with `--trace results` one RESULT line per positive evaluation.
void attach_measurement_output(sim::Board& board, const Settings& settings, std::ostream& out);
