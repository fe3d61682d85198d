#include "serial/uart_port.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

const std::array<uint32_t, 7> baud_tab = {9600, 19200, 38400, 57600, 115200, 230400, 256000};
const std::array<const char*, 7> baud_string = {"9600 ", "19200", "38400", "57600", "115k2", "230k4", "256k0"};

uint32_t baudrate_aus_index(uint8_t index) {
    return index < baud_tab.size() ? baud_tab[index] : baud_tab[BAUDRATEN_INDEX_STANDARD];
}

namespace {

constexpr unsigned TX_PIN = 4;
constexpr unsigned RX_PIN = 5;
constexpr uint32_t LCR_H_8N1_FIFO = hw::uart::LCR_H_WLEN_8 | hw::uart::LCR_H_FEN;  // 0x70

// The receive path: DMA channel 2, paced by UART1's receive DREQ, copies
// every byte (as the 32-bit UARTDR word) into a ring in SRAM the moment the
// UART has it, so that nothing is lost while the main loop is busy (an EEPROM
// write, a long reply) and the interrupts pay nothing for it. Channels 0 and
// 1 belong to the measurement.
constexpr unsigned KANAL_RING = 2;
constexpr unsigned KANAL_NACHLADEN = 3;  // re-arms channel 2 when its count runs out
constexpr unsigned RING_BITS = 10;       // 1 KiB ring: the DMA wraps the write address there
constexpr uint32_t RING_WORTE = (1u << RING_BITS) / 4;
// Transfers per arming of channel 2. Its live count tells how many bytes it
// has written (modulo LAUF): a power of two and a multiple of the ring, so a
// byte's number modulo the ring is its slot.
constexpr uint32_t LAUF = 1u << 31;
constexpr uint8_t CAN = 24;  // stands for bytes lost before the next one
static_assert(LAUF % RING_WORTE == 0);

// Aligned to its size: the DMA's ring wrap keeps the upper address bits.
alignas(1u << RING_BITS) volatile uint32_t empfangs_ring[RING_WORTE];
volatile uint32_t nachlade_dummy = 0;  // channel 3 copies this word onto itself
uint32_t ring_gelesen = 0;             // bytes taken from the ring, modulo LAUF

// Bytes channel 2 has written since it was set up, modulo LAUF: the count
// moves when a write completes, so every byte it counts is in the ring.
uint32_t ring_geschrieben() { return (LAUF - hw::read(hw::dma::trans_count(KANAL_RING))) & (LAUF - 1); }

void init_empfangs_dma() {
    // Channel 2: UARTDR to the ring, one word per received byte, for ever.
    constexpr uint32_t ctrl2 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | hw::dma::CTRL_INCR_WRITE |
                               (RING_BITS << hw::dma::CTRL_RING_SIZE_LSB) | hw::dma::CTRL_RING_SEL |
                               (KANAL_NACHLADEN << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_UART1_RX << hw::dma::CTRL_TREQ_SEL_LSB) | hw::dma::CTRL_IRQ_QUIET;
    static_assert(ctrl2 == 0x2b9ea9);
    // Channel 3, unpaced: one dummy word, then it chains back to channel 2,
    // which starts again with the full count where its write address stands.
    constexpr uint32_t ctrl3 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD |
                               (KANAL_RING << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_PERMANENT << hw::dma::CTRL_TREQ_SEL_LSB) | hw::dma::CTRL_IRQ_QUIET;
    static_assert(ctrl3 == 0x3f9009);
    // The ring's bus address first: off the chip the first variable given one
    // starts a fresh window, aligned as the wrap needs (the start-up sets
    // up the serial line before the measurement hands out its addresses).
    const uint32_t ring = hw::bus_address(empfangs_ring);
    hw::write(hw::dma::read_addr(KANAL_NACHLADEN), hw::bus_address(&nachlade_dummy));
    hw::write(hw::dma::write_addr(KANAL_NACHLADEN), hw::bus_address(&nachlade_dummy));
    hw::write(hw::dma::trans_count(KANAL_NACHLADEN), 1);
    hw::write(hw::dma::al1_ctrl(KANAL_NACHLADEN), ctrl3);  // armed, not triggered

    hw::write(hw::dma::read_addr(KANAL_RING), hw::uart1::UARTDR);
    hw::write(hw::dma::write_addr(KANAL_RING), ring);
    hw::write(hw::dma::trans_count(KANAL_RING), LAUF);
    hw::write(hw::dma::ctrl_trig(KANAL_RING), ctrl2);  // waits for the first byte
    ring_gelesen = 0;
}

// PL011 divisor with 6 fraction bits, from clk_peri = clk_sys:
// 64 * clk / (16 * baud) = clk / (baud / 4), truncated. The PL011 takes no
// new divisor or line format while it is enabled (and latches the divisor
// only with the LCR_H write): the transmitter is let run empty, the UART
// disabled, the three registers written, and the UART enabled again. The
// receive FIFO and the DMA keep what they hold.
void schreibe_format(uint32_t baud) {
    const uint32_t teiler = SystemCoreClock / (baud / 4);
    hw::wait_until(hw::uart1::UARTFR, hw::uart::FR_BUSY, 0);
    hw::clear_bits(hw::uart1::UARTCR, hw::uart::CR_UARTEN);
    hw::write(hw::uart1::UARTIBRD, teiler >> 6);
    hw::write(hw::uart1::UARTFBRD, teiler & 0x3F);
    hw::write(hw::uart1::UARTLCR_H, LCR_H_8N1_FIFO);  // 8N1, FIFOs on; latches the divisor
    hw::set_bits(hw::uart1::UARTCR, hw::uart::CR_UARTEN);  // TXE and RXE are on from reset
}

}  // namespace

