// The parameter set: every setting with its compiled-in default, and the
// run-time values that modules share.
#include "core/parameter_set.h"

double F1_taktfrequenz = 0.0;
uint32_t F1_messzeit = 1000;
uint32_t F1_timeout = 1500;
int32_t F1_stellen = 12;
uint32_t F1_faktor = 1;
uint32_t F1_upm_divisor = 1;
int32_t Fintern_offset = 0;
int32_t Fextern_offset = 0;
uint8_t baudraten_index = 4;
uint8_t lcd_kontrast = 20;
uint16_t led_ein_zeit = 50;
uint8_t lcd_breite = 16;
uint8_t ser_ausgabe_kanal = 1;
uint8_t F1_vorteiler_aktiv = 0;
uint8_t anzeige_funktion = 0;
uint8_t anzeige_format = 0;
uint8_t nur_MHz = 0;
uint8_t F1_reg_modus = 1;
uint8_t auto_vorteiler_umschaltung = 1;

volatile uint8_t update_LCD = 0;
volatile uint8_t ausgabe_sperre = 1;
volatile uint8_t F1_messwert_vorhanden = 0;
volatile uint8_t ex_ref_aktiv = 0;
volatile int32_t F1_offset = 0;
double f_ref_korrektur = 1.0;
volatile uint16_t led_count = 0;
// Before init_clock: the wanted clock; afterwards the actual one.
volatile uint32_t SystemCoreClock = 133000000;
