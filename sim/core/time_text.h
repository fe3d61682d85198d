// Instants as the board's reports and the devices' messages write them.
#pragma once
#include <string>

#include "sim/core/clock_units.h"

namespace sim {

// "12.345678": seconds with microsecond digits.
std::string format_seconds(Picos t);
// Parses seconds ("0.5", "3") into picoseconds; false if malformed or negative.
bool parse_seconds(const std::string& text, Picos& out);

}  // namespace sim
