// counter-sim --interactive: the board on a full-screen terminal, in real time.
#pragma once
#include "sim/board/board.h"
#include "tools/counter-sim/options.h"

// Runs until the user quits; returns the exit status (0, 1 without a
// terminal, 2 when the model stops the run). The terminal is restored on
// every way out.
int run_interactive(sim::Board& board, const Settings& settings);
