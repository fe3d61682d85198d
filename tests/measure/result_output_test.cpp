// The measurement cycle's output with the whole firmware on the virtual board:
// what the display shows and what the serial line carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/evaluation.h"
#include "measure/statistics_state.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "tests/storage/eeprom_image.h"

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

// Without a signal each display function shows its titles. One run per
// width: once a function's titles have settled, the test moves on to the
// next function, as key A does.
struct TitleSet {
    unsigned columns;
    std::array<std::array<std::string, 2>, ANZAHL_ANZEIGE_FUNKTIONEN> titles;
};
void PrintTo(const TitleSet& c, std::ostream* os) { *os << c.columns << "_columns"; }

class DisplayTitles : public ::testing::TestWithParam<TitleSet> {};

TEST_P(DisplayTitles, EveryFunctionShowsItsTitlesWithoutASignal) {
    const TitleSet& c = GetParam();
    anzeige_funktion = 0;
    lcd_breite = static_cast<uint8_t>(c.columns);
    sim::BoardOptions o;
    o.lcd_columns = c.columns;
    o.measurement.signal_hz = 0;
    // An EEPROM that holds the settings with this width: no first
    // initialisation (about 0.1 s of page writes) shortens the run.
    storagetest::fill_defaults(o.eeprom.contents);
    o.eeprom.contents[132] = static_cast<uint8_t>(c.columns);
    sim::Board board(o);
    std::vector<Hd44780::Screen> shown(ANZAHL_ANZEIGE_FUNKTIONEN);
    std::vector<bool> seen(ANZAHL_ANZEIGE_FUNKTIONEN, false);
    board.find_device<Hd44780>()->on_screen_change(
        [&](Picos, const Hd44780::Screen& screen) {
            if (ausgabe_sperre != 0 || anzeige_funktion >= ANZAHL_ANZEIGE_FUNKTIONEN) return;  // start screen
            shown[anzeige_funktion] = screen;
            seen[anzeige_funktion] = true;
            if (anzeige_funktion + 1 < ANZAHL_ANZEIGE_FUNKTIONEN) {
                anzeige_funktion = static_cast<uint8_t>(anzeige_funktion + 1);
            }
        },
        sim::kPsPerMs);
    board.run(sim::linked_firmware(), seconds(2.3));
    for (unsigned f = 0; f < ANZAHL_ANZEIGE_FUNKTIONEN; ++f) {
        ASSERT_TRUE(seen[f]) << "function " << f << " never showed";
        EXPECT_EQ(shown[f][0], c.titles[f][0]) << "function " << f;
        EXPECT_EQ(shown[f][1], c.titles[f][1]) << "function " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, DisplayTitles,
    ::testing::Values(TitleSet{16,
                               {{{"   Signal F?    ", "   Signal P?    "},
                                 {"    Frequenz    ", "    Signal?     "},
                                 {"    Periode     ", "    Signal?     "},
                                 {"    Drehzahl    ", "    Signal?     "},
                                 {"  Fmean: n=     ", "    Signal?     "},
                                 {"   Fmax-Fmin    ", "    Signal?     "},
                                 {"  S-dev: n =    ", "    Signal?     "}}}},
                      TitleSet{20,
                               {{{"     Signal F?      ", "     Signal P?      "},
                                 {"      Frequenz      ", "      Signal?       "},
                                 {"      Periode       ", "      Signal?       "},
                                 {"      Drehzahl      ", "      Signal?       "},
                                 {"    Fmean: n=       ", "      Signal?       "},
                                 {"     Fmax-Fmin      ", "      Signal?       "},
                                 {"    S-dev: n =      ", "      Signal?       "}}}}));

// --- The statistics functions on a noisy input -------------------------------

// A number as the display writes it, "10.0000000001 MHz" or "2.345678901E-3",
// read back in hertz, with half a unit of its last digit.
struct ShownValue {
    double hz = 0.0;
    double half_step = 0.0;
};

ShownValue read_shown(const std::string& text) {
    static const std::pair<const char*, double> units[] = {
        {" GHz", 1e9}, {" MHz", 1e6}, {" kHz", 1e3}, {" mHz", 1e-3}, {" Hz", 1.0}};
    ShownValue v;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const std::string rest(end);
    double scale = 1.0;
    for (const auto& [unit, factor] : units) {
        if (rest.rfind(unit, 0) == 0) {
            scale = factor;
            break;
        }
    }
    const std::size_t point = text.find('.');
    const std::size_t digits_end = text.find_first_not_of("0123456789", point + 1);
    const int decimals = static_cast<int>(digits_end - point - 1);
    int exponent = 0;
    if (digits_end < text.size() && text[digits_end] == 'E') exponent = std::atoi(text.c_str() + digits_end + 1);
    v.hz = number * scale;
    v.half_step = 0.5 * std::pow(10.0, exponent - decimals) * scale;
    return v;
}

// What a line shows after its prefix: the number in hertz.
ShownValue shown_after(const std::string& line, const std::string& prefix) {
    const std::size_t at = line.find(prefix);
    EXPECT_NE(at, std::string::npos) << "no \"" << prefix << "\" in \"" << line << "\"";
    if (at == std::string::npos) return {};
    return read_shown(line.substr(at + prefix.size()));
}

// The statistics of the shown results, computed here from the values alone.
struct Expected {
    std::size_t n = 0;
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    double sdev = 0.0;
};

Expected statistics_of(const std::vector<double>& values) {
    Expected e;
    e.n = values.size();
    if (e.n == 0) return e;
    long double sum = 0.0L;
    for (double v : values) sum += v;
    const long double mean = sum / static_cast<long double>(e.n);
    long double squares = 0.0L;
    for (double v : values) squares += (v - mean) * (v - mean);
    e.mean = static_cast<double>(mean);
    e.min = *std::min_element(values.begin(), values.end());
    e.max = *std::max_element(values.begin(), values.end());
    e.sdev = e.n > 1 ? static_cast<double>(std::sqrt(squares / static_cast<long double>(e.n - 1))) : 0.0;
    return e;
}

// The screen, and the results whose output it shows.
struct Snapshot {
    Hd44780::Screen screen;
    std::vector<double> values;
};

// 10 MHz with 100 ps of timing noise, 20 ms gates and 12 digits: successive
// results differ by some mHz, far more than the last digit (0.1 mHz), and the
// deviation is a few mHz.
Snapshot run_noisy(uint8_t funktion) {
    anzeige_funktion = funktion;
    lcd_breite = 20;
    F1_messzeit = 20;
    sim::BoardOptions o;
    o.lcd_columns = 20;
    o.measurement.jitter_ps = 100.0;
    sim::Board board(o);
    const Hd44780& lcd = *board.find_device<Hd44780>();
    std::vector<double> values;
    Snapshot last;
    // When a result is about to be shown, the display still shows what the
    // results before it gave: their text was written long before.
    board.chip().add_trace_handler([&](unsigned point) {
        if (point != static_cast<unsigned>(hw::TracePoint::result_shown)) return;
        last = {lcd.screen(), values};
        values.push_back(F1_ergebnis);
    });
    board.run(sim::linked_firmware(), seconds(2.7));
    return last;
}

std::string count_line(const std::string& text, std::size_t n) { return centred(text + std::to_string(n), 20); }

TEST(StatisticsDisplay, MeanAndCountOfTheNoisyResults) {
    const Snapshot s = run_noisy(4);
    const Expected e = statistics_of(s.values);
    ASSERT_GE(e.n, 10u);
    ASSERT_GT(e.sdev, 20 * 0.5e-4) << "the noise must be visible in the digits shown";
    EXPECT_EQ(s.screen[0], count_line("Fmean: n= ", e.n));
    const ShownValue mean = shown_after(s.screen[1], "\x01 ");
    EXPECT_NEAR(mean.hz, e.mean, 1.1 * mean.half_step) << s.screen[1];
}

TEST(StatisticsDisplay, MaximumAndMinimumOfTheNoisyResults) {
    const Snapshot s = run_noisy(5);
    const Expected e = statistics_of(s.values);
    ASSERT_GE(e.n, 10u);
    ASSERT_GT(e.max - e.min, 20 * 1e-4) << "the noise must be visible in the digits shown";
    const ShownValue max = shown_after(s.screen[0], "\x02 ");
    const ShownValue min = shown_after(s.screen[1], "\x03 ");
    EXPECT_NEAR(max.hz, e.max, 1.1 * max.half_step) << s.screen[0];
    EXPECT_NEAR(min.hz, e.min, 1.1 * min.half_step) << s.screen[1];
}

TEST(StatisticsDisplay, DeviationAndCountOfTheNoisyResults) {
    const Snapshot s = run_noisy(6);
    const Expected e = statistics_of(s.values);
    ASSERT_GE(e.n, 10u);
    ASSERT_GT(e.sdev, 2e-3) << "a deviation the exponent form shows in full";
    EXPECT_EQ(s.screen[0], count_line("S-dev: n= ", e.n));
    EXPECT_NE(s.screen[1].find("E-3"), std::string::npos) << s.screen[1];
    const ShownValue sdev = shown_after(s.screen[1], "\xe5 ");
    EXPECT_NEAR(sdev.hz, e.sdev, 1.1 * sdev.half_step + 1e-9 * e.sdev) << s.screen[1];
}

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
