// The measurement cycle's output with the whole firmware on the virtual board:
// what the display shows and what the serial line carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "sim/board.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "sim/firmware_link.h"
#include "measure/statistics_state.h"

namespace {

using sim::Hd44780;
using sim::Picos;

Picos seconds(double s) { return static_cast<Picos>(s * 1e12); }

struct BoardRun {
    Hd44780::Screen screen;
    std::vector<std::string> serial;
    std::vector<std::pair<Picos, Hd44780::Screen>> screens;
    unsigned shown = 0;
};

BoardRun run_board(sim::BoardOptions options, double secs) {
    sim::Board board(options);
    BoardRun r;
    board.find_device<Hd44780>()->on_screen_change(
        [&](Picos at, const Hd44780::Screen& s) { r.screens.emplace_back(at, s); }, sim::kPsPerMs);
    board.chip().add_trace_handler([&](unsigned point) {
        r.shown += point == static_cast<unsigned>(hw::TracePoint::result_shown);
    });
    board.run(sim::linked_firmware(), seconds(secs));
    r.screen = board.find_device<Hd44780>()->screen();
    r.serial = board.find_device<sim::SerialTerminal>()->lines();
    return r;
}

std::string centred(const std::string& text, unsigned width) {
    std::string line(width, ' ');
    const unsigned start = text.size() < width ? (width - static_cast<unsigned>(text.size())) / 2 : 0;
    line.replace(start, std::min<std::size_t>(text.size(), width), text.substr(0, width));
    return line;
}

// Power-up with the defaults and 10 MHz at the input: function 0 on a
// 16-column display, one serial line per shown result, the first result after
// the restart neither shown nor sent.
TEST(ResultOutput, TenMegahertzFromPowerUp) {
    const BoardRun r = run_board({}, 5.3);
    EXPECT_EQ(r.screen[0], "F 10.0000000000 ");
    EXPECT_EQ(r.screen[1], "P 100.000000000 ");
    ASSERT_GE(r.shown, 2u);
    EXPECT_EQ(r.serial.size(), r.shown);
    for (const std::string& line : r.serial) {
        EXPECT_EQ(line, "10.0000000000 MHz");
    }
    ASSERT_FALSE(r.screens.empty());
    EXPECT_EQ(r.screens[0].second[0], "Zorv Varnik-TQ40");
}

// Without a signal nothing is sent and the titles stay; when the signal goes
// away, the titles return after the time-out and the serial line falls silent.
TEST(ResultOutput, NoSignalShowsTheTitles) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 0;
    const BoardRun r = run_board(o, 5.0);
    EXPECT_TRUE(r.serial.empty());
    EXPECT_EQ(r.screen[0], "   Signal F?    ");
    EXPECT_EQ(r.screen[1], "   Signal P?    ");
    EXPECT_EQ(r.shown, 0u);
}

TEST(ResultOutput, TitlesReturnAfterTheTimeOutWhenTheSignalGoes) {
    sim::Board board;
    BoardRun r;
    board.find_device<Hd44780>()->on_screen_change(
        [&](Picos at, const Hd44780::Screen& s) { r.screens.emplace_back(at, s); }, sim::kPsPerMs);
    std::vector<Picos> sent;
    board.find_device<sim::SerialTerminal>()->on_line([&](Picos t, const std::string&) { sent.push_back(t); });
    board.schedule({seconds(3.5), "signal", "0"});
    board.run(sim::linked_firmware(), seconds(6.5));
    ASSERT_FALSE(sent.empty());
    // The gate running when the signal went still has points; after it nothing.
    EXPECT_GT(sent.back(), seconds(3.5));
    EXPECT_LT(sent.back(), seconds(4.5));
    ASSERT_FALSE(r.screens.empty());
    const auto& [at, last] = r.screens.back();
    EXPECT_EQ(last[0], "   Signal F?    ");
    EXPECT_EQ(last[1], "   Signal P?    ");
    // The time-out counts from the last TDC result, 1.5 s.
    EXPECT_GT(at, seconds(4.9));
    EXPECT_LT(at, seconds(5.2));
}

