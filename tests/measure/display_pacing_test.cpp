// How often the result lines are drawn, with the whole firmware on the
// virtual board: at most ten times a second, the newest result then, while
// the serial line carries every result; gates of 100 ms and more show each.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hw/hw.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"

namespace {

using sim::Hd44780;
using sim::Picos;

constexpr Picos ps(double s) { return static_cast<Picos>(s * 1e12); }
constexpr double kFrom = 3.0, kTo = 5.0;  // the window looked at, well past the gate change

struct Paced {
    std::vector<std::pair<double, Hd44780::Screen>> draws;  // screens in the window
    std::vector<std::pair<double, std::string>> sent;       // serial lines in the window
    unsigned shown = 0;                                     // results counted in the window
    Hd44780::Screen last;
};

// 10 MHz drifting by 1 kHz/s: every result differs in its last digits.
Paced run(unsigned gate_ms, double drift_hz_per_s = 1000.0, double signal_off_at = 0.0) {
    sim::BoardOptions o;
    o.measurement.drift_hz_per_s = drift_hz_per_s;
    sim::Board board(o);
    Paced r;
    auto in_window = [](Picos at) { return at >= ps(kFrom) && at < ps(kTo); };
    board.find_device<Hd44780>()->on_screen_change(
        [&](Picos at, const Hd44780::Screen& s) {
            if (in_window(at)) r.draws.emplace_back(static_cast<double>(at) / 1e12, s);
        },
        sim::kPsPerMs);
    board.find_device<sim::SerialTerminal>()->on_line([&](Picos at, const std::string& l) {
        if (in_window(at)) r.sent.emplace_back(static_cast<double>(at) / 1e12, l);
    });
    board.chip().add_trace_handler([&](unsigned point) {
        if (point == static_cast<unsigned>(hw::TracePoint::result_shown) && in_window(board.chip().now())) ++r.shown;
    });
    board.schedule({ps(2.3), "serial", "." + std::to_string(gate_ms) + "A"});
    if (signal_off_at > 0.0) board.schedule({ps(signal_off_at), "signal", "0"});
    board.run(sim::linked_firmware(), ps(kTo));
    r.last = board.find_device<Hd44780>()->screen();
    return r;
}

// "F 10.0000012345 " -> "10.0000012345": the number of line 1 of function 0.
std::string number(const Hd44780::Screen& s) { return s[0].substr(2, s[0].find_last_not_of(' ') - 1); }

struct PacingCase {
    unsigned gate_ms;
    bool every_result_drawn;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.gate_ms << " ms"; }

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, DrawsAtMostTenTimesASecondAndSendsEveryResult) {
    const PacingCase& c = GetParam();
    const Paced r = run(c.gate_ms);

    ASSERT_GT(r.shown, 0u);
    EXPECT_EQ(r.sent.size(), r.shown) << "a result without its serial line";
    if (c.every_result_drawn) {
        EXPECT_EQ(r.draws.size(), r.shown) << "a result not drawn";
    } else {
        EXPECT_GE(r.draws.size(), 19u) << "drawn less than ten times a second";
    }
    std::set<std::string> sent_numbers;
    for (const auto& [at, line] : r.sent) sent_numbers.insert(line.substr(0, line.find(' ')));
    for (std::size_t i = 0; i < r.draws.size(); ++i) {
        const auto& [at, screen] = r.draws[i];
        EXPECT_EQ(screen[0].substr(0, 2), "F ") << "at " << at << ": " << screen[0];
        EXPECT_TRUE(sent_numbers.count(number(screen)) == 1) << "drawn, never sent: " << screen[0];
        if (i > 0) {
            EXPECT_GE(at - r.draws[i - 1].first, 0.0999) << "two draws close together at " << at;
            // The input rises: each draw shows a newer result than the one before.
            EXPECT_GT(number(screen), number(r.draws[i - 1].second)) << "at " << at;
        }
    }
    // The newest result is drawn, not one that waited: the last draw shows
    // one of the last results whose lines had arrived by then, or one still
    // in the UART's transmit FIFO (two lines of 19 bytes, 3.3 ms at 115200 baud).
    ASSERT_FALSE(r.draws.empty());
    const double last_draw = r.draws.back().first;
    std::vector<std::string> before;
    for (const auto& [at, line] : r.sent) {
        if (at <= last_draw + 0.0035) before.push_back(line.substr(0, line.find(' ')));
    }
    ASSERT_FALSE(before.empty());
    const std::string drawn = number(r.draws.back().second);
    const std::vector<std::string> newest(before.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, before.size())), before.end());
    EXPECT_TRUE(std::find(newest.begin(), newest.end(), drawn) != newest.end())
        << drawn << " is older than the results sent last (" << before.back() << ")";
}

INSTANTIATE_TEST_SUITE_P(Gates, Pacing,
                         ::testing::Values(PacingCase{0, false}, PacingCase{1, false}, PacingCase{50, false},
                                           PacingCase{100, true}, PacingCase{250, true}, PacingCase{1000, true}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                             return "gate_" + std::to_string(info.param.gate_ms) + "_ms";
                         });

// When the signal goes, the titles come back after the time-out and stay:
// no result from before is drawn over them.
TEST(Pacing, TitlesStayAfterTheSignalGoesAtAShortGate) {
    const Paced r = run(1, 0.0, 3.2);
    EXPECT_EQ(r.last[0], "   Signal F?    ");
    EXPECT_EQ(r.last[1], "   Signal P?    ");
    for (const auto& [at, line] : r.sent) EXPECT_LT(at, 3.21) << "sent after the signal went: " << line;
}

}  // namespace
