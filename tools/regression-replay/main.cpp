// regression-replay: the host build's regression accumulator driven by a
// script of points, printing its state after every step. The emulator suite
// (emu/test/same-points.test.js) runs the same script on the ARM image's own
// functions and compares the two line by line.
//
// Input, one step per line, numbers in hex:
//   I e t    a sub-interval with a TDC result: PWM_CH2_event = e, the TDC
//            answers stamp t, handle_F1_reg_64()
//   N        a sub-interval without a result: F1_punkt_nachtragen()
//   P e t    F1_punkt_64(e, t)
//   V a      auto_vorteiler_aktiv = a (the main loop's prescaler decision)
//   U a      auto_vorteiler_umschaltung = a (restart on a switch or not)
//   G        the end of a gate: bewerte_F1_messung_64()
//   L n xi yi sum_xi sum_yi sxx_high sxx_low sxy_high sxy_low
//            F1_reg set to these (the state of a long gate)
// Output: a line "fields <names>", then after every step one line of the
// fields' values in hex (see kFields).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/spi.h"
#include "tdc/tdc_link.h"

namespace {

constexpr unsigned PIN_SCK = 10;
constexpr unsigned PIN_TX = 11;
constexpr unsigned PIN_RX = 12;
constexpr unsigned PIN_PRESCALER = 16;
constexpr uint32_t CR0_MODE1_8BIT = 0x87;

// The TDC's side of one result read: the answers to the opcode and the six
// bytes after it, for the stamp the script gives.
class ScriptedTdc : public sim::SpiPeer {
public:
    void load(uint64_t stamp) {
        const uint32_t index = static_cast<uint32_t>(stamp >> 16) & 0xFFFFFFu;
        const uint32_t stop = static_cast<uint32_t>(stamp) & 0xFFFFu;
        bytes_ = {0, (index >> 16) & 0xFF, (index >> 8) & 0xFF, index & 0xFF, 0, (stop >> 8) & 0xFF, stop & 0xFF};
        next_ = 0;
    }
    std::optional<uint16_t> spi_frame(const Frame&) override {
        if (next_ >= bytes_.size()) return uint16_t{0};
        return static_cast<uint16_t>(bytes_[next_++]);
    }

private:
    std::vector<uint32_t> bytes_;
    size_t next_ = 0;
};

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double ergebnis = 0.0;  // what the last G returned

// Field names and order are shared with the emulator suite.
void print_header() {
    std::fputs(
        "fields n xi yi sum_xi sum_yi sum_xi2 sum_xiyi start_ereignis start_zeit mess_zeit mess_ereignisse "
        "neustarts mess_dauer vorteiler_pin fx_n fx_xi fx_yi fx_sum_xi fx_sum_yi fx_sum_xi2 fx_sum_xiyi "
        "ergebnis reg_ereignisse eff_zeit1\n",
        stdout);
}

void print_record(const regression_64& r) {
    std::printf("%" PRIx64 " %" PRIx64 " %" PRIx64 " %" PRIx64 " %" PRIx64 " %016" PRIx64 "%016" PRIx64
                " %016" PRIx64 "%016" PRIx64,
                r.n, r.xi, r.yi, r.sum_xi, r.sum_yi, r.sum_xi2.high, r.sum_xi2.low, r.sum_xiyi.high, r.sum_xiyi.low);
}

void print_state() {
    print_record(F1_reg);
    const uint32_t pin = (hw::read(hw::sio::GPIO_OUT) >> PIN_PRESCALER) & 1u;
    std::printf(" %" PRIx32 " %" PRIx64 " %" PRIx64 " %" PRIx32 " %" PRIx32 " %" PRIx32 " %" PRIx32 " ",
                F1_start_ereignis, F1_start_zeit, F1_mess_zeit, F1_mess_ereignisse, static_cast<uint32_t>(F1_neustarts),
                static_cast<uint32_t>(F1_mess_dauer), pin);
    print_record(Fx_reg);
    std::printf(" %" PRIx64 " %" PRIx32 " %" PRIx64 "\n", bits_of(ergebnis), reg_ereignisse, bits_of(eff_zeit1));
}

// The parts of the chip the accumulator touches: clocks (the SPI's bit
// clock), SPI1 on its pins as init_AS6501 leaves it, with the scripted TDC.
void set_up(sim::Chip& chip, ScriptedTdc& tdc) {
    chip.make_current();
    reset_io();
    init_clock();
    hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0 | hw::resets::SPI1 | hw::resets::PWM);
    for (unsigned pin : {PIN_SCK, PIN_TX, PIN_RX}) {
        hw::write(hw::io_bank0::gpio_ctrl(pin), hw::io_bank0::FUNC_SPI);
    }
    hw::write(hw::spi1::SSPCR0, CR0_MODE1_8BIT);
    hw::write(hw::spi1::SSPCPSR, AS6501_spi_vorteiler(SystemCoreClock));
    hw::set_bits(hw::spi1::SSPCR1, hw::spi::CR1_SSE);
    chip.spi1().attach(&tdc, PIN_SCK, PIN_TX, PIN_RX);
}

uint64_t hex(std::istringstream& in) {
    std::string s;
    if (!(in >> s)) throw std::runtime_error("missing number");
    size_t used = 0;
    const uint64_t v = std::stoull(s, &used, 16);
    if (used != s.size()) throw std::runtime_error("not a hex number: " + s);
    return v;
}

zahl128 hex128(std::istringstream& in) {
    const uint64_t high = hex(in);
    const uint64_t low = hex(in);
    return {high, low};
}

}  // namespace

int main() {
    sim::Chip chip;
    ScriptedTdc tdc;
    set_up(chip, tdc);
    print_header();
    std::string line;
    unsigned long number = 0;
    try {
        while (std::getline(std::cin, line)) {
            ++number;
            std::istringstream in(line);
            std::string op;
            if (!(in >> op)) continue;
            if (op == "I") {
                const uint64_t e = hex(in);
                tdc.load(hex(in));
                PWM_CH2_event = static_cast<uint32_t>(e);
                handle_F1_reg_64();
            } else if (op == "N") {
                F1_punkt_nachtragen();
            } else if (op == "P") {
                const uint64_t e = hex(in);
                F1_punkt_64(static_cast<uint32_t>(e), hex(in));
            } else if (op == "V") {
                auto_vorteiler_aktiv = static_cast<uint8_t>(hex(in));
            } else if (op == "U") {
                auto_vorteiler_umschaltung = static_cast<uint8_t>(hex(in));
            } else if (op == "G") {
                ergebnis = bewerte_F1_messung_64();
            } else if (op == "L") {
                F1_reg.n = hex(in);
                F1_reg.xi = hex(in);
                F1_reg.yi = hex(in);
                F1_reg.sum_xi = hex(in);
                F1_reg.sum_yi = hex(in);
                F1_reg.sum_xi2 = hex128(in);
                F1_reg.sum_xiyi = hex128(in);
            } else {
                throw std::runtime_error("unknown step " + op);
            }
            print_state();
        }
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "regression-replay: line %lu: %s\n", number, e.what());
        return 2;
    }
    return 0;
}
