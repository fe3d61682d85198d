// The display driver on the virtual board: clocks up, the HD44780 model on
// the bus, and the firmware's own functions called directly.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "display/char_display.h"
#include "measure/regression.h"
#include "sim/board/board.h"
#include "sim/devices/hd44780.h"
#include "sim/rp2040/pins.h"

namespace displaytest {

using sim::Hd44780;
using sim::Picos;

inline Picos us(double v) { return static_cast<Picos>(v * 1e6); }

class DisplayTest : public ::testing::Test {
protected:
    explicit DisplayTest(unsigned columns = 16) : board_(options(columns)), chip(board_.chip()) {
        chip.make_current();
        chip.set_run_end(60 * sim::kPsPerS);  // a wait that never ends fails the test
        lcd = board_.find_device<Hd44780>();
        reset_io();
        init_clock();
    }

    static sim::BoardOptions options(unsigned columns) {
        sim::BoardOptions o;
        o.lcd_columns = columns;
        return o;
    }

    // The bytes written since the logs were last cleared: (rs, value).
    std::vector<std::pair<bool, uint8_t>> writes() const {
        std::vector<std::pair<bool, uint8_t>> w;
        for (const Hd44780::Transfer& t : lcd->transfers()) {
            if (!t.read) w.emplace_back(t.rs, t.value);
        }
        return w;
    }
    static std::vector<std::pair<bool, uint8_t>> command_then_text(uint8_t command, const std::string& text) {
        std::vector<std::pair<bool, uint8_t>> w{{false, command}};
        for (char c : text) w.emplace_back(true, static_cast<uint8_t>(c));
        return w;
    }

    sim::Board board_;
    sim::Chip& chip;
    Hd44780* lcd = nullptr;
};

}  // namespace displaytest
