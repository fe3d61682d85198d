// The HD44780 display model driven by scripted bus cycles through SIO: its
// interface width, busy times, memories, window and the timing checks.
#include <string>

#include "sim/board/printable_text.h"
#include "sim/devices/hd44780.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

using sim::Hd44780;

constexpr uint32_t RS = 1u << 1, RW = 1u << 2, E = 1u << 3, DATA = 0xfu << 6;

class Hd44780Test : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks();
        release(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
        for (unsigned n : {1u, 2u, 3u, 6u, 7u, 8u, 9u}) {
            wr(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO);
        }
        wr(hw::sio::GPIO_OE_SET, RS | RW | E | DATA);
        chip.idle_for(20 * kPsPerMs);  // past the controller's power-up busy time
    }

    void wait_us(double us) { chip.idle_for(static_cast<Picos>(us * kPsPerUs)); }
    void strobe(double high_us = 1.0) {
        wr(hw::sio::GPIO_OUT_SET, E);
        wait_us(high_us);
        wr(hw::sio::GPIO_OUT_CLR, E);
        wait_us(1);
    }
    void nibble(bool rs, uint8_t n) {
        wr(rs ? hw::sio::GPIO_OUT_SET : hw::sio::GPIO_OUT_CLR, RS);
        wr(hw::sio::GPIO_OUT_CLR, RW | DATA);
        wr(hw::sio::GPIO_OUT_SET, uint32_t{n & 0xfu} << 6);
        wait_us(1);
        strobe();
    }
    void byte4(bool rs, uint8_t b) {
        nibble(rs, b >> 4);
        nibble(rs, b & 0xf);
    }
    // One read strobe; GPIO_IN sampled `sample_us` after E rises.
    uint8_t read_nibble(double sample_us = 1.0) {
        wr(hw::sio::GPIO_OE_CLR, DATA);
        wr(hw::sio::GPIO_OUT_SET, RW);
        wait_us(1);
        wr(hw::sio::GPIO_OUT_SET, E);
        wait_us(sample_us);
        const uint8_t n = static_cast<uint8_t>((rd(hw::sio::GPIO_IN) & DATA) >> 6);
        wr(hw::sio::GPIO_OUT_CLR, E);
        wait_us(1);
        wr(hw::sio::GPIO_OUT_CLR, RW);
        wr(hw::sio::GPIO_OE_SET, DATA);
        return n;
    }
    uint8_t status4() {
        wr(hw::sio::GPIO_OUT_CLR, RS);
        const uint8_t hi = read_nibble();
        return static_cast<uint8_t>(hi << 4 | read_nibble());
    }
    void to_four_bit() {
        for (uint8_t n : {3, 3, 3, 2}) {
            nibble(false, n);
            wait_us(5000);
        }
    }
    // 4-bit mode, two lines, display on, cleared.
    void ready() {
        to_four_bit();
        for (uint8_t c : {0x28, 0x0c, 0x06}) {
            byte4(false, c);
            wait_us(50);
        }
        byte4(false, 0x01);
        wait_us(2000);
    }
    void text(uint8_t address_command, const std::string& s) {
        byte4(false, address_command);
        wait_us(50);
        for (char c : s) {
            byte4(true, static_cast<uint8_t>(c));
            wait_us(50);
        }
    }

    Hd44780 lcd{chip, 16};
};

// The three 8-bit function sets bring the controller to a byte boundary from
// any state, and the 0x20 that follows to 4-bit mode.
struct StartState {
    const char* what;
    int nibbles_before;  // -1: still in the power-up 8-bit mode
};
void PrintTo(const StartState& c, std::ostream* os) { *os << "nibbles_before" << c.nibbles_before; }

class ResyncTest : public Hd44780Test, public ::testing::WithParamInterface<StartState> {};

TEST_P(ResyncTest, ThreeEightBitFunctionSetsThenTwentyGiveFourBitMode) {
    if (GetParam().nibbles_before >= 0) {
        to_four_bit();
        for (int i = 0; i < GetParam().nibbles_before; ++i) {
            nibble(false, 0x0);
            wait_us(100);
        }
    }
    to_four_bit();
    EXPECT_TRUE(lcd.four_bit());
    byte4(false, 0x28);
    wait_us(50);
    EXPECT_TRUE(lcd.two_lines()) << "the 0x28 was not taken as one byte";
    EXPECT_TRUE(lcd.four_bit());
}

INSTANTIATE_TEST_SUITE_P(States, ResyncTest,
                         ::testing::Values(StartState{"power-up 8-bit mode", -1}, StartState{"4-bit, on a byte boundary", 0},
                                           StartState{"4-bit, after a high nibble", 1}));

