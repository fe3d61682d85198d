// Helpers for the tests of the acquisition models: a chip with the
// measurement's devices, and the register sequences the firmware uses for
// the edge counter, the capture by PIO0 and DMA, and the TDC on SPI1.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/as6501.h"
#include "sim/devices/reference_clock.h"
#include "sim/devices/signal_source.h"
#include "sim/rp2040/adc.h"
#include "sim/rp2040/dma.h"
#include "sim/rp2040/model_time.h"
#include "sim/rp2040/pio.h"
#include "sim/rp2040/spi.h"
#include "sim_test_support.h"

namespace simtest {

// The strobe watcher the firmware loads at PIO address 0.
constexpr std::array<uint16_t, 5> kStrobeProgram = {{0x00C2, 0x0000, 0x00C2, 0x8000, 0xC000}};
constexpr uint32_t kStrobeCtrl = 0x10005;       // GPIO 17: SIO function, input inverted
constexpr uint32_t kStrobeExecctrl = 0x11003000;  // jump pin 17, wrap 3 -> 0

class AcquisitionTest : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks();
        release(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0 | hw::resets::PWM | hw::resets::DMA |
                hw::resets::BUSCTRL | hw::resets::PIO0 | hw::resets::SPI1);
    }

    uint64_t cycle() const { return chip.cycles(); }
    Picos at_cycle(uint64_t c) const { return chip.time_at_cycle(c); }

    // The input signal on GPIO 21 behind the /4 prescaler on GPIO 16, the
    // reference and the TDC.
    void fit(double hz, double jitter_ps = 0.0, double ref_error_ppb = 0.0, bool tdc = true) {
        signal = std::make_unique<sim::SignalSource>(chip, hz);
        reference = std::make_unique<sim::ReferenceClock>(chip, ref_error_ppb, false);
        if (tdc) tdc_chip = std::make_unique<sim::As6501>(chip, *signal, *reference, jitter_ps, 7);
    }

    // Slice 2 counts rising edges of GPIO 21 (CSR 0x21), as init_F1_timer sets it.
    void start_edge_counter() {
        wr(hw::io_bank0::gpio_ctrl(21), hw::io_bank0::FUNC_PWM);
        wr(hw::pwm::csr(2), 0x21);
    }

    // GPIO 16 as an SIO output: the prescaler select.
    void prescaler(bool in) {
        wr(hw::io_bank0::gpio_ctrl(16), hw::io_bank0::FUNC_SIO);
        wr(hw::sio::GPIO_OE_SET, 1u << 16);
        wr(in ? hw::sio::GPIO_OUT_SET : hw::sio::GPIO_OUT_CLR, 1u << 16);
    }

    // DMA channels 0 and 1 as init_dma_pio0 sets them.
    void start_dma(uint32_t read_from = hw::pwm::ctr(2)) {
        wr(hw::busctrl::BUS_PRIORITY, 0x1100);
        wr(hw::dma::read_addr(0), read_from);
        wr(hw::dma::write_addr(0), chip.bus_address(&event));
        wr(hw::dma::trans_count(0), 1);
        wr(hw::dma::ctrl_trig(0), 0x20809);
        wr(hw::dma::read_addr(1), hw::pio0::RXF0);
        wr(hw::dma::write_addr(1), chip.bus_address(&dummy));
        wr(hw::dma::trans_count(1), 1);
        wr(hw::dma::al1_ctrl(1), 0x1F8009);  // armed, not triggered: it first runs chained from channel 0
    }

    // The PIO program and state machine 0 as init_PIO0_SM0 sets them.
    void start_pio(const std::array<uint16_t, 5>& program = kStrobeProgram, uint32_t gpio17_ctrl = kStrobeCtrl,
                   uint32_t execctrl = kStrobeExecctrl) {
        for (unsigned i = 0; i < program.size(); ++i) wr(hw::pio0::instr_mem(i), program[i]);
        wr(hw::io_bank0::gpio_ctrl(17), gpio17_ctrl);
        wr(hw::pio0::SM0_EXECCTRL, execctrl);
        wr(hw::pio0::SM0_INSTR, 0x0000);
        wr(hw::pio0::SM0_CLKDIV, 0x10000);
        wr(hw::pio0::CTRL + hw::ALIAS_SET, 1);
    }

    // SPI1 and the TDC's pins as init_AS6501 sets them, chip select idle high.
    void start_spi(uint32_t cr0 = 0x87, uint32_t cpsr = 4) {
        for (unsigned g : {10u, 11u, 12u}) wr(hw::io_bank0::gpio_ctrl(g), hw::io_bank0::FUNC_SPI);
        wr(hw::io_bank0::gpio_ctrl(13), hw::io_bank0::FUNC_SIO);
        wr(hw::sio::GPIO_OUT_SET, 1u << 13);
        wr(hw::sio::GPIO_OE_SET, 1u << 13);
        wr(hw::spi1::SSPCR0, cr0);
        wr(hw::spi1::SSPCPSR, cpsr);
        wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_SSE);
        wr(hw::pads_bank0::gpio(14), 0x4a);
    }
    void select(bool on) { wr(on ? hw::sio::GPIO_OUT_CLR : hw::sio::GPIO_OUT_SET, 1u << 13); }
    uint8_t transfer(uint8_t out) {
        while (!(rd(hw::spi1::SSPSR) & hw::spi::SR_TNF)) {
        }
        wr(hw::spi1::SSPDR, out);
        while (!(rd(hw::spi1::SSPSR) & hw::spi::SR_RNE)) {
        }
        return static_cast<uint8_t>(rd(hw::spi1::SSPDR));
    }
    void transaction(std::initializer_list<uint8_t> bytes) {
        select(true);
        for (uint8_t b : bytes) transfer(b);
        select(false);
    }
    // Reset, the configuration of 65 536 divisions per reference period, start.
    void start_tdc() {
        transaction({0x30});
        transaction({0x80, 0x11, 0x85, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xA1, 0x13, 0x00, 0x0A, 0xCC, 0xCC, 0xF1,
                     0x7D, 0x04});
        transaction({0x18});
    }
    bool tdc_ready() { return !(rd(hw::sio::GPIO_IN) & (1u << 14)); }
    // The time stamp as lese_AS6501 forms it.
    uint64_t read_stamp() {
        select(true);
        std::array<uint8_t, 7> b{};
        b[0] = transfer(0x68);
        for (unsigned i = 1; i < 7; ++i) b[i] = transfer(0);
        select(false);
        return ((uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3]) << 16) + (uint64_t{b[5]} << 8 | b[6]);
    }

    volatile uint32_t event = 0;
    volatile uint32_t dummy = 0;
    std::unique_ptr<sim::SignalSource> signal;
    std::unique_ptr<sim::ReferenceClock> reference;
    std::unique_ptr<sim::As6501> tdc_chip;

    void TearDown() override {
        tdc_chip.reset();
        reference.reset();
        signal.reset();
    }
};

}  // namespace simtest
