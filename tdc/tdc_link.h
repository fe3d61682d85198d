// The AS6501 time-to-digital converter on SPI1.
//
// The chip stamps the input events against its 10 MHz reference with 65 536
// divisions per reference period. A time stamp is reference index x 65 536 +
// stop result: 40 significant bits in units of 1/655 360 000 000 s, wrapping
// every 1.6777216 s (users take differences modulo 2^40).
#pragma once
#include <array>
#include <cstdint>

#include "hw/hw.h"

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
// Inline (below), for the sub-interval interrupt.

constexpr uint32_t AS6501_PIN_CS = 13;  // chip select, active low (SIO)
constexpr uint32_t AS6501_CS_MASK = 1u << AS6501_PIN_CS;
// Bytes of one result read: the opcode and six bytes that clock the answer out.
constexpr unsigned AS6501_RESULT_BYTES = 7;
static_assert(AS6501_RESULT_BYTES <= 8, "one read fits the 8-entry FIFOs: queued at once, collected after the transfer");

inline void trigger_AS6501_64() {
    // A byte left in the receive FIFO would shift every later answer by one:
    // whatever waits there now is dropped (normally one status read).
    while (hw::read(hw::spi1::SSPSR) & hw::spi::SR_RNE) {
        (void)hw::read(hw::spi1::SSPDR);
    }
    hw::write(hw::sio::GPIO_OUT_CLR, AS6501_CS_MASK);
    // The whole transaction fits the 8-entry transmit FIFO: no waiting.
    hw::write(hw::spi1::SSPDR, AS6501_OPC_READ_RESULT + AS6501_REG_INDEX_CH1);
    for (unsigned i = 1; i < AS6501_RESULT_BYTES; ++i) {
        hw::write(hw::spi1::SSPDR, 0x00);
    }
}

inline uint64_t read_AS6501_64() {
    // Once the port is idle all seven answers wait in the receive FIFO (it
    // was empty at the trigger and holds eight): one wait, then seven reads.
    hw::wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    (void)hw::read(hw::spi1::SSPDR);  // answer to the opcode
    const uint32_t b1 = hw::read(hw::spi1::SSPDR) & 0xffu;
    const uint32_t b2 = hw::read(hw::spi1::SSPDR) & 0xffu;
    const uint32_t b3 = hw::read(hw::spi1::SSPDR) & 0xffu;
    (void)hw::read(hw::spi1::SSPDR);  // stop result bits 23..16, always 0 at 65 536 divisions
    const uint32_t b5 = hw::read(hw::spi1::SSPDR) & 0xffu;
    const uint32_t b6 = hw::read(hw::spi1::SSPDR) & 0xffu;
    hw::write(hw::sio::GPIO_OUT_SET, AS6501_CS_MASK);
    const uint32_t index = (b1 << 16) | (b2 << 8) | b3;
    const uint32_t stop = (b5 << 8) | b6;
    return (static_cast<uint64_t>(index) << 16) | stop;
}
