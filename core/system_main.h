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
// One step of the trim filter: summe is 30 times the filtered deviation of the
// ADC reading from mid-scale (2047).
int32_t abgleich_filterschritt(int32_t summe, uint32_t messwert);
// The correction factor of the internal reference for a filter state: 1 + (summe / 30) ppb.
double abgleich_korrektur(int32_t summe);
void bearbeite_taste(uint8_t k);   // main-loop action of one key code