void init_uart1() {
    hw::unreset_and_wait(hw::resets::UART1 | hw::resets::DMA);
    hw::write(hw::io_bank0::gpio_ctrl(TX_PIN), hw::io_bank0::FUNC_UART);
    hw::write(hw::io_bank0::gpio_ctrl(RX_PIN), hw::io_bank0::FUNC_UART);
    // The ring's channel waits before the UART asks: no byte comes unannounced.
    init_empfangs_dma();
    hw::write(hw::uart1::UARTDMACR, hw::uart::DMACR_RXDMAE);  // receive DREQ on, transmit polled
    schreibe_format(115200);
}

void set_baudrate1(uint32_t baud) { schreibe_format(baud); }

void uart1_putc(uint8_t c) {
    while (hw::read(hw::uart1::UARTFR) & hw::uart::FR_TXFF) {
    }
    hw::write(hw::uart1::UARTDR, c);
}

// One byte from the ring. The error flags in bits 11:8 of the word are
// dropped: a damaged byte counts like any other. When more has arrived than
// the ring holds, channel 2 has written over the oldest bytes not yet taken:
// they are lost, the reading goes on with the oldest byte the ring still
// holds, and the gap is delivered as one CAN, which ends any command in
// progress, so that no command is pieced together from both sides of it.
int getchar_rp() {
    const uint32_t offen = (ring_geschrieben() - ring_gelesen) & (LAUF - 1);
    if (offen == 0) {
        return -1;
    }
    if (offen <= RING_WORTE) {
        const uint32_t wort = empfangs_ring[ring_gelesen % RING_WORTE];
        // Not written over while it was read.
        if (((ring_geschrieben() - ring_gelesen) & (LAUF - 1)) <= RING_WORTE) {
            ring_gelesen = (ring_gelesen + 1) & (LAUF - 1);
            return static_cast<int>(wort & 0xFF);
        }
    }
    ring_gelesen = (ring_geschrieben() - RING_WORTE) & (LAUF - 1);
    return CAN;
}

void sende_str1(const char* text) {
    for (; *text != '\0'; ++text) {
        uart1_putc(static_cast<uint8_t>(*text));
    }
    uart1_putc(13);
    uart1_putc(10);
}

// Digit by digit by repeated subtraction of the weights, without division.
void long2a(int32_t wert, char* text, uint8_t form) {
    (void)form;
    static constexpr uint32_t tab[11] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                         10000,      1000,      100,      10,      1, 0};
    unsigned pos = 0;
    if (wert == 0) {
        text[pos++] = '0';
        text[pos] = '\0';
        return;
    }
    uint32_t rest = static_cast<uint32_t>(wert);
    if (wert < 0) {
        text[pos++] = '-';
        rest = 0u - rest;  // also right for -2147483648
    }
    unsigned i = 0;
    while (tab[i] > rest) {
        ++i;
    }
    for (; tab[i] != 0; ++i) {
        char ziffer = '0';
        while (rest >= tab[i]) {
            rest -= tab[i];
            ++ziffer;
        }
        text[pos++] = ziffer;
    }
    text[pos] = '\0';
}

void sende_integer(int32_t wert) {
    char text[LONG2A_LAENGE];
    long2a(wert, text, 0);
    sende_str1(text);
}
