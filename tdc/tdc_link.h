// The AS6501 time-to-digital converter on SPI1.
//
// The chip stamps the input events against its 10 MHz reference with 65 536
// divisions per reference period. A time stamp is reference index x 65 536 +
// stop result: 40 significant bits in units of 1/655 360 000 000 s, wrapping
// every 1.6777216 s (users take differences modulo 2^40).
#pragma once
#include <array>
#include <cstdint>

// Configuration registers 0 to 16, written in this order and read back.
extern const std::array<uint8_t, 17> AS6501_init_tab;

// SPI opcodes (first byte of a transaction, chip select low throughout).
constexpr uint8_t AS6501_OPC_POWER_RESET = 0x30;
constexpr uint8_t AS6501_OPC_WRITE_CONFIG = 0x80;  // + first register
constexpr uint8_t AS6501_OPC_READ_CONFIG = 0x40;   // + first register
constexpr uint8_t AS6501_OPC_INIT = 0x18;          // start measuring
constexpr uint8_t AS6501_OPC_READ_RESULT = 0x60;   // + first register
constexpr uint8_t AS6501_REG_INDEX_CH1 = 8;        // reference index of channel A, then stop result (11)

// SSPCPSR for a system clock: the even prescaler that keeps SCK near 40 MHz or below.
uint32_t AS6501_spi_vorteiler(uint32_t systemtakt);

// Sets up SPI1 and the chip; 1 when the configuration read back equals the
// table (only then is the chip started), else 0.
uint8_t init_AS6501();

// The time stamp of the newest stop event of channel A.
uint64_t lese_AS6501();
// The two halves of lese_AS6501: the first selects the chip and queues the
// read; the second collects the answer and deselects. Work may go between.
void trigger_AS6501_64();
uint64_t read_AS6501_64();
