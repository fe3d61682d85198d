// System core: start-up and main loop, clocks and time base, reference
// selection and trim check.
#pragma once
#include <cstdint>

extern uint32_t F_xtal;            // crystal frequency, Hz
extern volatile uint8_t adc_flag;  // set by every 1 ms TIMER tick, consumed by teste_abgleich

void reset_io();
uint8_t teste_turbo();
void kurz_warten();
void init_clock();
void set_turbo_mode();
void init_timer();

// Reference selection and trim check.
void init_adc0();
void teste_abgleich();
void setze_F1_offset();
void bearbeite_taste(uint8_t k);   // main-loop action of one key code
