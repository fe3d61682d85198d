// The whole firmware on the virtual board with the scripted EEPROM on its
// lines, and what a user sees: LCD lines, serial lines with their times.
#pragma once
#include <string>
#include <vector>

#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "tests/board/board_support.h"
#include "tests/storage/eeprom_image.h"
#include "tests/storage/i2c_eeprom_double.h"

namespace storagetest {

struct Bench {
    explicit Bench(const sim::BoardOptions& options = {})
        : run(options), eeprom(run.board.add_device<I2cEepromDouble>(run.board.chip())) {}
    std::string lcd(unsigned line) { return run.board.find_device<sim::Hd44780>()->screen()[line]; }
    sim::SerialTerminal& terminal() { return *run.board.find_device<sim::SerialTerminal>(); }

    struct Line {
        double at;  // s, at its LF
        std::string text;
    };
    // Every complete line the firmware sent, CR LF removed.
    std::vector<Line> lines() {
        std::vector<Line> v;
        std::string text;
        for (const auto& b : terminal().received()) {
            if (b.value == '\n') {
                if (!text.empty() && text.back() == '\r') text.pop_back();
                v.push_back({boardtest::seconds(b.at), text});
                text.clear();
            } else {
                text += static_cast<char>(b.value);
            }
        }
        return v;
    }
    std::vector<std::string> lines_after(double t) {
        std::vector<std::string> v;
        for (const Line& l : lines()) {
            if (l.at >= t) v.push_back(l.text);
        }
        return v;
    }

    boardtest::BoardRun run;
    I2cEepromDouble& eeprom;
};

}  // namespace storagetest
