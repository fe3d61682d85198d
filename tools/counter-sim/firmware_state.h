// The firmware's settings and shared run-time values, as `name=value` lines.
#pragma once
#include <iosfwd>

void print_firmware_state(std::ostream& out);
