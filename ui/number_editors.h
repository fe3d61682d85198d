// Editors of the numeric settings: A up, B down, a held key repeats with a
// growing step; C restores the entry value, D stores and moves on, a long
// press of D stores and leaves the menu.
#pragma once
#include <cstdint>

uint8_t stelle_kontrast();
uint8_t stelle_led_ein_zeit();
uint8_t stelle_F1_messzeit();
uint8_t stelle_F1_timeout();
uint8_t stelle_F1_faktor();
uint8_t stelle_F1_upm_divisor();
uint8_t stelle_F1_stellen();
uint8_t manueller_abgleich_intern();
uint8_t manueller_abgleich_extern();

// The step of a held key after `wiederholungen` repeats codes of one hold,
// for editors with the given step levels (0 = no such level).
int32_t editor_schritt(int32_t wiederholungen, int32_t stufe2, int32_t stufe3, int32_t stufe4);
