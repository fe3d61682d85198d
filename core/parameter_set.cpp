// The run-time values that modules share. The settings themselves are
// defined beside their rows, in core/settings_table.cpp.
#include "core/parameter_set.h"

volatile uint8_t update_LCD = 0;
volatile uint8_t ausgabe_sperre = 1;
volatile uint8_t F1_messwert_vorhanden = 0;
volatile uint8_t ex_ref_aktiv = 0;
volatile int32_t F1_offset = 0;
double f_ref_korrektur = 1.0;
volatile uint16_t led_count = 0;
// Before init_clock: the wanted clock; afterwards the actual one.
volatile uint32_t SystemCoreClock = 133000000;
