// Builds the measurement's devices on a board from its options, and the
// timed actions that act on them (signal:HZ, ext-ref:on|off, pot:CODE|none).
#pragma once
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace sim {

void add_measurement_devices(Board& board);
std::vector<ActionKind> measurement_action_kinds();

// "10e6", "1000": a frequency in Hz, >= 0.
bool parse_frequency(const std::string& text, double& hz);
// "2047", "none": an ADC code 0..4095, or -1 for none.
bool parse_pot_code(const std::string& text, int& code);

}  // namespace sim
