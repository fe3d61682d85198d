// The setting editors on the virtual board: what each shows after given keys,
// and what its value does to the instrument while it is edited and after C.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/parameter_set.h"
#include "sim/board/lcd_contrast.h"
#include "sim/devices/led.h"
#include "sim/rp2040/uart.h"
#include "tests/ui/ui_bench.h"

namespace {

using uitest::Bench;
using uitest::kMeasuring;
using uitest::kStep;
using uitest::window;

// Taps from the measurement display into an editor: "DD" opens the input
// group at its first editor, "DAD" the general group.
std::string f1_editor(int index) { return "DD" + std::string(static_cast<std::size_t>(index), 'D'); }
std::string general_editor(int index) { return "DAD" + std::string(static_cast<std::size_t>(index), 'D'); }
// With the prescaler off, the input group skips the factor (index 5).
std::string f1_editor_without_factor(int index) { return f1_editor(index > 5 ? index - 1 : index); }

struct Key {
    std::string keys;
    double hold;
};
const Key A{"A", uitest::kTap}, B{"B", uitest::kTap};

struct EditorCase {
    const char* name;
    std::function<void()> preset;  // settings in force at power-up
    std::string path;
    std::vector<Key> keys;
    std::string line1, line2;
    std::string serial = {};  // sent after the keys; the screen is looked at right after it
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

// Presses the keys one after another; returns the time after the last.
double press_all(Bench& b, double t, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        b.press(t, k.keys, k.hold);
        t += k.hold + 0.2;
    }
    return t;
}

class Editor : public ::testing::TestWithParam<EditorCase> {};

TEST_P(Editor, ShowsThisAfterTheKeys) {
    const EditorCase& c = GetParam();
    if (c.preset) c.preset();
    Bench b;
    double t = b.taps(kMeasuring, c.path);
    t = press_all(b, t, c.keys);
    if (!c.serial.empty()) {
        b.board.schedule({uitest::at_seconds(t), "serial", c.serial});
        t += 0.05;
    }
    const auto s = b.look(t);
    b.run(t + 0.05);
    EXPECT_EQ(b.screen(s)[0], window(c.line1));
    EXPECT_EQ(b.screen(s)[1], window(c.line2));
}

const std::vector<Key> none;

INSTANTIATE_TEST_SUITE_P(
    Numbers, Editor,
    ::testing::Values(
        // Press and first repeat give 49, 50; the further repeats stay at 50.
        EditorCase{"contrast_stops_at_50", [] { lcd_kontrast = 48; }, general_editor(6), {{"A", 1.5}},
                   "  LCD-Kontrast  ", "       50"},
        EditorCase{"contrast_B_at_0_stays", [] { lcd_kontrast = 0; }, general_editor(6), {B}, "  LCD-Kontrast  ",
                   "        0"},
        EditorCase{"gate_time_steps_up", nullptr, f1_editor(0), {A, A}, "  F1 Messzeit  ", "     1002"},
        EditorCase{"gate_time_out_of_range_A_clamps", [] { F1_messzeit = 40000; }, f1_editor(0), {A},
                   "  F1 Messzeit  ", "    30000"},
        EditorCase{"gate_time_out_of_range_B_steps_one", [] { F1_messzeit = 40000; }, f1_editor(0), {B},
                   "  F1 Messzeit  ", "    39999"},
        EditorCase{"gate_time_shown_unchanged_at_entry", [] { F1_messzeit = 40000; }, f1_editor(0), none,
                   "  F1 Messzeit  ", "    40000"},
        EditorCase{"rpm_divisor_at_1_B_stays", nullptr, f1_editor_without_factor(6), {B}, " F1 UPM-Divisor",
                   "        1"},
        // Beyond the signed range: the largest value, from where A clamps.
        EditorCase{"gate_time_beyond_the_signed_range", [] { F1_messzeit = 0x80000000u; }, f1_editor(0), none,
                   "  F1 Messzeit  ", "    2147483647"},
        EditorCase{"gate_time_beyond_the_signed_range_A_clamps", [] { F1_messzeit = 0x80000000u; }, f1_editor(0),
                   {A}, "  F1 Messzeit  ", "    30000"},
        // A width the display lays out as 16 columns places the window as 16 does.
        EditorCase{"width_18_places_the_window_as_16", [] { lcd_breite = 18; }, f1_editor(0), none,
                   "  F1 Messzeit  ", "     1000"},
        EditorCase{"timeout", nullptr, f1_editor(1), {B}, "  F1 Timeout  ", "     1499"},
        // A six-digit value that A clamps leaves none of its digits behind.
        EditorCase{"factor_beyond_five_digits", [] { F1_vorteiler_aktiv = 1; F1_faktor = 123456; }, f1_editor(5),
                   {B, A}, "   F1 Faktor  ", "    99999"},
        EditorCase{"rpm_divisor", nullptr, f1_editor_without_factor(6), {A}, " F1 UPM-Divisor", "        2"},
        EditorCase{"digits_5_B_is_automatic", [] { F1_stellen = 5; }, f1_editor(2), {B}, "  F1 Stellen  ",
                   "  automatisch"},
        EditorCase{"digits_automatic_A_is_5", [] { F1_stellen = 0; }, f1_editor(2), {A}, "  F1 Stellen  ",
                   "       5"},
        EditorCase{"digits_15_A_stays", [] { F1_stellen = 15; }, f1_editor(2), {A}, "  F1 Stellen  ",
                   "      15"},
        EditorCase{"digits_ignore_repeats", nullptr, f1_editor(2), {{"A", 1.5}}, "  F1 Stellen  ", "      13"},
        EditorCase{"internal_trim_16_characters", [] { Fintern_offset = -5000000; }, general_editor(3), none,
                   " manu. Abgleich ", " intern:-5000000"},
        EditorCase{"internal_trim_at_lower_limit_B_stays", [] { Fintern_offset = -5000000; }, general_editor(3),
                   {B}, " manu. Abgleich ", " intern:-5000000"},
        // One character shorter: the line is written in full, no digit stays.
        EditorCase{"internal_trim_shorter_text", [] { Fintern_offset = -1000000; }, general_editor(3), {A},
                   " manu. Abgleich ", " intern:-999999"},
        EditorCase{"external_trim", nullptr, general_editor(4), {B, B}, " manu. Abgleich ", " extern:     -2"},
        EditorCase{"led_time", nullptr, general_editor(1), {A}, "  LED EIN-Zeit  ", "       51"},
        // A value set over the serial line while the editor is open is shown at once.
        EditorCase{"gate_time_set_over_the_serial_line", nullptr, f1_editor(0), {A}, "  F1 Messzeit  ",
                   "     2000", ".2000A"},
        EditorCase{"digits_set_over_the_serial_line", nullptr, f1_editor(2), {A}, "  F1 Stellen  ",
                   "  automatisch", ".0E"},
        EditorCase{"internal_trim_changed_over_the_serial_line", nullptr, general_editor(3), {A},
                   " manu. Abgleich ", " intern:     26", ".25O"},
        EditorCase{"contrast_set_over_the_serial_line", nullptr, general_editor(6), {A}, "  LCD-Kontrast  ",
                   "       40", ".40K"}),
    [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Choices, Editor,
    ::testing::Values(
        EditorCase{"baud_rate_at_top_A_stays", [] { baudraten_index = 6; }, general_editor(2), {A},
                   " ser. Baudrate ", "     256k0"},
        EditorCase{"baud_rate_at_bottom_B_stays", [] { baudraten_index = 0; }, general_editor(2), {B},
                   " ser. Baudrate ", "     9600 "},
        EditorCase{"baud_rate_damaged_shows_the_rate_in_use", [] { baudraten_index = 9; }, general_editor(2), none,
                   " ser. Baudrate ", "     115k2"},
        EditorCase{"serial_output_steps_up", nullptr, general_editor(0), {A}, "ser. Ausgabewert", "  F1 Periode  "},
        EditorCase{"serial_output_stops_at_the_top", nullptr, general_editor(0), {A, A, A, A}, "ser. Ausgabewert",
                   "  F1 Drehzahl  "},
        EditorCase{"serial_output_stops_at_none", nullptr, general_editor(0), {B, B}, "ser. Ausgabewert",
                   "  keine Ausgabe"},
        EditorCase{"serial_output_damaged_shows_none", [] { ser_ausgabe_kanal = 7; }, general_editor(0), none,
                   "ser. Ausgabewert", "  keine Ausgabe"},
        EditorCase{"serial_output_4_from_the_serial_line_shows_none", [] { ser_ausgabe_kanal = 4; },
                   general_editor(0), none, "ser. Ausgabewert", "  keine Ausgabe"},
        EditorCase{"serial_output_repeats_change_nothing", nullptr, general_editor(0), {{"A", 1.2}},
                   "ser. Ausgabewert", "  F1 Periode  "},
        EditorCase{"display_format", nullptr, general_editor(7), {A, A, A}, " Anzeigeformat  ", " 1,23456789E+0"},
        EditorCase{"frequency_display", nullptr, general_editor(8), {A}, " Frequenzanzeige ", "     nur MHz"},
        EditorCase{"frequency_display_B_toggles_too", nullptr, general_editor(8), {B, B}, " Frequenzanzeige ",
                   "     normal "},
        EditorCase{"prescaler", nullptr, f1_editor(4), {A}, "  F1 Vorteiler  ", "     aktiv"},
        EditorCase{"prescaler_switching", nullptr, f1_editor(3), {B}, "F1 +/- Vorteiler", " weiter messen  "},
        EditorCase{"regression_stored_2_shows_on", [] { F1_reg_modus = 2; }, f1_editor_without_factor(7), none,
                   "lin. Regression", "     aktiv"},
        EditorCase{"regression_off", nullptr, f1_editor_without_factor(7), {A}, "lin. Regression", "      aus "},
        EditorCase{"width_16", nullptr, general_editor(5), none, "   LCD-Breite", "   16 Zeichen"},
        EditorCase{"width_damaged_shows_the_16_columns_in_use", [] { lcd_breite = 25; }, general_editor(5), none,
                   "   LCD-Breite", "   16 Zeichen"},
        // Set over the serial line: shown at once; a choice not yet confirmed is dropped.
        EditorCase{"serial_output_set_over_the_serial_line", nullptr, general_editor(0), {A}, "ser. Ausgabewert",
                   "  F1 Drehzahl  ", ".3R"},
        EditorCase{"prescaler_set_over_the_serial_line", nullptr, f1_editor(4), {A}, "  F1 Vorteiler  ",
                   "      aus ", ".0G"}),
    [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

int shown_number(const sim::Hd44780::Screen& s) { return std::stoi(s[1]); }
// The number on line 2, after the label of a trim editor (" intern:").
int shown_value(const sim::Hd44780::Screen& s) {
    const auto colon = s[1].find(':');
    return std::stoi(colon == std::string::npos ? s[1] : s[1].substr(colon + 1));
}

// The step of a held key grows after 17 and 37 repeats (700 ms after the
// press, then every 100 ms), and a new press starts again at 1.
TEST(EditorAcceleration, LedTimeHeldFiveSecondsFromOne) {
    led_ein_zeit = 1;
    Bench b;
    const double t0 = b.taps(kMeasuring, general_editor(1));
    b.press(t0, "A", 5.0);
    // Between two repeats: repeat r arrives 0.75..0.76 s + (r-1) x 0.1 s after the press.
    const std::vector<std::pair<int, int>> after_repeats = {{0, 2}, {17, 19}, {18, 29}, {37, 219}, {38, 319}, {43, 819}};
    std::vector<std::size_t> looks;
    for (const auto& [r, v] : after_repeats) {
        (void)v;
        looks.push_back(b.look(r == 0 ? t0 + 0.3 : t0 + 0.78 + 0.1 * (r - 1)));
    }
    const auto released = b.look(t0 + 5.5);
    b.press(t0 + 5.6, "A", 1.0);  // a new hold: press and 3 repeats of 1
    const auto again = b.look(t0 + 6.8);
    b.run(t0 + 6.9);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        EXPECT_EQ(shown_number(b.screen(looks[i])), after_repeats[i].second)
            << "after " << after_repeats[i].first << " repeats";
    }
    EXPECT_EQ(shown_number(b.screen(released)), 819);
    EXPECT_EQ(shown_number(b.screen(again)), 819 + 1 + 3);
}

TEST(EditorAcceleration, LedTimeHeldNeverPassesItsLimit) {
    led_ein_zeit = 9990;
    Bench b;
    const double t0 = b.taps(kMeasuring, general_editor(1));
    b.press(t0, "A", 4.0);
    const auto s = b.look(t0 + 4.3);
    b.run(t0 + 4.4);
    EXPECT_EQ(shown_number(b.screen(s)), 10000);
}

// Every editor with a growing step, held long enough to reach its last step:
// the steps between the values it shows, in runs of equal steps.
struct Steps {
    int step, count;
    bool operator==(const Steps& o) const { return step == o.step && count == o.count; }
};
void PrintTo(const Steps& s, std::ostream* os) { *os << s.count << " x " << s.step; }

struct HoldCase {
    const char* name;
    std::function<void()> preset;
    std::string path, title;
    double hold;
    std::vector<Steps> steps;  // the last run goes on to the end of the hold
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class EditorHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(EditorHold, StepGrowsWithTheRepeats) {
    const HoldCase& c = GetParam();
    if (c.preset) c.preset();
    Bench b;
    const double t0 = b.taps(kMeasuring, c.path);
    std::vector<int> shown;
    b.lcd->on_screen_change(
        [&](sim::Picos, const sim::Hd44780::Screen& s) {
            if (s[0] == window(c.title)) shown.push_back(shown_value(s));
        },
        sim::kPsPerMs);
    b.press(t0, "A", c.hold);
    b.run(t0 + c.hold + 0.1);
    std::vector<Steps> runs;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const int step = shown[i] - shown[i - 1];
        if (step == 0) continue;  // the screen of the editor before, with the same title
        if (runs.empty() || runs.back().step != step) runs.push_back({step, 0});
        ++runs.back().count;
    }
    ASSERT_EQ(runs.size(), c.steps.size()) << ::testing::PrintToString(runs);
    EXPECT_GE(runs.back().count, c.steps.back().count);
    runs.back().count = c.steps.back().count;
    EXPECT_EQ(runs, c.steps);
}

// The press and the first 17 repeats step by 1.
INSTANTIATE_TEST_SUITE_P(
    Editors, EditorHold,
    ::testing::Values(
        // One more level: 5 from the 18th repeat.
        HoldCase{"contrast", [] { lcd_kontrast = 0; }, general_editor(6), "  LCD-Kontrast  ", 2.9, {{1, 18}, {5, 3}}},
        // 10 from the 18th repeat, 100 from the 38th.
        HoldCase{"gate_time", nullptr, f1_editor(0), "  F1 Messzeit  ", 4.8, {{1, 18}, {10, 20}, {100, 2}}},
        HoldCase{"timeout", nullptr, f1_editor(1), "  F1 Timeout  ", 4.8, {{1, 18}, {10, 20}, {100, 2}}},
        HoldCase{"factor", [] { F1_vorteiler_aktiv = 1; }, f1_editor(5), "   F1 Faktor  ", 4.8,
                 {{1, 18}, {10, 20}, {100, 2}}},
        HoldCase{"rpm_divisor", nullptr, f1_editor_without_factor(6), " F1 UPM-Divisor", 4.8,
                 {{1, 18}, {10, 20}, {100, 2}}},
        // And 300 from the 58th.
        HoldCase{"internal_trim", nullptr, general_editor(3), " manu. Abgleich ", 7.0,
                 {{1, 18}, {10, 20}, {100, 20}, {300, 2}}},
        HoldCase{"external_trim", nullptr, general_editor(4), " manu. Abgleich ", 7.0,
                 {{1, 18}, {10, 20}, {100, 20}, {300, 2}}}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// The LED pulse of each result follows the value being edited; C restores it.
TEST(EditorEffect, LedPulseFollowsTheEditAndCancelRestoresIt) {
    Bench b;
    const sim::Led& led = *b.board.find_device<sim::Led>();
    double t = b.taps(kMeasuring, general_editor(1) + "AAA");
    const double editing = t;
    t += 2.2;
    t = b.taps(t, "C");
    const double cancelled = t;
    b.run(t + 2.2);
    int during = 0, after = 0;
    for (const sim::Led::Pulse& p : led.pulses()) {
        const double at = uitest::seconds(p.start), length = uitest::seconds(p.length);
        if (at > editing && at < editing + 2.2) {
            EXPECT_NEAR(length, 0.053, 0.0015);
            ++during;
        }
        if (at > cancelled) {
            EXPECT_NEAR(length, 0.050, 0.0015);
            ++after;
        }
    }
    EXPECT_GE(during, 2);
    EXPECT_GE(after, 2);
}

// The gate time in effect follows the editor; C returns to the entry value.
TEST(EditorEffect, GateTimeFollowsTheEditAndCancelRestoresIt) {
    Bench b;
    double t = b.taps(kMeasuring, f1_editor(0) + "AAA");  // 1003 ms
    const double editing = t + 1.1;                         // the gate under way has ended
    t += 4.5;
    t = b.taps(t, "C");
    const double cancelled = t + 1.1;
    b.run(t + 4.5);
    auto spacing = [&](double from, double to) {
        const auto l = b.lines_between(from, to);
        EXPECT_GE(l.size(), 3u);
        return l.size() < 2 ? 0.0 : (l.back().at - l.front().at) / static_cast<double>(l.size() - 1);
    };
    EXPECT_NEAR(spacing(editing, editing + 3.4), 1.003, 0.0005);
    EXPECT_NEAR(spacing(cancelled, cancelled + 3.4), 1.000, 0.0005);
}

// The contrast PWM follows the edit at once; C returns to the entry duty.
TEST(EditorEffect, ContrastFollowsTheEditAndCancelRestoresIt) {
    Bench b;
    double t = b.taps(kMeasuring, general_editor(6) + "AA");
    uint32_t editing = 0, cancelled = 0;
    b.at_time(t, [&] { editing = sim::lcd_contrast(b.board.chip()).compare; });
    t = b.taps(t, "C");
    b.at_time(t, [&] { cancelled = sim::lcd_contrast(b.board.chip()).compare; });
    b.run(t + 0.05);
    EXPECT_EQ(editing, 22u);
    EXPECT_EQ(cancelled, 20u);
}

// A trim edit reaches the results at once when its reference is the one in
// use, and only then; C returns to the entry offset (0).
struct TrimCase {
    const char* name;
    bool external_reference;
    std::string path;
    bool follows;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimEditor : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimEditor, ResultsFollowTheTrimOfTheReferenceInUse) {
    const TrimCase& c = GetParam();
    sim::BoardOptions o;
    o.measurement.external_reference = c.external_reference;
    Bench b(o);
    double t = b.taps(kMeasuring, c.path);
    b.press(t, "A", 6.0);  // about 1800: 1.8e-9 of the result, 0.018 Hz at 10 MHz
    t += 6.1;
    const auto edited = b.look(t);
    const double editing = t + 1.05;  // the gate under way has ended
    t += 3.2;
    t = b.taps(t, "C");
    const double cancelled = t + 1.05;
    b.run(t + 3.2);
    const int v = shown_value(b.screen(edited));
    ASSERT_GT(v, 1000) << b.screen(edited)[1];
    const double expected = c.follows ? 10e6 * (1.0 + v * 1e-12) : 10e6;
    // The line shows 1e-4 Hz.
    auto check = [&](double from, const char* when, double f) {
        const auto l = b.lines_between(from, from + 2.1);
        EXPECT_GE(l.size(), 2u) << when;
        for (const auto& line : l) EXPECT_NEAR(std::stod(line.text) * 1e6, f, 0.6e-4) << when << ": " << line.text;
    };
    check(editing, "while editing", expected);
    check(cancelled, "after C", 10e6);
}

INSTANTIATE_TEST_SUITE_P(
    References, TrimEditor,
    ::testing::Values(TrimCase{"internal_trim_with_the_internal_reference", false, general_editor(3), true},
                      TrimCase{"external_trim_with_the_external_reference", true, general_editor(4), true},
                      TrimCase{"internal_trim_with_the_external_reference", true, general_editor(3), false},
                      TrimCase{"external_trim_with_the_internal_reference", false, general_editor(4), false}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// Every step of the baud-rate editor reprograms the UART; C returns to the
// rate of the entry value, and an end of the list leaves the rate alone.
struct BaudCase {
    const char* name;
    uint8_t index;
    std::string keys;
    double editing, after;  // the UART's rate while editing and after C
};

void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.name; }

class BaudEditor : public ::testing::TestWithParam<BaudCase> {};

TEST_P(BaudEditor, UartRunsAtTheShownRateAndCancelRestoresIt) {
    const BaudCase& c = GetParam();
    baudraten_index = c.index;
    Bench b;
    double t = b.taps(kMeasuring, general_editor(2) + c.keys);
    double editing = 0, after = 0;
    b.at_time(t, [&] { editing = b.board.chip().uart().baud(); });
    t = b.taps(t, "C");
    b.at_time(t, [&] { after = b.board.chip().uart().baud(); });
    b.run(t + 0.05);
    EXPECT_NEAR(editing, c.editing, c.editing * 0.002);
    EXPECT_NEAR(after, c.after, c.after * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Rates, BaudEditor,
                         ::testing::Values(BaudCase{"down_one", 4, "B", 57600, 115200},
                                           BaudCase{"up_two", 4, "AA", 256000, 115200},
                                           BaudCase{"top_stays", 6, "A", 256000, 256000},
                                           BaudCase{"bottom_stays", 0, "B", 9600, 9600},
                                           BaudCase{"damaged_index_from_the_rate_in_use", 9, "B", 57600, 115200}),
                         [](const ::testing::TestParamInfo<BaudCase>& info) { return std::string(info.param.name); });

// The serial output follows its editor at once: no result lines while
// "keine Ausgabe" is shown, and they come back with C.
TEST(EditorEffect, SerialOutputStopsWhileNoneIsChosenAndCancelBringsItBack) {
    Bench b;
    double t = b.taps(kMeasuring, general_editor(0) + "B");
    const double none_from = t;
    t += 3.0;
    t = b.taps(t, "C");
    const double back = t;
    b.run(t + 2.5);
    EXPECT_TRUE(b.lines_between(none_from, none_from + 3.0).empty());
    EXPECT_GE(b.lines_between(back, back + 2.5).size(), 2u);
}

// On a 20-column module the width editor moves its own screen two columns
// to the right as soon as it switches to 20; C goes back to 16.
TEST(WidthEditor, SwitchingTo20MovesTheScreenAndCancelReturns) {
    sim::BoardOptions o;
    o.lcd_columns = 20;
    Bench b(o);
    double t = b.taps(kMeasuring, general_editor(5));
    const auto at16 = b.look(t);
    t = b.taps(t, "A");
    const auto at20 = b.look(t);
    t = b.taps(t, "B");
    const auto back16 = b.look(t);
    t = b.taps(t, "AC");
    const auto cancelled = b.look(t + 1.2);
    b.run(t + 1.3);
    EXPECT_EQ(b.screen(at16)[0], "   LCD-Breite       ");
    EXPECT_EQ(b.screen(at16)[1], "   16 Zeichen       ");
    EXPECT_EQ(b.screen(at20)[0], "     LCD-Breite     ");
    EXPECT_EQ(b.screen(at20)[1], "     20 Zeichen     ");
    EXPECT_EQ(b.screen(back16), b.screen(at16));
    // The results laid out for 16 columns again: the last four stay blank.
    EXPECT_EQ(b.screen(cancelled)[0].substr(0, 2), "F ");
    EXPECT_EQ(b.screen(cancelled)[0].substr(16), "    ");
}

TEST(WidthEditor, ConfirmedAt20TheResultsUseTheFullWidth) {
    sim::BoardOptions o;
    o.lcd_columns = 20;
    Bench b(o);
    double t = b.taps(kMeasuring, general_editor(5) + "A");
    b.press(t, "D", 1.0);
    const auto s = b.look(t + 2.5);
    b.run(t + 2.6);
    EXPECT_EQ(b.screen(s)[0].substr(0, 2), "F ");
    EXPECT_NE(b.screen(s)[0].substr(16), "    ") << b.screen(s)[0];
}

}  // namespace

namespace {

// The key timing as the operator meets it, in the LED time editor (50 at
// entry): every accepted A is one step up.
struct KeyFeelCase {
    const char* name;
    double bounce_ms;
    std::vector<Key> keys;
    std::string line1;  // title after the keys
    int value;          // shown on line 2; -1 = not an editor screen
};

void PrintTo(const KeyFeelCase& c, std::ostream* os) { *os << c.name; }

class KeyFeel : public ::testing::TestWithParam<KeyFeelCase> {};

TEST_P(KeyFeel, InTheLedTimeEditor) {
    const KeyFeelCase& c = GetParam();
    sim::BoardOptions o;
    o.key_bounce = static_cast<sim::Picos>(c.bounce_ms * 1e9);
    Bench b(o);
    double t = b.taps(kMeasuring, general_editor(1));
    t = press_all(b, t, c.keys);
    const auto s = b.look(t + 0.1);
    b.run(t + 0.15);
    EXPECT_EQ(b.screen(s)[0], window(c.line1)) << b.screen(s)[1];
    if (c.value >= 0) {
        EXPECT_EQ(shown_number(b.screen(s)), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFeel,
    ::testing::Values(
        KeyFeelCase{"tap_is_one_step", 0, {A}, "  LED EIN-Zeit  ", 51},
        // Shorter than the 50 ms acceptance: nothing.
        KeyFeelCase{"touch_of_40_ms_gives_nothing", 0, {{"A", 0.04}}, "  LED EIN-Zeit  ", 50},
        KeyFeelCase{"bouncing_contacts_give_one_step_per_press", 20, {A, A, A}, "  LED EIN-Zeit  ", 53},
        // Press, then repeats 700, 800 and 900 ms after it was accepted.
        KeyFeelCase{"held_A_one_second_repeats_three_times", 0, {{"A", 1.0}}, "  LED EIN-Zeit  ", 54},
        KeyFeelCase{"held_B_one_second_repeats_three_times", 0, {{"B", 1.0}}, "  LED EIN-Zeit  ", 46},
        // Adding D to a held A is no key and ends the repeat.
        KeyFeelCase{"A_then_A_plus_D_stops_the_repeat", 0, {{"A", 0.8}, {"A+D", 1.0}}, "  LED EIN-Zeit  ", 52},
        // A short D moves on to the next editor only when it is released.
        KeyFeelCase{"D_moves_on_at_release", 0, {{"D", 0.6}}, " ser. Baudrate ", -1},
        // A long D stores and leaves at once.
        KeyFeelCase{"D_held_long_leaves_the_menu", 0, {{"D", 1.5}}, "F 10.0000000000 ", -1},
        // A and B together read as C: cancel.
        KeyFeelCase{"A_plus_B_cancels", 0, {A, {"A+B", 0.2}}, "F 10.0000000000 ", -1}),
    [](const ::testing::TestParamInfo<KeyFeelCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A pressed 20 ms after D was let go, before the release was accepted: the
// release still counts as D, and that A is dropped.
TEST(KeyFeelOverlap, APressedWhileTheReleaseOfDIsPendingIsDropped) {
    Bench b;
    double t = b.taps(kMeasuring, general_editor(1));
    b.press(t, "D", 0.3);
    b.press(t + 0.32, "A", 0.2);
    const auto s = b.look(t + 0.8);
    b.run(t + 0.85);
    EXPECT_EQ(b.screen(s)[0], window(" ser. Baudrate "));
    EXPECT_EQ(b.screen(s)[1], window("     115k2"));
}

}  // namespace
