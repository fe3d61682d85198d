// The whole firmware on the virtual board with an operator at the keys: key
// presses at given times, and what the operator and the serial peer see
// (screens at given times, result lines with their times).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/core/event_queue.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/pins.h"

namespace uitest {

inline sim::Picos at_seconds(double s) { return static_cast<sim::Picos>(s * 1e12 + 0.5); }
inline double seconds(sim::Picos t) { return static_cast<double>(t) / 1e12; }

// A menu text as it stands in the 16-column window after the lines were
// cleared: padded with spaces to 16 columns.
inline std::string window(const std::string& text) {
    return text.size() >= 16 ? text.substr(0, 16) : text + std::string(16 - text.size(), ' ');
}

// The start screen has gone and the first results are shown by this time.
constexpr double kMeasuring = 2.5;
// A short press of a key and the pause after it.
constexpr double kTap = 0.1;
constexpr double kStep = 0.3;

class Bench {
public:
    struct Line {
        double at;
        std::string text;
    };

    explicit Bench(const sim::BoardOptions& options = {}) : board(options) {
        lcd = board.find_device<sim::Hd44780>();
        terminal = board.find_device<sim::SerialTerminal>();
        terminal->on_line([this](sim::Picos at, const std::string& l) { lines.push_back({seconds(at), l}); });
    }

    // Presses `keys` ("A", "B", "C", "D" or two joined, "A+B") at `at` for
    // `hold` seconds, through the board's keypad.
    void press(double at, const std::string& keys, double hold = kTap) {
        char held[32];
        std::snprintf(held, sizeof held, ":%.6f", hold);
        board.schedule({at_seconds(at), "key", keys + held});
    }
    // One short press per letter of `seq`, kStep apart; returns the time after the last.
    double taps(double at, const std::string& seq) {
        for (char k : seq) {
            press(at, std::string(1, k));
            at += kStep;
        }
        return at;
    }

    // Calls f at simulated time `at`, while the firmware runs.
    void at_time(double at, std::function<void()> f) {
        events_.push_back(std::make_unique<sim::Event>(board.chip().events(), [f](sim::Picos) { f(); }));
        events_.back()->schedule_at(at_seconds(at));
    }
    // The screen at `at`; read it with screen(i) after the run.
    std::size_t look(double at) {
        const std::size_t i = screens_.size();
        screens_.emplace_back();
        at_time(at, [this, i] { screens_[i] = lcd->screen(); });
        return i;
    }
    const sim::Hd44780::Screen& screen(std::size_t i) const { return screens_.at(i); }

    void run(double s) {
        try {
            board.run(sim::linked_firmware(), at_seconds(s));
        } catch (const sim::SimError& e) {
            FAIL() << "the run stopped at " << seconds(board.chip().now()) << " s: " << e.what();
        }
    }

    // Result lines sent in [from, to).
    std::vector<Line> lines_between(double from, double to) const {
        std::vector<Line> v;
        for (const Line& l : lines) {
            if (l.at >= from && l.at < to) v.push_back(l);
        }
        return v;
    }
    // The longest time in [from, to) without a line (the edges count as lines).
    double longest_silence(double from, double to) const {
        double last = from, longest = 0.0;
        for (const Line& l : lines_between(from, to)) {
            longest = std::max(longest, l.at - last);
            last = l.at;
        }
        return std::max(longest, to - last);
    }

    sim::Board board;
    sim::Hd44780* lcd = nullptr;
    sim::SerialTerminal* terminal = nullptr;
    std::vector<Line> lines;

private:
    std::vector<std::unique_ptr<sim::Event>> events_;
    std::vector<sim::Hd44780::Screen> screens_;
};

}  // namespace uitest
