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
static_assert(AS6501_RESULT_BYTES <= 8, "one read fits the 8-entry FIFOs: queued at once, collected as it arrives");

// The chip's minimum chip-select high time between two commands (t_pwssn)
// and what the driver holds: twice that, as the pad of GPIO 13 at its reset
// drive and slew takes part of the pulse on its edges. Between two result
// reads chip select stays high for most of a sub-interval (about 20 us).
constexpr uint32_t AS6501_SSN_HOCH_MIN_NS = 20;
constexpr uint32_t AS6501_SSN_HOCH_NS = 2 * AS6501_SSN_HOCH_MIN_NS;

inline void trigger_AS6501_64() {
    // A byte left in the receive FIFO would shift every later answer by one:
    // whatever waits there now is dropped (normally nothing).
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

// One answer byte, once it is in the receive FIFO. BSY says nothing about
// that: the last frame enters the FIFO a little after the port goes idle.
inline uint32_t AS6501_antwort() {
    hw::wait_until(hw::spi1::SSPSR, hw::spi::SR_RNE, hw::spi::SR_RNE);
    return hw::read(hw::spi1::SSPDR);
}

#if defined(HW_TARGET_RP2040)
// The seven answers as they arrive, RNE before each, on the chip: one base
// register for SSPDR and SSPSR (at +4), RNE shifted into the sign flag, and
// the stamp put together between the reads. The same bytes in the same
// order as the portable form below, which the host builds.
inline uint64_t read_AS6501_64() {
    static_assert(hw::spi1::SSPSR == hw::spi1::SSPDR + 4 && hw::spi::SR_RNE == 1u << 2);
    uint32_t tief;
    uint32_t hoch;
    uint32_t t;
    __asm volatile(
        ".syntax unified\n\t"
        "1: ldr %[t], [%[b], #4]\n\t"  // SSPSR
        "lsls %[t], %[t], #29\n\t"     // RNE into N
        "bpl 1b\n\t"
        "ldr %[t], [%[b]]\n\t"         // answer to the opcode
        "2: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 2b\n\t"
        "ldr %[h], [%[b]]\n\t"         // index bits 23..16: time bits 39..32
        "uxtb %[h], %[h]\n\t"
        "3: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 3b\n\t"
        "ldr %[l], [%[b]]\n\t"         // index bits 15..8: time bits 31..24
        "lsls %[l], %[l], #24\n\t"
        "4: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 4b\n\t"
        "ldr %[t], [%[b]]\n\t"         // index bits 7..0: time bits 23..16
        "uxtb %[t], %[t]\n\t"
        "lsls %[t], %[t], #16\n\t"
        "orrs %[l], %[t]\n\t"
        "5: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 5b\n\t"
        "ldr %[t], [%[b]]\n\t"         // stop bits 23..16, always 0 at 65 536 divisions
        "6: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 6b\n\t"
        "ldr %[t], [%[b]]\n\t"         // stop bits 15..8
        "uxtb %[t], %[t]\n\t"
        "lsls %[t], %[t], #8\n\t"
        "orrs %[l], %[t]\n\t"
        "7: ldr %[t], [%[b], #4]\n\t"
        "lsls %[t], %[t], #29\n\t"
        "bpl 7b\n\t"
        "ldr %[t], [%[b]]\n\t"         // stop bits 7..0
        "uxtb %[t], %[t]\n\t"
        "orrs %[l], %[t]\n\t"
        ".syntax divided"
        : [l] "=&l"(tief), [h] "=&l"(hoch), [t] "=&l"(t)
        : [b] "l"(hw::spi1::SSPDR)
        : "cc", "memory");
    hw::write(hw::sio::GPIO_OUT_SET, AS6501_CS_MASK);
    return (static_cast<uint64_t>(hoch) << 32) | tief;
}
#else
inline uint64_t read_AS6501_64() {
    (void)AS6501_antwort();  // answer to the opcode
    const uint32_t b1 = AS6501_antwort();
    const uint32_t b2 = AS6501_antwort();
    const uint32_t b3 = AS6501_antwort();
    (void)AS6501_antwort();  // stop result bits 23..16, always 0 at 65 536 divisions
    const uint32_t b5 = AS6501_antwort();
    const uint32_t b6 = AS6501_antwort();
    hw::write(hw::sio::GPIO_OUT_SET, AS6501_CS_MASK);
    // index x 65 536 + stop: b1 is bits 39..32, b2 b3 b5 b6 the low word.
    const uint32_t tief = (b2 << 24) | ((b3 & 0xffu) << 16) | ((b5 & 0xffu) << 8) | (b6 & 0xffu);
    return (static_cast<uint64_t>(b1 & 0xffu) << 32) | tief;
}
#endif