struct ScreenCase {
    uint8_t funktion;
    unsigned columns;
    std::string line1;  // "" = the count line, built from stat_n
    std::string line2;
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << "function" << int(c.funktion) << "_" << c.columns << "_columns";
}

class DisplayFunction : public ::testing::TestWithParam<ScreenCase> {};

// 10 MHz with 12 digits in every display function. Gates of 200 ms give
// several results soon after the start screen.
TEST_P(DisplayFunction, RendersItsLayout) {
    const ScreenCase c = GetParam();
    anzeige_funktion = c.funktion;  // as restored from the EEPROM
    lcd_breite = static_cast<uint8_t>(c.columns);
    F1_messzeit = 200;
    sim::BoardOptions o;
    o.lcd_columns = c.columns;
    const BoardRun r = run_board(o, 3.4);
    ASSERT_GE(stat_n, 2);
    std::string line1 = c.line1;
    if (line1.empty()) {
        const std::string count = (c.funktion == 4 ? "Fmean: n= " : "S-dev: n= ") + std::to_string(stat_n);
        line1 = centred(count, c.columns);
    }
    EXPECT_EQ(r.screen[0], line1);
    EXPECT_EQ(r.screen[1], c.line2);
    EXPECT_EQ(anzeige_format, 0) << "the exponent form of the deviation leaves the setting alone";
    EXPECT_EQ(r.serial.size(), r.shown) << "the serial line goes on in every function";
}

std::string title20(const std::string& title16) { return "  " + title16 + "  "; }

INSTANTIATE_TEST_SUITE_P(
    Layouts, DisplayFunction,
    ::testing::Values(
        ScreenCase{0, 16, "F 10.0000000000 ", "P 100.000000000 "},
        ScreenCase{0, 20, "F 10.0000000000 MHz ", "P 100.000000000 ns  "},
        ScreenCase{1, 16, "    Frequenz    ", "10.0000000000 MH"},
        ScreenCase{1, 20, title20("    Frequenz    "), " 10.0000000000 MHz  "},
        ScreenCase{2, 16, "    Periode     ", "100.000000000 ns"},
        ScreenCase{2, 20, title20("    Periode     "), " 100.000000000 ns   "},
        ScreenCase{3, 16, "    Drehzahl    ", "600.000000000 Mr"},
        ScreenCase{3, 20, title20("    Drehzahl    "), " 600.000000000 Mrpm "},
        ScreenCase{4, 16, "", "\x01 10.0000000000 "},
        ScreenCase{4, 20, "", "\x01 10.0000000000 MHz "},
        ScreenCase{5, 16, "\x02 10.0000000000 ", "\x03 10.0000000000 "},
        ScreenCase{5, 20, "\x02 10.0000000000 MHz ", "\x03 10.0000000000 MHz "},
        // Identical results: a deviation of zero, 10 digits in exponent form.
        ScreenCase{6, 16, "", "\xe5 0.000000000E+0"},
        ScreenCase{6, 20, "", "  \xe5 0.000000000E+0  "}));

// Serial output per setting: the period and the speed replace the frequency line.
struct SerialCase {
    uint8_t kanal;
    const char* line;  // nullptr = nothing is sent
};
class SerialChannel : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialChannel, SendsTheChosenForm) {
    ser_ausgabe_kanal = GetParam().kanal;
    F1_upm_divisor = 2;
    F1_messzeit = 200;
    sim::BoardOptions o;
    o.measurement.signal_hz = 50;
    const BoardRun r = run_board(o, 3.4);
    ASSERT_GE(r.shown, 2u);
    if (GetParam().line == nullptr) {
        EXPECT_TRUE(r.serial.empty());
        return;
    }
    EXPECT_EQ(r.serial.size(), r.shown);
    for (const std::string& line : r.serial) {
        EXPECT_EQ(line, GetParam().line);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, SerialChannel,
                         ::testing::Values(SerialCase{0, nullptr}, SerialCase{1, "50.0000000000 Hz "},
                                           SerialCase{2, "20.0000000000 ms "}, SerialCase{3, "1.50000000000 krpm"},
                                           SerialCase{4, nullptr}),
                         [](const ::testing::TestParamInfo<SerialCase>& info) {
                             return "channel" + std::to_string(info.param.kanal);
                         });

}  // namespace
