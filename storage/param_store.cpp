#include "storage/param_store.h"

// The layout of the stored settings is not built yet: nothing is loaded or saved.
void lese_ee_F1_parameter() {}
void lese_ee_allgemein_parameter() {}
void schreibe_ee_F1_parameter() {}
void schreibe_ee_allgemein_parameter() {}
void schreibe_led_zeit() {}
void schreibe_kontrast(uint8_t) {}
void schreibe_baudraten_index(uint8_t) {}
