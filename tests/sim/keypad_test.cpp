// The keys on the display's data lines: the levels the chip reads with and
// without its own drivers on the lines, keys held together, the bounce, and
// the `key` action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/regs.h"
#include "sim/board/board.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/keypad.h"

namespace {

using sim::Keypad;
using sim::kPsPerMs;
using sim::kPsPerS;
using sim::kPsPerUs;
using sim::Picos;

constexpr uint32_t kKeyLines = 0x1c0;  // GPIO 6..8
constexpr uint32_t kScanPad = 0x4a;    // input enabled, pull-up, Schmitt trigger, 2 mA, slow

class KeypadTest : public ::testing::Test {
protected:
    explicit KeypadTest(sim::BoardOptions options = {}) : board(options), chip(board.chip()) {
        chip.set_run_end(60 * kPsPerS);
        chip.write(hw::resets::RESET + hw::ALIAS_CLR, hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
        while ((chip.read(hw::resets::RESET_DONE) & (hw::resets::IO_BANK0 | hw::resets::PADS_BANK0)) !=
               (hw::resets::IO_BANK0 | hw::resets::PADS_BANK0)) {
        }
        for (unsigned n = 6; n <= 9; ++n) {
            chip.write(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO);
            chip.write(hw::pads_bank0::gpio(n), kScanPad);
        }
        keys = board.find_device<Keypad>();
    }

    // What the scan reads: GPIO 6..8 as inputs with their pull-ups.
    unsigned scan_code() {
        chip.write(hw::sio::GPIO_OE_CLR, kKeyLines);
        const uint32_t in = chip.read(hw::sio::GPIO_IN);
        return (~in >> 6) & 7u;
    }

    sim::Board board;
    sim::Chip& chip;
    Keypad* keys = nullptr;
};

struct CodeCase {
    const char* keys;
    unsigned code;
};

class KeyCodeTest : public KeypadTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(KeyCodeTest, HeldKeysPullTheirCodeOntoTheLines) {
    const CodeCase& c = GetParam();
    unsigned k = 0;
    ASSERT_TRUE(Keypad::parse_keys(c.keys, k)) << c.keys;
    EXPECT_EQ(scan_code(), 0u) << "nothing held";
    keys->press(k);
    EXPECT_EQ(scan_code(), c.code) << c.keys;
    // D7 is no key line: it keeps its pull-up whatever is held.
    EXPECT_TRUE((chip.read(hw::sio::GPIO_IN) >> 9) & 1u) << c.keys;
    keys->release(k);
    EXPECT_EQ(scan_code(), 0u) << c.keys << " released";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyCodeTest,
                         ::testing::Values(CodeCase{"A", 1}, CodeCase{"B", 2}, CodeCase{"C", 3}, CodeCase{"D", 4},
                                           CodeCase{"A+B", 3}, CodeCase{"A+D", 5}, CodeCase{"B+D", 6},
                                           CodeCase{"C+D", 7}, CodeCase{"A+C", 3}, CodeCase{"a+b+c+d", 7}));

TEST_F(KeypadTest, TheChipsDriversWinOverTheKeysWithoutAConflict) {
    keys->press(Keypad::kC | Keypad::kD);  // pulls all three lines
    ASSERT_EQ(scan_code(), 7u);
    const uint64_t conflicts = chip.pins().conflicts();
    // The display bus: GPIO 6..9 outputs, a nibble on them.
    chip.write(hw::sio::GPIO_OE_SET, 0x3c0);
    for (uint32_t nibble : {0xfu, 0x5u, 0xau, 0x0u}) {
        chip.write(hw::sio::GPIO_OUT_CLR, 0x3c0);
        chip.write(hw::sio::GPIO_OUT_SET, nibble << 6);
        EXPECT_EQ((chip.pins().levels() >> 6) & 0xfu, nibble);
    }
    EXPECT_EQ(chip.pins().conflicts(), conflicts);
    EXPECT_EQ(scan_code(), 7u) << "the keys pull again once the chip lets go";
}

TEST_F(KeypadTest, ADeviceDrivingStronglyWinsOverTheKeys) {
    // As the display does in a read: its outputs set the level, not the keys.
    sim::PinDriver display(chip.pins());
    keys->press(Keypad::kA);
    ASSERT_EQ(scan_code(), 1u);
    display.drive(6, true);
    EXPECT_EQ(scan_code(), 0u);
    display.release(6);
    EXPECT_EQ(scan_code(), 1u);
}

TEST_F(KeypadTest, OverlappingPressesReleaseEachKeyAtItsOwnTime) {
    std::vector<std::string> seen;
    keys->on_change([&](Picos at, unsigned held) {
        seen.push_back(sim::format_seconds(at) + " " + Keypad::names(held));
    });
    chip.idle_until(kPsPerS);
    keys->tap(Keypad::kA, 500 * kPsPerMs);
    chip.idle_until(1100 * kPsPerMs);
    keys->tap(Keypad::kD, 100 * kPsPerMs);
    chip.idle_until(1150 * kPsPerMs);
    EXPECT_EQ(scan_code(), 5u);
    keys->tap(Keypad::kA, 100 * kPsPerMs);  // A again while it is held: still down at 1.25 s
    chip.idle_until(1400 * kPsPerMs);
    EXPECT_EQ(scan_code(), 1u);
    chip.idle_until(1600 * kPsPerMs);
    EXPECT_EQ(scan_code(), 0u);
    const std::vector<std::string> expected = {"1.000000 A", "1.100000 A+D", "1.200000 A", "1.500000 none"};
    EXPECT_EQ(seen, expected);
}

// Level changes of GPIO 6 (key A), looked at in 20 us steps from now to
// `until`; `last` is the level before (the first change may be now).
std::vector<Picos> line_changes(sim::Chip& chip, Picos until, bool& last) {
    std::vector<Picos> changes;
    if (chip.pins().level(6) != last) {
        last = !last;
        changes.push_back(chip.now());
    }
    while (chip.now() < until) {
        chip.idle_for(20 * kPsPerUs);
        if (chip.pins().level(6) != last) {
            last = !last;
            changes.push_back(chip.now());
        }
    }
    return changes;
}

class BouncingKeypadTest : public KeypadTest {
protected:
    static sim::BoardOptions bouncing(uint64_t seed) {
        sim::BoardOptions o;
        o.key_bounce = 20 * kPsPerMs;
        o.seed = seed;
        return o;
    }
    BouncingKeypadTest() : KeypadTest(bouncing(7)) {}
};

TEST_F(BouncingKeypadTest, ContactsChatterForTheBounceTimeThenSettle) {
    scan_code();
    bool level = chip.pins().level(6);
    ASSERT_TRUE(level);
    keys->tap(Keypad::kA, 100 * kPsPerMs);
    const std::vector<Picos> press = line_changes(chip, 60 * kPsPerMs, level);
    ASSERT_GE(press.size(), 3u) << "a bouncing press changes the line more than once";
    EXPECT_EQ(press.size() % 2, 1u) << "and ends closed";
    EXPECT_LE(press.back(), press.front() + 20 * kPsPerMs + 20 * kPsPerUs);
    EXPECT_FALSE(chip.pins().level(6));
    const std::vector<Picos> release = line_changes(chip, 200 * kPsPerMs, level);
    ASSERT_GE(release.size(), 3u);
    EXPECT_EQ(release.size() % 2, 1u) << "and ends open";
    EXPECT_GE(release.front(), press.front() + 100 * kPsPerMs);
    EXPECT_LE(release.back(), press.front() + 120 * kPsPerMs + 20 * kPsPerUs);
    EXPECT_TRUE(chip.pins().level(6));
}

TEST(BouncingKeypad, TheChatterRepeatsForTheSeedAndDiffersForAnother) {
    auto chatter = [](uint64_t seed, Picos bounce) {
        sim::BoardOptions o;
        o.seed = seed;
        o.key_bounce = bounce;
        sim::Board board(o);
        board.chip().set_run_end(kPsPerS);
        board.chip().pins().set_pad(6, kScanPad);
        bool level = true;
        board.find_device<Keypad>()->tap(Keypad::kA, 50 * kPsPerMs);
        return line_changes(board.chip(), 100 * kPsPerMs, level);
    };
    const std::vector<Picos> first = chatter(3, 10 * kPsPerMs);
    EXPECT_EQ(chatter(3, 10 * kPsPerMs), first);
    EXPECT_NE(chatter(4, 10 * kPsPerMs), first);
    EXPECT_EQ(chatter(3, 0).size(), 2u) << "without a bounce: one change at the press, one at the release";
}

struct ActionCase {
    const char* arg;
    bool ok;
    unsigned keys;
    Picos duration;
};

class KeypadActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(KeypadActionTest, Argument) {
    const ActionCase& c = GetParam();
    unsigned keys = 0;
    Picos duration = 0;
    const std::string problem = Keypad::parse_action(c.arg, keys, duration);
    EXPECT_EQ(problem.empty(), c.ok) << c.arg << ": " << problem;
    if (c.ok) {
        EXPECT_EQ(keys, c.keys) << c.arg;
        EXPECT_EQ(duration, c.duration) << c.arg;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeypadActionTest,
    ::testing::Values(ActionCase{"A", true, Keypad::kA, 100 * kPsPerMs},
                      ActionCase{"d:2", true, Keypad::kD, 2 * kPsPerS},
                      ActionCase{"A+B", true, Keypad::kA | Keypad::kB, 100 * kPsPerMs},
                      ActionCase{"D+A:0.5", true, Keypad::kA | Keypad::kD, 500 * kPsPerMs},
                      ActionCase{"", false, 0, 0}, ActionCase{"E", false, 0, 0}, ActionCase{"A+", false, 0, 0},
                      ActionCase{"A+A", false, 0, 0}, ActionCase{"AB", false, 0, 0},
                      ActionCase{"A:0", false, 0, 0}, ActionCase{"A:-1", false, 0, 0},
                      ActionCase{"A:", false, 0, 0}, ActionCase{"A:x", false, 0, 0}));

TEST(KeypadAction, PressesAndReleasesOnTheBoard) {
    sim::Board board;
    board.schedule({200 * kPsPerMs, "key", "A+D:0.3"});
    board.chip().set_run_end(kPsPerS);
    Keypad* keys = board.find_device<Keypad>();
    board.chip().idle_until(199 * kPsPerMs);
    EXPECT_EQ(keys->held(), 0u);
    board.chip().idle_until(201 * kPsPerMs);
    EXPECT_EQ(keys->held(), Keypad::kA | Keypad::kD);
    EXPECT_EQ(keys->code(), 5u);
    board.chip().idle_until(499 * kPsPerMs);
    EXPECT_EQ(keys->held(), Keypad::kA | Keypad::kD);
    board.chip().idle_until(501 * kPsPerMs);
    EXPECT_EQ(keys->held(), 0u);
    EXPECT_THROW(board.schedule({0, "key", "F"}), std::invalid_argument);
}

}  // namespace
