// The display with the whole firmware on the virtual board: the start screen,
// a display whose busy flag never clears, no display at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/devices/hd44780.h"

namespace {

using sim::Hd44780;
using sim::Picos;

Picos seconds(double s) { return static_cast<Picos>(s * 1e12); }

struct StartCase {
    unsigned columns;
    const char* line1;
    const char* line2;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.columns << "_columns"; }

class StartScreenTest : public ::testing::TestWithParam<StartCase> {};

// From the display set-up until the hold ends (2 s after the timer start) the
// start screen is all there is on the display.
TEST_P(StartScreenTest, StartScreenIsTheOnlyScreenUntilTheHoldEnds) {
    sim::BoardOptions o;
    o.lcd_columns = GetParam().columns;
    sim::Board board(o);
    lcd_breite = static_cast<uint8_t>(GetParam().columns);  // as restored from the EEPROM
    Hd44780* lcd = board.find_device<Hd44780>();
    std::vector<std::pair<Picos, Hd44780::Screen>> screens;
    lcd->on_screen_change([&](Picos at, const Hd44780::Screen& s) { screens.emplace_back(at, s); },
                          1 * sim::kPsPerMs);
    board.run(sim::linked_firmware(), seconds(2.1));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_LT(screens[0].first, seconds(0.3)) << "shown right after the display set-up";
    EXPECT_EQ(screens[0].second[0], GetParam().line1);
    EXPECT_EQ(screens[0].second[1], GetParam().line2);
    EXPECT_EQ(lcd->screen()[0], GetParam().line1);
    EXPECT_EQ(lcd->writes_while_busy(), 0u);
    EXPECT_EQ(lcd->timing_violations(), 0u) << lcd->first_violation();
}

INSTANTIATE_TEST_SUITE_P(Widths, StartScreenTest,
                         ::testing::Values(StartCase{16, "Zorv Varnik-TQ40", "V1.2  2023-11-08"},
                                           StartCase{20, "  Zorv Varnik-TQ40  ", "  V1.2  2023-11-08  "}));

// A controller that never reports ready slows each byte down to the poll's
// bound, but the instrument still starts and runs.
TEST(BrokenDisplay, StuckBusyFlagDoesNotFreezeTheStartUp) {
    sim::Board board;
    board.find_device<Hd44780>()->set_busy_stuck(true);
    // About 9 ms per byte (600 polls of seven 1.5 us waits): the display set-up
    // and the first redraw take a few seconds, the start screen hold 2 s.
    board.run(sim::linked_firmware(), seconds(6.0));
    EXPECT_EQ(ausgabe_sperre, 0) << "the start-up reached the main loop";
    EXPECT_EQ(lcd_busy, 0);
}

TEST(NoDisplay, StartUpRunsAsFastWithTheBusOpen) {
    sim::BoardOptions o;
    o.lcd_fitted = false;
    sim::Board board(o);
    ASSERT_EQ(board.find_device<Hd44780>(), nullptr);
    board.run(sim::linked_firmware(), seconds(2.3));
    EXPECT_EQ(ausgabe_sperre, 0);
}

}  // namespace
