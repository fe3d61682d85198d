// Start-up sequence and main loop.
#pragma once
#include <cstdint>

void reset_io();
uint8_t teste_turbo();
void bearbeite_taste(uint8_t k);   // main-loop action of one key code
