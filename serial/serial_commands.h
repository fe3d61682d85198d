// The serial command interpreter, one received byte per call.
#pragma once
#include <cstdint>

void handle_ser_input();
