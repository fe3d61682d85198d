#include "serial/serial_commands.h"

// No command interpreter yet: received bytes are left in the UART.
void handle_ser_input() {}
