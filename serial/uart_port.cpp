#include "serial/uart_port.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

const std::array<uint32_t, 7> baud_tab = {9600, 19200, 38400, 57600, 115200, 230400, 256000};

uint32_t baudrate_aus_index(uint8_t index) {
    return index < baud_tab.size() ? baud_tab[index] : baud_tab[BAUDRATEN_INDEX_STANDARD];
}

// No UART driver yet: the port stays in reset.
void init_uart1() {}
void set_baudrate1(uint32_t baud) { (void)baud; }
