#include "ui/keys_menus.h"

#include "core/parameter_set.h"
#include "serial/serial_commands.h"

volatile uint8_t taste = 0;

// No key scan and no menu yet: no key is ever reported.
uint8_t lese_taste() {
    handle_ser_input();
    const uint8_t k = taste;
    taste = 0;
    return k;
}
void dekodiere_tasten() {}
void VN_TQ40_hauptmenue() {}
