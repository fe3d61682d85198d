// Clocks and time base: the system clock from the crystal and PLL_SYS, the
// turbo switch, the 1 ms TIMER tick and the busy waits every driver uses.
#pragma once
#include <cstdint>

extern uint32_t F_xtal;            // crystal frequency, Hz
extern volatile uint8_t adc_flag;  // set by every 1 ms TIMER tick, consumed by teste_abgleich

void init_clock();
void set_turbo_mode();
void init_timer();

// Uncalibrated settling pause of some tens of microseconds.
void kurz_warten();
// Busy wait on PWM slice 1: one short period, then n periods of one microsecond.
void delay_us(uint32_t n);
