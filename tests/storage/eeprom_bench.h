// The whole firmware on the virtual board with its 24C02 on the I2C lines,
// and what a user sees: LCD lines, serial lines with their times, the
// EEPROM's bytes and the page writes that reached it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sim/devices/eeprom_24c02.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "tests/board/board_support.h"
#include "tests/storage/eeprom_image.h"

namespace storagetest {

using Image = std::array<uint8_t, sim::EepromOptions::kSize>;

// An EEPROM that holds the default set and the marker.
inline Image default_image() {
    Image m{};
    fill_defaults(m);
    return m;
}

inline sim::BoardOptions with_eeprom(const Image& contents, sim::BoardOptions o = {}) {
    o.eeprom.contents = contents;
    return o;
}

struct Bench {
    explicit Bench(const sim::BoardOptions& options = {})
        : run(options), eeprom(run.board.find_device<sim::Eeprom24c02>()) {}
    std::string lcd(unsigned line) { return run.board.find_device<sim::Hd44780>()->screen()[line]; }
    sim::SerialTerminal& terminal() { return *run.board.find_device<sim::SerialTerminal>(); }
    const Image& memory() const { return eeprom->contents(); }

    using Write = std::pair<unsigned, std::vector<uint8_t>>;  // address, bytes of one page write
    std::vector<Write> writes() const {
        std::vector<Write> v;
        for (const auto& t : eeprom->transfers()) {
            if (t.write) v.push_back({t.address, t.bytes});
        }
        return v;
    }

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
    sim::Eeprom24c02* eeprom;  // null when the options leave it off the board
};

}  // namespace storagetest
