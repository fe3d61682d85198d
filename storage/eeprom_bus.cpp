#include "storage/eeprom_bus.h"

// No bus driver yet: every access reports a device that did not answer, so the
// compiled-in defaults stay in force, as with a board without the EEPROM.
uint8_t ee_write_uint8(uint16_t, uint8_t) { return 1; }
uint8_t ee_write_uint16(uint16_t, uint16_t) { return 1; }
uint8_t ee_write_uint32(uint16_t, uint32_t) { return 1; }
uint8_t ee_write_double(uint16_t, double) { return 1; }
uint8_t ee_read_uint8(uint16_t, uint8_t*) { return 1; }
uint8_t ee_read_uint16(uint16_t, uint16_t*) { return 1; }
uint8_t ee_read_uint32(uint16_t, uint32_t*) { return 1; }
uint8_t ee_read_double(uint16_t, double*) { return 1; }
