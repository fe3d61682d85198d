// The keys at every gate time the serial line can set, down to 0 ms: a short
// A changes the display function, a short D opens the menu, a long D leaves
// it, each with the debounce and long-press times it has at a 1 s gate.
#include <gtest/gtest.h>

#include <string>

#include "core/parameter_set.h"
#include "tests/ui/ui_bench.h"

namespace {

using uitest::Bench;
using uitest::window;

constexpr double kGateSet = 2.3;   // the gate time arrives over the serial line
constexpr double kTapA = 3.0;      // short A: display function 0 -> 1
constexpr double kTapD = 3.5;      // short D: reported at its release, 3.6 s
constexpr double kLongD = 4.2;     // D held 1.2 s: the long press 0.75 s after it began
constexpr double kLongDHold = 1.2;

// Line 1 of display function 1: its title stays over the results.
const std::string kFrequenz = window("    Frequenz    ");

class ShortGateKeys : public ::testing::TestWithParam<int> {};

TEST_P(ShortGateKeys, ShortAShortDAndLongDKeepTheirTimes) {
    const int gate_ms = GetParam();
    Bench b;
    b.board.schedule({uitest::at_seconds(kGateSet), "serial", "." + std::to_string(gate_ms) + "A"});
    b.press(kTapA, "A");
    b.press(kTapD, "D");
    b.press(kLongD, "D", kLongDHold);

    // A is taken 50 to 60 ms after the press (the debounce and the phase of
    // the 10 ms samples); the new titles follow at once.
    const auto before_a = b.look(kTapA + 0.045);
    const auto after_a = b.look(kTapA + 0.075);
    uint8_t funktion_after_a = 0xFF;
    b.at_time(kTapA + 0.3, [&] { funktion_after_a = anzeige_funktion; });
    // D opens the menu 50 to 60 ms after its release, not before.
    const auto d_held = b.look(kTapD + 0.1 + 0.045);
    const auto menu = b.look(kTapD + 0.1 + 0.075);
    const auto menu_later = b.look(kLongD - 0.05);
    // The long press closes it 750 to 760 ms after D went down.
    const auto long_d_held = b.look(kLongD + 0.74);
    const auto left = b.look(kLongD + 0.78);
    // Its release gives no second D: the menu stays closed.
    const auto after_release = b.look(kLongD + kLongDHold + 0.3);
    uint32_t gate_in_force = 0;
    b.at_time(kTapA, [&] { gate_in_force = F1_messzeit; });
    b.run(kLongD + kLongDHold + 0.35);

    ASSERT_EQ(gate_in_force, static_cast<uint32_t>(gate_ms));
    EXPECT_NE(b.screen(before_a)[0], kFrequenz) << "A taken before its debounce time";
    EXPECT_EQ(b.screen(after_a)[0], kFrequenz) << "A not taken in time";
    EXPECT_EQ(funktion_after_a, 1);

    EXPECT_EQ(b.screen(d_held)[0], kFrequenz) << "the menu opened before D's release was taken";
    EXPECT_EQ(b.screen(menu)[0], window(" Einstellungen  "));
    EXPECT_EQ(b.screen(menu)[1], window("   Eingang F1   "));
    EXPECT_EQ(b.screen(menu_later), b.screen(menu));

    EXPECT_EQ(b.screen(long_d_held)[0], window(" Einstellungen  ")) << "the long press came early";
    EXPECT_EQ(b.screen(left)[0], kFrequenz) << "the long press did not leave the menu in time";
    EXPECT_EQ(b.screen(after_release)[0], kFrequenz);
    EXPECT_EQ(anzeige_funktion, 1);
}

INSTANTIATE_TEST_SUITE_P(Gates, ShortGateKeys, ::testing::Values(0, 1, 2, 3, 4, 5, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "gate_" + std::to_string(info.param) + "_ms";
                         });

}  // namespace
