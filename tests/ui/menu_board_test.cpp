// The settings menu on the virtual board, operated through the keys and
// watched on the display and the serial line.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "tests/ui/ui_bench.h"

namespace {

using uitest::Bench;
using uitest::kMeasuring;
using uitest::kStep;
using uitest::window;

// Line 1 of display function 0: a frequency ("F 10.0000000000 ") or, before
// the first result, its title.
bool is_measurement_display(const sim::Hd44780::Screen& s) {
    const bool result = s[0].size() > 2 && s[0].rfind("F ", 0) == 0 && std::isdigit(static_cast<unsigned char>(s[0][2]));
    return result || s[0] == window("   Signal F?    ");
}

TEST(MenuWalk, OpensOnInputF1AndRemembersTheEditorAfterCancel) {
    Bench b;
    double t = kMeasuring;
    const auto before = b.look(t - 0.05);
    t = b.taps(t, "D");
    const auto main_menu = b.look(t);
    t = b.taps(t, "D");
    const auto gate = b.look(t);
    t = b.taps(t, "D");
    const auto timeout = b.look(t);
    // Results go on being measured, but none reaches the display.
    const auto timeout_later = b.look(t + 1.5);
    t += 1.5;
    t = b.taps(t, "C");
    const auto closed = b.look(t);
    const auto redrawn = b.look(t + 1.2);
    t = b.taps(t + 1.2, "DD");
    const auto again = b.look(t);
    b.run(t + 0.1);

    EXPECT_TRUE(is_measurement_display(b.screen(before))) << b.screen(before)[0];
    EXPECT_EQ(b.screen(main_menu)[0], window(" Einstellungen  "));
    EXPECT_EQ(b.screen(main_menu)[1], window("   Eingang F1   "));
    EXPECT_EQ(b.screen(gate)[0], window("  F1 Messzeit  "));
    EXPECT_EQ(b.screen(gate)[1], window("     1000"));
    EXPECT_EQ(b.screen(timeout)[0], window("  F1 Timeout  "));
    EXPECT_EQ(b.screen(timeout)[1], window("     1500"));
    EXPECT_EQ(b.screen(timeout_later), b.screen(timeout));
    EXPECT_TRUE(is_measurement_display(b.screen(closed))) << b.screen(closed)[0];
    EXPECT_EQ(b.screen(redrawn)[0].substr(0, 2), "F ") << "no result drawn after the menu closed";
    EXPECT_EQ(b.screen(again)[0], window("  F1 Timeout  "));
}

// Each level keeps its place between visits: the main menu's group and each
// group's editor, whether left with C or a long D.
struct RememberCase {
    const char* name;
    std::string first;  // taps of the first visit, from the measurement display; the last one leaves
    bool long_d;        // the first visit is left with a long D instead
    std::string again;  // taps of the next visit
    std::string line1, line2;
};

void PrintTo(const RememberCase& c, std::ostream* os) { *os << c.name; }

class Remembers : public ::testing::TestWithParam<RememberCase> {};

TEST_P(Remembers, TheNextVisitStartsWhereTheLastEnded) {
    const RememberCase& c = GetParam();
    Bench b;
    double t = b.taps(kMeasuring, c.first);
    if (c.long_d) {
        b.press(t, "D", 1.0);
        t += 1.0 + kStep;
    }
    const auto left = b.look(t);
    t = b.taps(t + 0.5, c.again);
    const auto s = b.look(t);
    b.run(t + 0.05);
    EXPECT_TRUE(is_measurement_display(b.screen(left))) << b.screen(left)[0];
    EXPECT_EQ(b.screen(s)[0], window(c.line1));
    EXPECT_EQ(b.screen(s)[1], window(c.line2));
}

INSTANTIATE_TEST_SUITE_P(
    Visits, Remembers,
    ::testing::Values(
        RememberCase{"main_menu_group_after_C", "DAC", false, "D", " Einstellungen  ", "   allgemein    "},
        RememberCase{"main_menu_group_after_C_in_a_group", "DADC", false, "D", " Einstellungen  ",
                     "   allgemein    "},
        RememberCase{"input_group_editor_after_C", "DDDC", false, "DD", "  F1 Timeout  ", "     1500"},
        RememberCase{"general_group_editor_after_C", "DADDC", false, "DD", "  LED EIN-Zeit  ", "       50"},
        RememberCase{"general_group_editor_after_long_D", "DADD", true, "DD", "  LED EIN-Zeit  ", "       50"}),
    [](const ::testing::TestParamInfo<RememberCase>& info) { return std::string(info.param.name); });

// Measurement and result lines carry on while the menu is open.
TEST(MenuWalk, ResultLinesContinueWhileTheMenuIsOpen) {
    Bench b;
    double t = b.taps(kMeasuring, "DDA");  // in the gate time editor, one step up
    const double opened = t;
    t += 3.0;
    t = b.taps(t, "C");
    b.run(t + 1.5);
    const auto during = b.lines_between(opened, opened + 3.0);
    EXPECT_GE(during.size(), 2u);
    EXPECT_LT(b.longest_silence(kMeasuring - 1.0, t + 1.5), 1.0 + 0.1) << "a gap of more than one gate";
    for (const auto& l : during) EXPECT_EQ(l.text, "10.0000000000 MHz");
}

// Key sequences in the main menu and the editor each leads to.
struct MainMenuCase {
    const char* name;
    std::string keys;          // short presses after opening the menu
    double hold_a;             // then A held this long (0 = not)
    std::string line1, line2;  // the screen after them
};

void PrintTo(const MainMenuCase& c, std::ostream* os) { *os << c.name; }

class MainMenu : public ::testing::TestWithParam<MainMenuCase> {};

TEST_P(MainMenu, KeysLeadToThisScreen) {
    const MainMenuCase& c = GetParam();
    Bench b;
    double t = b.taps(kMeasuring, "D" + c.keys);
    if (c.hold_a > 0) {
        b.press(t, "A", c.hold_a);
        t += c.hold_a + kStep;
    }
    const auto s = b.look(t);
    b.run(t + 0.05);
    EXPECT_EQ(b.screen(s)[0], window(c.line1));
    EXPECT_EQ(b.screen(s)[1], window(c.line2));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainMenu,
    ::testing::Values(
        MainMenuCase{"A_selects_general", "A", 0, " Einstellungen  ", "   allgemein    "},
        MainMenuCase{"A_twice_back_to_input", "AA", 0, " Einstellungen  ", "   Eingang F1   "},
        MainMenuCase{"B_from_input_wraps_to_general", "B", 0, " Einstellungen  ", "   allgemein    "},
        MainMenuCase{"B_twice_back_to_input", "BB", 0, " Einstellungen  ", "   Eingang F1   "},
        // A held 1.5 s: one step for the press, none for its repeats.
        MainMenuCase{"held_A_moves_once", "", 1.5, " Einstellungen  ", "   allgemein    "},
        MainMenuCase{"general_group_starts_at_serial_output", "AD", 0, "ser. Ausgabewert", "  F1 Frequenz  "},
        // Prescaler off: its confirmation skips the factor.
        MainMenuCase{"prescaler_off_skips_the_factor", "DDDDDD", 0, " F1 UPM-Divisor", "        1"},
        // Switched on in its editor: the factor comes next.
        MainMenuCase{"prescaler_on_asks_for_the_factor", "DDDDDAD", 0, "   F1 Faktor  ", "        1"},
        MainMenuCase{"after_regression_the_ring_starts_again", "DDDDDDDD", 0, "  F1 Messzeit  ", "     1000"},
        MainMenuCase{"after_frequency_display_the_ring_starts_again", "ADDDDDDDDDD", 0, "ser. Ausgabewert",
                     "  F1 Frequenz  "}),
    [](const ::testing::TestParamInfo<MainMenuCase>& info) { return std::string(info.param.name); });

// C and a long press of D leave the whole menu from the main menu and from an editor.
struct LeaveCase {
    const char* name;
    std::string keys;
    bool long_d;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveMenu : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(LeaveMenu, BackToTheMeasurementDisplay) {
    const LeaveCase& c = GetParam();
    Bench b;
    double t = b.taps(kMeasuring, c.keys);
    if (c.long_d) {
        b.press(t, "D", 1.0);
        t += 1.0 + kStep;
    }
    const auto s = b.look(t);
    b.run(t + 0.05);
    EXPECT_TRUE(is_measurement_display(b.screen(s))) << b.screen(s)[0] << "|" << b.screen(s)[1];
}

INSTANTIATE_TEST_SUITE_P(Keys, LeaveMenu,
                         ::testing::Values(LeaveCase{"C_in_main_menu", "DC", false},
                                           LeaveCase{"long_D_in_main_menu", "D", true},
                                           LeaveCase{"C_in_an_editor", "DDC", false},
                                           LeaveCase{"long_D_in_an_editor", "DDDA", true},
                                           // Its title, " Frequenzanzeige ", is no measurement display.
                                           LeaveCase{"long_D_in_the_frequency_display_editor", "DADDDDDDDDD",
                                                     true}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// A long press of D stores the value on screen, leaves in one step, and the
// next visit opens that editor again with the new value in effect.
TEST(MenuWalk, LongPressStoresAndLeavesInOneStep) {
    Bench b;
    double t = b.taps(kMeasuring, "DDA");
    b.press(t, "D", 1.0);
    t += 1.0 + kStep;
    const auto left = b.look(t);
    t = b.taps(t + 0.5, "DD");
    const auto back = b.look(t);
    b.run(t + 0.05);
    EXPECT_TRUE(is_measurement_display(b.screen(left))) << b.screen(left)[0];
    EXPECT_EQ(b.screen(back)[0], window("  F1 Messzeit  "));
    EXPECT_EQ(b.screen(back)[1], window("     1001"));
}

}  // namespace
