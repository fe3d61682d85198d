// The LCD driver against the display model: the initialisation, the user
// characters, the busy-flag handshake, the bus between transfers, lcd_busy,
// and the contrast PWM.
#include <cmath>

#include "display_fixture.h"
#include "sim/board/lcd_contrast.h"

namespace displaytest {
namespace {

class LcdDriverTest : public DisplayTest, public ::testing::WithParamInterface<unsigned> {
protected:
    LcdDriverTest() : DisplayTest(GetParam()) { lcd_breite = static_cast<uint8_t>(GetParam()); }
};

// The order of the controller's initialisation: three 8-bit function sets and
// the switch to 4-bit, the set-up commands, the eight glyphs, all four lines cleared.
TEST_P(LcdDriverTest, InitWritesTheSequenceInOrder) {
    lcd_init();
    const unsigned w = GetParam();
    std::vector<std::pair<bool, uint8_t>> expected = {{false, 0x30}, {false, 0x30}, {false, 0x30}, {false, 0x20},
                                                      {false, 0x28}, {false, 0x28}, {false, 0x08}, {false, 0x06},
                                                      {false, 0x17}, {false, 0x01}, {false, 0x02}, {false, 0x0c},
                                                      {false, 0x01}, {false, 0x40}};
    for (uint8_t row : CGR) expected.emplace_back(true, row);  // in table order
    const std::string spaces(w, ' ');
    for (uint8_t line_start : {0x80, 0xc0, static_cast<int>(0x80 + w), static_cast<int>(0xc0 + w)}) {
        for (const auto& b : command_then_text(line_start, spaces)) expected.push_back(b);
    }
    EXPECT_EQ(writes(), expected);

    const auto& t = lcd->transfers();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(t[i].eight_bit) << "init nibble " << i << " is taken in 8-bit mode";
    }
    EXPECT_EQ(lcd->writes_while_busy(), 0u);
    EXPECT_EQ(lcd->timing_violations(), 0u) << lcd->first_violation();
    EXPECT_EQ(chip.pins().conflicts(), 0u);
    EXPECT_TRUE(lcd->four_bit());
    EXPECT_TRUE(lcd->two_lines());
    EXPECT_TRUE(lcd->display_on());
    EXPECT_FALSE(lcd->cursor_on());
    EXPECT_FALSE(lcd->blink_on());
    EXPECT_TRUE(lcd->increment());
    EXPECT_FALSE(lcd->shift_on_entry());
    EXPECT_FALSE(lcd->addressing_cgram());
    EXPECT_EQ(lcd->screen()[0], spaces);
    EXPECT_EQ(lcd->screen()[1], spaces);
}

// The waits that the controller needs where no busy flag can be read.
TEST_P(LcdDriverTest, InitWaitsTenMillisecondsAfterEachNibbleAndFiftyBeforeTheGlyphs) {
    lcd_init();
    std::vector<Hd44780::Transfer> w;
    for (const auto& t : lcd->transfers()) {
        if (!t.read) w.push_back(t);
    }
    ASSERT_GE(w.size(), 14u);
    EXPECT_GE(w[0].at, us(50000)) << "the power-up wait comes first";
    for (int i = 1; i <= 4; ++i) {
        EXPECT_GE(w[i].at - w[i - 1].at, us(10000)) << "after init nibble " << i - 1;
    }
    EXPECT_GE(w[13].at - w[12].at, us(50000)) << "between the last clear and the CGRAM address";
}

TEST_P(LcdDriverTest, InitReturnsTheStatusByte) {
    const uint8_t status = lcd_init();
    EXPECT_EQ(status & 0x7f, lcd->address_counter());
    ASSERT_FALSE(lcd->transfers().empty());
    EXPECT_TRUE(lcd->transfers().back().read);
    EXPECT_FALSE(lcd->transfers().back().rs);
}

INSTANTIATE_TEST_SUITE_P(Widths, LcdDriverTest, ::testing::Values(16u, 20u));

class LcdDriver16 : public DisplayTest {
protected:
    void SetUp() override {
        lcd_init();
        lcd->clear_logs();
    }
};

// The glyphs as a user sees them: '#' a dot that is on.
std::array<uint8_t, 8> picture(const std::array<const char*, 8>& rows) {
    std::array<uint8_t, 8> bits{};
    for (unsigned r = 0; r < 8; ++r) {
        for (unsigned c = 0; c < 5; ++c) {
            if (rows[r][c] == '#') bits[r] |= static_cast<uint8_t>(0x10 >> c);
        }
    }
    return bits;
}

TEST_F(LcdDriver16, CgramHoldsTheMeanMaximumAndMinimumSignsAndBlanks) {
    const auto blank = picture({".....", ".....", ".....", ".....", ".....", ".....", ".....", "....."});
    const auto mean = picture({"#####", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."});
    const auto maximum = picture({"#####", "..#..", ".###.", "#.#.#", "..#..", "..#..", "..#..", "....."});
    const auto minimum = picture({"..#..", "..#..", "..#..", "#.#.#", ".###.", "..#..", "#####", "....."});
    EXPECT_EQ(lcd->glyph(0), blank);
    EXPECT_EQ(lcd->glyph(1), mean);
    EXPECT_EQ(lcd->glyph(2), maximum);
    EXPECT_EQ(lcd->glyph(3), minimum);
    for (unsigned code = 4; code < 8; ++code) {
        EXPECT_EQ(lcd->glyph(code), blank) << "glyph " << code;
    }
    for (unsigned i = 0; i < 64; ++i) {
        EXPECT_EQ(lcd->cgram(i), CGR[i]) << "CGRAM row " << i << ", upper bits included";
    }
    lcd_zeile1("\x01\x02\x03");
    EXPECT_EQ(lcd->screen()[0].substr(0, 3), "\x01\x02\x03");
}

// Every byte waits for a status read that shows the controller ready; after a
// clear that takes several polls.
TEST_F(LcdDriver16, EveryByteFollowsAStatusReadWithTheBusyFlagClear) {
    lcd_out(0x01, 0);
    lcd_out(0x80, 0);
    lcd_string("ok");
    const auto& t = lcd->transfers();
    int bytes = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].read) continue;
        ++bytes;
        ASSERT_GT(i, 0u);
        EXPECT_TRUE(t[i - 1].read && !t[i - 1].rs) << "byte " << bytes << " without a status read before it";
        EXPECT_EQ(t[i - 1].value & 0x80, 0) << "byte " << bytes << " written after a busy status";
    }
    EXPECT_EQ(bytes, 4);
    EXPECT_GT(lcd->busy_status_reads(), 10u) << "the 1.52 ms of the clear were polled out";
    EXPECT_EQ(lcd->writes_while_busy(), 0u);
    EXPECT_EQ(lcd->screen()[0].substr(0, 2), "ok");
}

