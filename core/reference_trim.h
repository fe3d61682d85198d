// Reference selection (internal or external 10 MHz, each with its stored
// offset) and the live trim of the internal reference from a potentiometer.
#pragma once
#include <cstdint>

void init_adc0();
void teste_abgleich();
void setze_F1_offset();
// One step of the trim filter: summe is 30 times the filtered deviation of the
// ADC reading from mid-scale (2047).
int32_t abgleich_filterschritt(int32_t summe, uint32_t messwert);
// The correction factor of the internal reference for a filter state: 1 + (summe / 30) ppb.
double abgleich_korrektur(int32_t summe);