TEST_F(Hd44780Test, PowerUpModeTakesEachStrobeAsAByteWithTheLowLinesLow) {
    nibble(false, 0x2);  // 0x20: function set, 4-bit, one line
    wait_us(50);
    EXPECT_TRUE(lcd.four_bit());
    EXPECT_FALSE(lcd.two_lines());
    ASSERT_EQ(lcd.transfers().size(), 1u);
    EXPECT_TRUE(lcd.transfers()[0].eight_bit);
    EXPECT_EQ(lcd.transfers()[0].value, 0x20);
}

struct BusyCase {
    uint8_t command;
    double busy_us;
};
void PrintTo(const BusyCase& c, std::ostream* os) { *os << "command" << int(c.command); }

class BusyTimeTest : public Hd44780Test, public ::testing::WithParamInterface<BusyCase> {};

// The status read shows BF = 1 for the execution time and the address counter beside it.
TEST_P(BusyTimeTest, BusyFlagLastsForTheExecutionTime) {
    ready();
    text(0x80 | 0x05, "");  // AC = 5
    wait_us(100);
    byte4(false, GetParam().command);
    const Picos written = lcd.transfers().back().at;
    const double us = GetParam().busy_us;
    chip.idle_until(written + static_cast<Picos>((us - 8) * kPsPerUs));
    EXPECT_NE(status4() & 0x80, 0) << "busy just before the end of the execution time";
    chip.idle_until(written + static_cast<Picos>((us + 1) * kPsPerUs));
    const uint8_t st = status4();
    EXPECT_EQ(st & 0x80, 0) << "not busy after it";
    EXPECT_EQ(st & 0x7f, lcd.address_counter());
}

INSTANTIATE_TEST_SUITE_P(Commands, BusyTimeTest,
                         ::testing::Values(BusyCase{0x01, 1520}, BusyCase{0x02, 1520}, BusyCase{0x06, 37},
                                           BusyCase{0x0c, 37}, BusyCase{0xc0, 37}));

TEST_F(Hd44780Test, BytesWrittenWhileBusyAreIgnoredAndCounted) {
    ready();
    byte4(false, 0x01);
    wait_us(100);
    byte4(true, 'X');  // 0.1 ms into a 1.52 ms clear
    wait_us(2000);
    EXPECT_EQ(lcd.writes_while_busy(), 1u);
    EXPECT_TRUE(lcd.transfers().back().ignored);
    EXPECT_EQ(lcd.ddram(0), ' ');
}

TEST_F(Hd44780Test, StuckBusyFlagNeverClearsAndIgnoresEverything) {
    ready();
    lcd.set_busy_stuck(true);
    wait_us(5000);
    EXPECT_NE(status4() & 0x80, 0);
    text(0x80, "A");
    EXPECT_EQ(lcd.ddram(0), ' ');
    EXPECT_EQ(lcd.writes_while_busy(), 2u);
}

TEST_F(Hd44780Test, TwoLineDdramWrapsFromLineOneToLineTwo) {
    ready();
    text(0x80 | 0x26, "ab");
    EXPECT_EQ(lcd.ddram(0x26), 'a');
    EXPECT_EQ(lcd.ddram(0x27), 'b');
    EXPECT_EQ(lcd.address_counter(), 0x40);
    text(0xc0 | 0x27, "cd");
    EXPECT_EQ(lcd.ddram(0x67), 'c');
    EXPECT_EQ(lcd.ddram(0x00), 'd');
}

TEST_F(Hd44780Test, ScreenIsTheWindowOfTheModuleWidthAndFollowsTheShift) {
    ready();
    text(0x80, "0123456789ABCDEFGHIJ");
    text(0xc0, "line two");
    EXPECT_EQ(lcd.screen()[0], "0123456789ABCDEF");
    EXPECT_EQ(lcd.screen()[1], "line two        ");
    byte4(false, 0x18);  // display shift left
    wait_us(50);
    EXPECT_EQ(lcd.screen()[0], "123456789ABCDEFG");
    EXPECT_EQ(lcd.screen()[1], "ine two         ");
    byte4(false, 0x08);  // display off
    wait_us(50);
    EXPECT_EQ(lcd.screen()[0], std::string(16, ' '));
}

TEST(Hd44780Width, TwentyColumnModuleShowsTwentyColumns) {
    sim::Chip chip;
    Hd44780 lcd(chip, 20);
    EXPECT_EQ(lcd.screen()[0].size(), 20u);
    EXPECT_EQ(lcd.screen()[1].size(), 20u);
}