TEST_F(LcdDriver16, OutWritesHighThenLowNibbleWithOneStrobeEachAndRsFromTheFlag) {
    lcd_out(0x41, 1);
    std::vector<Hd44780::Strobe> w;
    for (const auto& s : lcd->strobes()) {
        if (!s.rw) w.push_back(s);
    }
    ASSERT_EQ(w.size(), 2u);
    EXPECT_TRUE(w[0].rs);
    EXPECT_TRUE(w[1].rs);
    EXPECT_EQ(w[0].nibble, 0x4);
    EXPECT_EQ(w[1].nibble, 0x1);
    EXPECT_FALSE(lcd->strobes().front().rs) << "the busy poll reads with RS low";
    EXPECT_TRUE(lcd->strobes().front().rw);
}

TEST_F(LcdDriver16, DataLinesIdleHighAndDrivenBetweenTransfers) {
    for (uint8_t b : {0x00, 0x41, 0x0f}) {
        lcd_out(b, 1);
        for (unsigned n = 6; n <= 9; ++n) {
            EXPECT_TRUE(chip.pins().level(n)) << "GPIO " << n << " after byte " << int(b);
            EXPECT_TRUE(chip.pins().chip_drives(n)) << "GPIO " << n << " after byte " << int(b);
        }
        EXPECT_FALSE(chip.pins().level(3)) << "E low";
        EXPECT_FALSE(chip.pins().level(2)) << "RW low";
    }
}

// Records lcd_busy at every E edge and every change of the data lines' direction.
class BusWatch : public sim::PinListener {
public:
    explicit BusWatch(sim::Pins& pins) : pins_(pins) { pins_.listen((1u << 3) | (0xfu << 6), *this); }
    ~BusWatch() override { pins_.unlisten(*this); }
    void pin_changed(unsigned gpio) override {
        const bool e = pins_.level(3);
        const bool drives = pins_.chip_drives(gpio);
        if (gpio == 3 && e != e_) {
            busy_at_edges.push_back(lcd_busy);
            contrast_func_at_edges.push_back(pins_.ctrl(0) & 0x1f);
        } else if (gpio != 3 && drives != drives_[gpio - 6]) {
            busy_at_direction_changes.push_back(lcd_busy);
        }
        e_ = e;
        if (gpio != 3) drives_[gpio - 6] = drives;
    }
    std::vector<int> busy_at_edges, busy_at_direction_changes;
    std::vector<uint32_t> contrast_func_at_edges;

private:
    sim::Pins& pins_;
    bool e_ = false;
    bool drives_[4] = {false, false, false, false};
};

