#include "tdc/tdc_link.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

const std::array<uint8_t, 17> AS6501_init_tab = {
    0x11, 0x85, 0x00,
    0x00, 0x00, 0x01,  // reference divisions 0x10000 = 65 536 per period, bits 7..0, 15..8, 19..16
    0x00, 0x00,
    0xA1, 0x13, 0x00, 0x0A, 0xCC, 0xCC, 0xF1, 0x7D, 0x04,
};

namespace {

constexpr uint32_t PIN_SCK = 10;
constexpr uint32_t PIN_TX = 11;
constexpr uint32_t PIN_RX = 12;
constexpr uint32_t PIN_CS = AS6501_PIN_CS;
constexpr uint32_t PIN_INT = 14;
constexpr uint32_t CS_MASK = 1u << PIN_CS;
static_assert(CS_MASK == AS6501_CS_MASK);

// Pad of the chip's interrupt output: input enabled, pull-up, Schmitt trigger.
constexpr uint32_t PAD_TDC_INT = hw::pads_bank0::IE | hw::pads_bank0::PUE | hw::pads_bank0::SCHMITT;
static_assert(PAD_TDC_INT == 0x4A);

// Pads of the clock and data outputs to the chip: input enabled (as at
// reset), 8 mA and fast slew, so that each edge is through the pad in about
// 2 ns of the 11.3 ns half period at 44.2 MHz.
constexpr uint32_t PAD_SPI_AUSGANG = hw::pads_bank0::IE | (hw::pads_bank0::DRIVE_8MA << hw::pads_bank0::DRIVE_LSB) |
                                     hw::pads_bank0::SLEWFAST;
static_assert(PAD_SPI_AUSGANG == 0x61);

// SSPCR0: 8-bit frames, Motorola format, SPO 0, SPH 1 (SPI mode 1), SCR 0.
constexpr uint32_t CR0_MODE1_8BIT = hw::spi::CR0_DSS_8BIT | hw::spi::CR0_SPH;
static_assert(CR0_MODE1_8BIT == 0x87);


inline void cs_low() { hw::write(hw::sio::GPIO_OUT_CLR, CS_MASK); }
inline void cs_high() { hw::write(hw::sio::GPIO_OUT_SET, CS_MASK); }

inline uint32_t status() { return hw::read(hw::spi1::SSPSR); }

// Chip select high for at least AS6501_SSN_HOCH_NS before it goes low for
// the next command: a count-down of which every pass takes at least
// PAUSE_TAKTE_JE_DURCHLAUF cycles on the M0+ (load, subtract, store, branch).
constexpr uint32_t PAUSE_TAKTE_JE_DURCHLAUF = 4;
void ssn_pause() {
    const uint32_t takte = (SystemCoreClock / 1000000u * AS6501_SSN_HOCH_NS + 999u) / 1000u;
    const uint32_t durchlaeufe = (takte + PAUSE_TAKTE_JE_DURCHLAUF - 1) / PAUSE_TAKTE_JE_DURCHLAUF;
    volatile uint32_t zaehler = durchlaeufe;
    while (zaehler-- != 0) {
    }
    hw::cpu_cycles(durchlaeufe * PAUSE_TAKTE_JE_DURCHLAUF);
}

void leere_rx_fifo() {
    while (status() & hw::spi::SR_RNE) {
        (void)hw::read(hw::spi1::SSPDR);
    }
}

// One byte out and its answer back. Waiting for the answer (RNE), not for
// the idle port (BSY): the last frame enters the receive FIFO a little after
// BSY falls, so a byte read at BSY = 0 could be the one before it, and every
// answer after it would be one late. Once the answer is in, its frame has
// ended on the wires as well.
uint8_t uebertrage(uint8_t byte) {
    hw::wait_until(hw::spi1::SSPSR, hw::spi::SR_TNF, hw::spi::SR_TNF);
    hw::write(hw::spi1::SSPDR, byte);
    return static_cast<uint8_t>(AS6501_antwort());
}

}  // namespace

uint32_t AS6501_spi_vorteiler(uint32_t systemtakt) {
    const uint32_t v = static_cast<uint32_t>(static_cast<double>(systemtakt) / 40000000.0 + 1.0);
    return v & 0xFEu;  // CPSDVSR must be even
}

uint8_t init_AS6501() {
    hw::set_bits(hw::resets::RESET, hw::resets::SPI1);
    hw::unreset_and_wait(hw::resets::SPI1);

    hw::write(hw::io_bank0::gpio_ctrl(PIN_SCK), hw::io_bank0::FUNC_SPI);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_TX), hw::io_bank0::FUNC_SPI);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_RX), hw::io_bank0::FUNC_SPI);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_CS), hw::io_bank0::FUNC_SIO);
    // Chip select idle high before the first transaction; the display set-up
    // also drives it, but the driver must not rely on having run after it.
    cs_high();
    hw::write(hw::sio::GPIO_OE_SET, CS_MASK);

    hw::write(hw::spi1::SSPCR0, CR0_MODE1_8BIT);
    hw::write(hw::spi1::SSPCPSR, AS6501_spi_vorteiler(SystemCoreClock));
    hw::set_bits(hw::spi1::SSPCR1, hw::spi::CR1_SSE);  // enable, master (MS = 0)
    hw::write(hw::pads_bank0::gpio(PIN_INT), PAD_TDC_INT);
    hw::write(hw::pads_bank0::gpio(PIN_SCK), PAD_SPI_AUSGANG);
    hw::write(hw::pads_bank0::gpio(PIN_TX), PAD_SPI_AUSGANG);

    // Nothing from before may stand in for an answer below.
    leere_rx_fifo();

    // Power-on reset of the chip.
    cs_low();
    (void)uebertrage(AS6501_OPC_POWER_RESET);

    // Configuration registers 0 to 16; the answers carry nothing.
    cs_high();
    ssn_pause();
    cs_low();
    (void)uebertrage(AS6501_OPC_WRITE_CONFIG);
    for (uint8_t byte : AS6501_init_tab) {
        (void)uebertrage(byte);
    }

    // Read back and compare; every byte is read even after a difference.
    cs_high();
    ssn_pause();
    cs_low();
    (void)uebertrage(AS6501_OPC_READ_CONFIG);
    uint8_t ergebnis = 1;
    for (uint8_t byte : AS6501_init_tab) {
        if (uebertrage(0x00) != byte) {
            ergebnis = 0;
        }
    }
    cs_high();

    // Only a chip that holds the configuration is started.
    if (ergebnis != 0) {
        ssn_pause();
        cs_low();
        (void)uebertrage(AS6501_OPC_INIT);
        cs_high();
    }
    // Every answer has been collected; the FIFO is empty.
    leere_rx_fifo();
    return ergebnis;
}

HW_SRAM_CODE uint64_t lese_AS6501() {
    trigger_AS6501_64();
    return read_AS6501_64();
}