TEST_F(Hd44780Test, EntryModeDecrementAndCursorShift) {
    ready();
    byte4(false, 0x04);  // decrement, no shift
    wait_us(50);
    text(0x80 | 0x03, "ab");
    EXPECT_EQ(lcd.ddram(0x03), 'a');
    EXPECT_EQ(lcd.ddram(0x02), 'b');
    EXPECT_EQ(lcd.address_counter(), 0x01);
    byte4(false, 0x14);  // cursor right
    wait_us(50);
    EXPECT_EQ(lcd.address_counter(), 0x02);
    byte4(false, 0x17);  // cursor right; the two low bits do not matter
    wait_us(50);
    EXPECT_EQ(lcd.address_counter(), 0x03);
}

TEST_F(Hd44780Test, CgramTakesGlyphRowsAndSetDdramAddressLeavesIt) {
    ready();
    text(0x40 | 8, std::string("\x1f\x00\x11\x0a\x04\x0a\x11\x00", 8));
    EXPECT_TRUE(lcd.addressing_cgram());
    const std::array<uint8_t, 8> x_bar = {0x1f, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x00};
    EXPECT_EQ(lcd.glyph(1), x_bar);
    EXPECT_EQ(lcd.glyph(9), x_bar);  // codes 8..15 show the same eight glyphs
    text(0x80, std::string("\x01", 1));
    EXPECT_FALSE(lcd.addressing_cgram());
    EXPECT_EQ(lcd.ddram(0), 0x01);
    EXPECT_EQ(lcd.glyph(1), x_bar);
}

TEST_F(Hd44780Test, DataIsOnTheBusOnlyFromTheReadDelayOnAndOnlyWhileEIsHigh) {
    ready();
    text(0x80 | 0x15, "");
    wait_us(100);
    wr(hw::sio::GPIO_OUT_CLR, RS);
    EXPECT_EQ(read_nibble(0.2), 0xf) << "0.2 us after E rose the lines still show the pull-ups";
    EXPECT_EQ(read_nibble(), 0x5) << "the low nibble of AC 0x15";
    EXPECT_EQ(status4(), 0x15);
    for (unsigned n = 6; n <= 9; ++n) {
        EXPECT_TRUE(chip.pins().chip_drives(n)) << "GPIO " << n;
    }
    EXPECT_EQ(chip.pins().conflicts(), 0u);
}

TEST_F(Hd44780Test, ReadWhileTheChipStillDrivesTheDataLinesIsAConflict) {
    ready();
    wr(hw::sio::GPIO_OUT_SET, RW);
    wait_us(1);
    EXPECT_THROW(strobe(), sim::DriveConflict);
    EXPECT_GT(chip.pins().conflicts(), 0u);
}

TEST_F(Hd44780Test, ShortEnablePulseAndEarlyStrobeAreTimingViolations) {
    ready();
    ASSERT_EQ(lcd.timing_violations(), 0u) << lcd.first_violation();
    // E high for a single access: about 30 ns.
    wr(hw::sio::GPIO_OUT_SET, E);
    wr(hw::sio::GPIO_OUT_CLR, E);
    EXPECT_GE(lcd.timing_violations(), 1u);
    EXPECT_NE(lcd.first_violation().find("E high"), std::string::npos) << lcd.first_violation();
}

TEST_F(Hd44780Test, DataChangedJustBeforeTheFallingEdgeIsAViolation) {
    ready();
    wr(hw::sio::GPIO_OUT_SET, E);
    wait_us(1);
    wr(hw::sio::GPIO_OUT_SET, uint32_t{0x5} << 6);
    wr(hw::sio::GPIO_OUT_CLR, E);
    EXPECT_NE(lcd.first_violation().find("data set-up"), std::string::npos) << lcd.first_violation();
}

TEST_F(Hd44780Test, ScreenChangesAreReportedOnceTheBusHasSettled) {
    std::vector<std::pair<Picos, Hd44780::Screen>> seen;
    lcd.on_screen_change([&](Picos at, const Hd44780::Screen& s) { seen.emplace_back(at, s); }, 1 * kPsPerMs);
    ready();
    text(0x80, "Hi");
    const Picos last_write = lcd.transfers().back().at;
    wait_us(1500);
    ASSERT_EQ(seen.size(), 1u) << "the two characters come as one change";
    EXPECT_EQ(seen[0].first, last_write);
    EXPECT_EQ(seen[0].second[0], "Hi              ");
    text(0x80, "Hi");  // same content: nothing new
    wait_us(1500);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(LcdText, PrintableAsciiStaysAndEveryOtherCodeIsEscaped) {
    EXPECT_EQ(sim::printable_text("F 10.0"), "F 10.0");
    EXPECT_EQ(sim::printable_text(std::string("\x01\x02\x03\xe5 ~", 6)), "\\x01\\x02\\x03\\xe5 ~");
    EXPECT_EQ(sim::printable_text("a\\b"), "a\\x5cb");
    EXPECT_EQ(sim::printable_text(std::string("\0\x7f", 2)), "\\x00\\x7f");
}

}  // namespace
}  // namespace simtest