TEST_F(LcdDriver16, LcdBusyIsHeldOverTheWholeTransferAndClearedAfter) {
    BusWatch watch(chip.pins());
    lcd_out(0x01, 0);  // a long poll
    lcd_out('A', 1);
    EXPECT_GT(watch.busy_at_edges.size(), 8u);
    for (std::size_t i = 0; i < watch.busy_at_edges.size(); ++i) {
        EXPECT_EQ(watch.busy_at_edges[i], 1) << "E edge " << i;
    }
    ASSERT_FALSE(watch.busy_at_direction_changes.empty());
    for (int b : watch.busy_at_direction_changes) EXPECT_EQ(b, 1);
    EXPECT_EQ(lcd_busy, 0);
}

TEST(LcdInitBus, InitNibblesHoldLcdBusyAndTheContrastPinStaysUndrivenUntilTheEnd) {
    sim::Board board;
    board.chip().make_current();
    board.chip().set_run_end(10 * sim::kPsPerS);
    reset_io();
    init_clock();
    BusWatch watch(board.chip().pins());
    lcd_init();
    // The last four edges are the status read at the end, outside any transfer.
    ASSERT_GT(watch.busy_at_edges.size(), 10u);
    for (std::size_t i = 0; i + 4 < watch.busy_at_edges.size(); ++i) {
        EXPECT_EQ(watch.busy_at_edges[i], 1) << "E edge " << i;
        EXPECT_EQ(watch.contrast_func_at_edges[i], 7u) << "GPIO 0 is not PIO1 at E edge " << i;
    }
    EXPECT_EQ(board.chip().pins().ctrl(0) & 0x1f, 4u) << "GPIO 0 carries the PWM at the end";
    EXPECT_EQ(lcd_busy, 0);
}

// A display whose busy flag never clears costs a few milliseconds per byte.
TEST_F(LcdDriver16, StuckBusyFlagGivesUpAfterTheBoundAndCarriesOn) {
    lcd->set_busy_stuck(true);
    const Picos t0 = chip.now();
    lcd_out('A', 1);
    const double ms = static_cast<double>(chip.now() - t0) * 1e-9;
    std::cout << "busy poll bound on the virtual board: " << ms << " ms\n";
    RecordProperty("busy_bound_ms", std::to_string(ms));
    EXPECT_GE(ms, 4.2);
    EXPECT_LT(ms, 12.0);
    std::size_t reads = 0;
    for (const auto& t : lcd->transfers()) reads += t.read;
    EXPECT_EQ(reads, LCD_BUSY_MAX_ABFRAGEN);
    EXPECT_EQ(lcd_busy, 0);
}

struct ContrastCase {
    uint8_t value;
    double duty;
};
void PrintTo(const ContrastCase& c, std::ostream* os) { *os << int(c.value); }

class ContrastTest : public DisplayTest, public ::testing::WithParamInterface<ContrastCase> {};

TEST_P(ContrastTest, DutyIsValueInFiftieths) {
    lcd_init();
    setze_kontrast(GetParam().value);
    chip.idle_for(20 * sim::kPsPerUs);  // the compare value takes effect at the next wrap
    const sim::LcdContrast c = sim::lcd_contrast(chip);
    EXPECT_TRUE(c.driven);
    EXPECT_EQ(c.top, 49u);
    EXPECT_DOUBLE_EQ(c.duty, GetParam().duty) << "value " << int(GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, ContrastTest,
                         ::testing::Values(ContrastCase{50, 1.0}, ContrastCase{0, 0.0}, ContrastCase{1, 0.02},
                                           ContrastCase{20, 0.4}, ContrastCase{49, 0.98}, ContrastCase{51, 0.4},
                                           ContrastCase{255, 0.4}));

TEST_F(LcdDriver16, ContrastAfterInitIsTheStoredSettingAtAbout100kHz) {
    chip.idle_for(20 * sim::kPsPerUs);
    const sim::LcdContrast c = sim::lcd_contrast(chip);
    EXPECT_DOUBLE_EQ(c.duty, lcd_kontrast / 50.0);
    EXPECT_EQ(c.divider_int, 26u);  // 132.6 MHz / 5 MHz, truncated
    EXPECT_EQ(c.divider_frac, 0u);
    EXPECT_NEAR(c.pwm_hz, 132.6e6 / 26 / 50, 1.0);
}

TEST(ContrastTurbo, DividerFollowsTheClockAtTheTimeOfTheCall) {
    sim::Board board;
    board.chip().make_current();
    board.chip().set_run_end(10 * sim::kPsPerS);
    reset_io();
    init_clock();
    set_turbo_mode();
    setze_kontrast(10);
    board.chip().idle_for(20 * sim::kPsPerUs);
    const sim::LcdContrast c = sim::lcd_contrast(board.chip());
    EXPECT_EQ(c.divider_int, 53u);
    EXPECT_NEAR(c.pwm_hz, 265.2e6 / 53 / 50, 1.0);
    EXPECT_DOUBLE_EQ(c.duty, 0.2);
}

}  // namespace
}  // namespace displaytest
