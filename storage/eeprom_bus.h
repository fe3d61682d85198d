// The bit-banged I2C bus to the parameter EEPROM and typed access to it.
//
// SDA = GPIO 26, SCL = GPIO 27, open drain: the output latches stay 0 and a
// line is pulled low by enabling its driver, released by disabling it. A bit
// takes four bus delays of about 2 us, so the clock runs near 100 kHz.
//
// Every memory access first polls the device (up to EE_BEREIT_VERSUCHE
// attempts, which also waits out a write cycle) and returns 0 when done and 1
// when the device did not answer; multi-byte values are stored least
// significant byte first.
#pragma once
#include <cstdint>

constexpr uint32_t IIC_SDA_PIN = 26;
constexpr uint32_t IIC_SCL_PIN = 27;
// Pad: input enabled, pull-up, Schmitt trigger, 2 mA drive.
constexpr uint32_t IIC_PAD = 0x4A;
// Ready-poll attempts before an access gives up (about 50 ms without a device).
constexpr uint16_t EE_BEREIT_VERSUCHE = 500;
// Bus delays that scl_1 waits for a device to let go of a clock it holds low
// (clock stretching). A 24Cxx never stretches; 1000 delays (about 2 ms) are
// far beyond what any device on this bus needs. A clock still low after that
// counts as a bus fault, and the access under way gives up with result 1.
constexpr uint16_t IIC_SCL_WARTEN_MAX = 1000;

extern uint8_t ee_base_adr;  // device-select byte of block 0, 0xA0
extern uint8_t multi_byte;   // write-page size, a power of two
// 1 after a clock that stayed low through the whole wait of scl_1; cleared at
// the start of every memory access.
extern uint8_t iic_scl_fehler;

// Bus delay and line primitives.
void IIC_warten();
void scl_0();
void sda_0();
void sda_1();
void scl_1();
uint8_t read_scl();
uint8_t read_sda();

// Bus operations. iic_write and get_ack give 1 when the receiver acknowledged.
void iic_start();
void iic_stop();
uint8_t iic_write(uint8_t byte);
uint8_t get_ack();
uint8_t iic_read_ack(uint8_t* byte);
uint8_t iic_read_nack(uint8_t* byte);
void set_ack();
void set_nack();

// The device byte for EEPROM address a (write phase; bit 0 set for reading).
uint8_t ee_geraete_byte(uint16_t a);
// Up to EE_BEREIT_VERSUCHE attempts of start, device byte, stop; 0 as soon as
// one is acknowledged, 1 if none is (or the clock is held low).
uint8_t ee_bereit(uint8_t geraete_byte);

// n bytes (n >= 1), writes split at page boundaries, reads sequential.
uint8_t ee_write_n(uint16_t a, const uint8_t* src, uint16_t n);
uint8_t ee_read_n(uint16_t a, uint8_t* dst, uint16_t n);

uint8_t ee_write_uint8(uint16_t adr, uint8_t wert);
uint8_t ee_write_uint16(uint16_t adr, uint16_t wert);
uint8_t ee_write_uint32(uint16_t adr, uint32_t wert);
uint8_t ee_write_double(uint16_t adr, double wert);
// A read that fails leaves the variable unchanged.
uint8_t ee_read_uint8(uint16_t adr, uint8_t* ziel);
uint8_t ee_read_uint16(uint16_t adr, uint16_t* ziel);
uint8_t ee_read_uint32(uint16_t adr, uint32_t* ziel);
uint8_t ee_read_double(uint16_t adr, double* ziel);
