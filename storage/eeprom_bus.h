// The bit-banged I2C bus to the parameter EEPROM and typed access to it.
// Every access returns 0 when done and 1 when the device did not answer;
// multi-byte values are stored least significant byte first.
#pragma once
#include <cstdint>

uint8_t ee_write_uint8(uint16_t adr, uint8_t wert);
uint8_t ee_write_uint16(uint16_t adr, uint16_t wert);
uint8_t ee_write_uint32(uint16_t adr, uint32_t wert);
uint8_t ee_write_double(uint16_t adr, double wert);
uint8_t ee_read_uint8(uint16_t adr, uint8_t* ziel);
uint8_t ee_read_uint16(uint16_t adr, uint16_t* ziel);
uint8_t ee_read_uint32(uint16_t adr, uint32_t* ziel);
uint8_t ee_read_double(uint16_t adr, double* ziel);
