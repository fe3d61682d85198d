// counter-sim's display and serial side: the options --lcd-cols and --no-lcd,
// the `lcd` trace, the SERIAL lines and the screen at the end of the run.
#pragma once
#include <iosfwd>
#include <vector>

#include "tools/counter-sim/options.h"

std::vector<Option> display_serial_options();

// Before the run, on the board's output: SERIAL lines for every line the
// firmware sends, and with `--trace lcd` one LCD line per change of the screen.
void attach_display_serial_output(sim::Board& board, const Settings& settings);
// After the run: the screen (LCD1, LCD2), an unfinished serial line, the UART's rate.
void print_display_serial_summary(sim::Board& board, std::ostream& out);
