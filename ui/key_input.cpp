#include "ui/key_input.h"

#include "core/parameter_set.h"
#include "measure/measurement_cycle.h"
#include "serial/scpi_commands.h"
#include "serial/serial_commands.h"

uint8_t hole_taste() {
    static uint8_t temp_taste = 0;
    const uint8_t k = taste;
    taste = 0;
    if (k == 'D') {
        temp_taste = 'D';
        return 0;
    }
    if (k == 'X') {
        rep_flag = 0;  // one long press gives one 'X'
        temp_taste = 0;
        return 'X';
    }
    if (temp_taste != 'D') {
        return k;
    }
    if (entprellte_tasten & TASTE_D_UNTEN) {
        return 0;  // D still down, alone or with another key
    }
    temp_taste = 0;
    return 'D';
}

uint8_t lese_taste() {
    handle_ser_input();
    scpi_bearbeiten();
    F1_messung(0);
    const uint8_t k = hole_taste();
    if (k != 0) {
        scpi_lokal();  // the operator takes over: results go out on the line again
    }
    return k;
}
