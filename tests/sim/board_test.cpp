// The board: timed actions, running a firmware entry point, time formatting.
#include <sstream>
#include <stdexcept>

#include "hw/hw.h"
#include "sim/board/board.h"
#include "sim/devices/turbo_jumper.h"
#include "sim/rp2040/pins.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

TEST(BoardTest, TimedActionsHappenAtTheirTime) {
    sim::Board board;
    std::ostringstream out;
    board.set_output(&out);
    board.schedule({1 * kPsPerMs, "pin", "20=1"});
    board.schedule({2 * kPsPerMs, "mark", "two"});
    board.schedule({3 * kPsPerMs, "pin", "20=z"});
    sim::Chip& chip = board.chip();
    chip.idle_until(1 * kPsPerMs - 1);
    EXPECT_FALSE(chip.pins().level(20));  // the pad's pull-down
    chip.idle_until(1 * kPsPerMs);
    EXPECT_TRUE(chip.pins().level(20));
    chip.idle_until(3 * kPsPerMs);
    EXPECT_FALSE(chip.pins().level(20));
    EXPECT_EQ(out.str(), "T=0.002000 MARK two\n");
}

TEST(BoardTest, UnknownKindsAndBadArgumentsAreRejected) {
    sim::Board board;
    try {
        board.schedule({0, "press", "A"});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("unknown action kind 'press'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("pin"), std::string::npos) << e.what();
    }
    EXPECT_THROW(board.schedule({0, "pin", "30=1"}), std::invalid_argument);
    EXPECT_THROW(board.schedule({0, "pin", "4=2"}), std::invalid_argument);
    EXPECT_THROW(board.schedule({0, "pin", "x=1"}), std::invalid_argument);
}

int polls = 0;
int poll_forever() {
    hw::unreset_and_wait(hw::resets::TIMER);
    for (;;) {
        hw::read(hw::timer::TIMERAWL);
        ++polls;
    }
}
int return_at_once() { return 0; }
int touch_unmodelled() { return static_cast<int>(hw::read(0x40070000)); }

TEST(BoardTest, RunEndsTheNeverReturningFirmwareAtTheRunTime) {
    sim::Board board;
    board.run(sim::Firmware{&poll_forever, {}}, 2 * kPsPerMs);
    EXPECT_GE(board.chip().now(), 2 * kPsPerMs);
    EXPECT_GT(polls, 3000);
}

TEST(BoardTest, FirmwareReturningOrFaultingIsAnError) {
    sim::Board board;
    EXPECT_THROW(board.run(sim::Firmware{&return_at_once, {}}, kPsPerMs), sim::SimError);
    sim::Board other;
    EXPECT_THROW(other.run(sim::Firmware{&touch_unmodelled, {}}, kPsPerMs), sim::UnmodelledAccess);
}

TEST(BoardTest, TurboOptionFitsTheJumper) {
    sim::BoardOptions opts;
    opts.turbo_jumper = true;
    sim::Board with(opts);
    EXPECT_NE(with.find_device<sim::TurboJumper>(), nullptr);
    sim::Board without;
    EXPECT_EQ(without.find_device<sim::TurboJumper>(), nullptr);
}

struct SecondsCase {
    const char* text;
    bool ok;
    Picos ps;
};

class SecondsTest : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsTest, ParseAndFormat) {
    const SecondsCase& c = GetParam();
    Picos ps = 0;
    EXPECT_EQ(sim::parse_seconds(c.text, ps), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(ps, c.ps) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SecondsTest,
                         ::testing::Values(SecondsCase{"3", true, 3 * kPsPerS}, SecondsCase{"0.5", true, kPsPerS / 2},
                                           SecondsCase{"1e-3", true, kPsPerMs}, SecondsCase{"-1", false, 0},
                                           SecondsCase{"", false, 0}, SecondsCase{"2s", false, 0}));

TEST(BoardTest, SecondsAreFormattedWithMicrosecondDigits) {
    EXPECT_EQ(sim::format_seconds(0), "0.000000");
    EXPECT_EQ(sim::format_seconds(12 * kPsPerS + 345678 * kPsPerUs + 999), "12.345678");
}

}  // namespace
}  // namespace simtest
