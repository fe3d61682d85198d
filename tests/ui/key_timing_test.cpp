// Debounce, auto-repeat and the reader's handling of key D, fed with sampled
// line codes one 10 ms sample at a time; and the scan's sampling of the lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "display/char_display.h"
#include "sim/board/board.h"
#include "sim/rp2040/pins.h"
#include "ui/key_input.h"

namespace {

// Line codes: bit n = GPIO 6+n pulled low.
constexpr uint8_t kNone = 0, kA = 1, kB = 2, kAB = 3, kD = 4, kAD = 5;

struct Phase {
    uint8_t code;
    int samples;  // 10 ms each
};

struct Event {
    int ms;
    char key;
    bool operator==(const Event& o) const { return ms == o.ms && key == o.key; }
};

std::string text(const std::vector<Event>& v) {
    std::string s;
    for (const Event& e : v) s += std::string(1, e.key) + "@" + std::to_string(e.ms) + " ";
    return s;
}

struct TimingCase {
    const char* name;
    std::vector<Phase> phases;
    std::vector<Event> expected;  // the reader's codes and the time of the sample that produced them
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class KeyTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(KeyTiming, ReaderGivesTheseCodesAtTheseTimes) {
    const TimingCase& c = GetParam();
    std::vector<Event> got;
    int sample = 0;
    for (const Phase& p : c.phases) {
        for (int i = 0; i < p.samples; ++i, ++sample) {
            werte_tastenprobe_aus(p.code);
            // The main loop polls many times between two samples.
            for (int poll = 0; poll < 3; ++poll) {
                const uint8_t k = hole_taste();
                if (k != 0) got.push_back({sample * 10, static_cast<char>(k)});
            }
        }
    }
    EXPECT_EQ(text(got), text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTiming,
    ::testing::Values(
        // Accepted on the sixth equal sample (50 ms); repeats 700 ms after
        // that, then every 100 ms; releasing reports nothing.
        TimingCase{"A_held_one_second", {{kA, 105}, {kNone, 20}}, {{50, 'A'}, {750, 'a'}, {850, 'a'}, {950, 'a'}}},
        TimingCase{"B_held_one_second", {{kB, 105}, {kNone, 20}}, {{50, 'B'}, {750, 'b'}, {850, 'b'}, {950, 'b'}}},
        TimingCase{"C_never_repeats", {{kAB, 150}, {kNone, 20}}, {{50, 'C'}}},
        TimingCase{"D_short_reported_on_release", {{kD, 30}, {kNone, 20}}, {{350, 'D'}}},
        TimingCase{"D_just_short_of_long", {{kD, 74}, {kNone, 20}}, {{790, 'D'}}},
        TimingCase{"D_long_gives_one_X_and_no_D", {{kD, 200}, {kNone, 20}}, {{750, 'X'}}},
        // A arriving while a press of D waits for its release is dropped; the
        // release of D (accepted with A) still gives 'D'.
        TimingCase{"A_during_pending_D_is_dropped", {{kD, 30}, {kNone, 3}, {kA, 30}, {kNone, 20}}, {{380, 'D'}}},
        // A with D is no key, and ends the repeat of the held A.
        TimingCase{"A_plus_D_stops_the_repeat", {{kA, 80}, {kAD, 120}, {kNone, 20}}, {{50, 'A'}, {750, 'a'}}},
        // A tapped while D is held: D stays down all the while, so its one
        // 'D' comes at its release; the tap ends the long press.
        TimingCase{"A_tapped_during_D_gives_one_D_on_release", {{kD, 30}, {kAD, 10}, {kD, 20}, {kNone, 20}}, {{650, 'D'}}},
        TimingCase{"A_tapped_during_D_ends_its_long_press", {{kD, 30}, {kAD, 10}, {kD, 100}, {kNone, 20}}, {{1450, 'D'}}},
        TimingCase{"A_tapped_after_the_long_D_gives_nothing_more", {{kD, 100}, {kAD, 10}, {kD, 20}, {kNone, 20}}, {{750, 'X'}}},
        // D pressed while A is held: the press of D begins with A released.
        TimingCase{"D_pressed_during_A_counts_from_A_s_release", {{kA, 30}, {kAD, 10}, {kD, 30}, {kNone, 20}}, {{50, 'A'}, {750, 'D'}}},
        TimingCase{"bounce_of_40_ms_gives_nothing", {{kA, 4}, {kNone, 20}}, {}},
        TimingCase{"pattern_changing_every_sample_is_never_accepted",
                   {{kA, 1}, {kNone, 1}, {kA, 1}, {kNone, 1}, {kA, 1}, {kNone, 1}, {kA, 1}, {kNone, 1},
                    {kA, 1}, {kNone, 1}, {kA, 1}, {kNone, 1}, {kA, 1}, {kNone, 20}},
                   {}},
        TimingCase{"bounce_then_held_counts_from_the_last_change",
                   {{kA, 2}, {kNone, 2}, {kA, 2}, {kNone, 1}, {kA, 20}, {kNone, 20}}, {{120, 'A'}}},
        TimingCase{"invalid_codes_report_nothing", {{6, 100}, {7, 100}, {kNone, 20}}, {}},
        TimingCase{"new_press_restarts_the_repeat_delay",
                   {{kA, 60}, {kNone, 10}, {kA, 100}, {kNone, 20}}, {{50, 'A'}, {750, 'A'}, {1450, 'a'}, {1550, 'a'}, {1650, 'a'}}}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// A code the reader does not fetch in time is replaced by the next one.
TEST(KeyMailbox, HoldsOnlyTheNewestCode) {
    for (int i = 0; i < 6; ++i) werte_tastenprobe_aus(kA);  // 'A'
    for (int i = 0; i < 6; ++i) werte_tastenprobe_aus(kNone);
    for (int i = 0; i < 6; ++i) werte_tastenprobe_aus(kB);  // 'B' over the unread 'A'
    EXPECT_EQ(hole_taste(), 'B');
    EXPECT_EQ(hole_taste(), 0);
}

// The scan on the virtual chip: clocks up, lines pulled low from outside.
class KeyScan : public ::testing::Test {
protected:
    KeyScan() : chip(board.chip()) {
        chip.make_current();
        chip.set_run_end(60 * sim::kPsPerS);
        reset_io();
        init_clock();
        lcd_init();  // the display driver owns GPIO 6 to 9 as outputs, idle high
        lines = std::make_unique<sim::PinDriver>(chip.pins());
    }
    void press(uint8_t code) {
        for (unsigned n = 0; n < 3; ++n) {
            if (code & (1u << n)) lines->drive(6 + n, false, sim::Strength::Weak);
        }
    }
    sim::Board board;
    sim::Chip& chip;
    std::unique_ptr<sim::PinDriver> lines;
};

TEST_F(KeyScan, SamplesTheLinesOnEveryTenthCallAndGivesThemBack) {
    press(kAB);
    for (int i = 0; i < 9; ++i) dekodiere_tasten();
    EXPECT_EQ(akt_tasten, 0) << "sampled before the tenth call";
    dekodiere_tasten();
    EXPECT_EQ(akt_tasten, kAB);
    // Outputs again, still driving the idle-high data lines over the key pull.
    const uint32_t lines_6_to_8 = 0x7u << 6;
    for (unsigned n = 6; n <= 8; ++n) EXPECT_TRUE(chip.pins().chip_drives(n)) << "GPIO " << n;
    EXPECT_EQ(chip.pins().levels() & lines_6_to_8, lines_6_to_8);
}

TEST_F(KeyScan, ReadsEveryKeyCodeFromTheLines) {
    for (uint8_t code : {kNone, kA, kB, kAB, kD, kAD}) {
        lines->release_all();
        press(code);
        for (int i = 0; i < 10; ++i) dekodiere_tasten();
        EXPECT_EQ(akt_tasten, code);
    }
}

// Ticks at which the scan samples, with the display holding the bus on some:
// every tick counts, a sample due on a busy tick is taken at the first free
// one and the next stays on the 10 ms grid; one owed for more than half an
// interval moves the grid on, so that two samples are never close together.
struct BusyCase {
    const char* name;
    std::vector<std::pair<int, int>> busy;  // ticks [from, to] with lcd_busy set
    std::vector<int> samples;               // ticks 1 to 45 that sample
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class KeyScanBusy : public KeyScan, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(KeyScanBusy, SamplesOnTheseTicks) {
    const BusyCase& c = GetParam();
    press(kD);
    std::vector<int> samples;
    for (int tick = 1; tick <= 45; ++tick) {
        bool busy = false;
        for (const auto& [from, to] : c.busy) busy = busy || (tick >= from && tick <= to);
        lcd_busy = busy ? 1 : 0;
        akt_tasten = 0xFF;  // a sample overwrites it with the code of the lines
        dekodiere_tasten();
        if (akt_tasten != 0xFF) {
            EXPECT_FALSE(busy) << "sampled during a display transfer, tick " << tick;
            EXPECT_EQ(akt_tasten, kD);
            samples.push_back(tick);
        }
        EXPECT_TRUE(chip.pins().chip_drives(6)) << "the lines are left as inputs, tick " << tick;
    }
    EXPECT_EQ(samples, c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Display, KeyScanBusy,
    ::testing::Values(BusyCase{"bus_free", {}, {10, 20, 30, 40}},
                      BusyCase{"transfers_between_samples_change_nothing", {{2, 6}, {13, 18}}, {10, 20, 30, 40}},
                      BusyCase{"sample_on_a_transfer_comes_at_the_first_free_tick", {{9, 12}}, {13, 20, 30, 40}},
                      BusyCase{"owed_five_ticks_keeps_the_grid", {{10, 14}}, {15, 20, 30, 40}},
                      BusyCase{"owed_longer_moves_the_grid", {{10, 25}}, {26, 31, 41}}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

}  // namespace
