// counter-sim's keys: the option --bounce-ms and the `keys` trace.
#pragma once
#include <iosfwd>
#include <vector>

#include "tools/counter-sim/options.h"

std::vector<Option> key_options();

// Before the run: with `--trace keys` one KEYS line per change of the keys held.
void attach_key_output(sim::Board& board, const Settings& settings);
