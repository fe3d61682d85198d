// The interactive bench without the terminal: how the module's characters are
// drawn, what the keyboard's keys do to the board, and the screen's text with
// the firmware running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/keypad.h"
#include "sim/devices/reference_clock.h"
#include "sim/devices/signal_source.h"
#include "sim/devices/trim_pot.h"
#include "tools/counter-sim/bench_panel.h"

namespace {

using sim::kPsPerMs;
using sim::kPsPerS;
using Rows = std::array<uint8_t, 8>;

struct CellCase {
    const char* what;
    uint8_t code;
    Rows rows;
    const char* utf8;
    const char* ascii;
};

constexpr Rows kBlank{};
constexpr Rows kMean{0x1f, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x00};
constexpr Rows kMax{0x1f, 0x04, 0x0e, 0x15, 0x04, 0x04, 0x04, 0x00};
constexpr Rows kMin{0x04, 0x04, 0x04, 0x15, 0x0e, 0x04, 0x1f, 0x00};

class LcdCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(LcdCellTest, ShowsWhatTheModuleShows) {
    const CellCase& c = GetParam();
    EXPECT_EQ(lcd_cell(c.code, c.rows, true), c.utf8) << c.what;
    EXPECT_EQ(lcd_cell(c.code, c.rows, false), c.ascii) << c.what;
    EXPECT_EQ(text_width(lcd_cell(c.code, c.rows, true)), 1) << c.what << ": one cell on the terminal";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LcdCellTest,
    ::testing::Values(CellCase{"letter", 'F', kBlank, "F", "F"}, CellCase{"space", ' ', kBlank, " ", " "},
                      CellCase{"mean sign in CGRAM 1", 0x01, kMean, "x\u0304", "x"},
                      CellCase{"maximum sign", 0x02, kMax, "\u2912", "^"},
                      CellCase{"minimum sign", 0x03, kMin, "\u2913", "v"},
                      CellCase{"the copy of user character 1 at 9", 0x09, kMean, "x\u0304", "x"},
                      CellCase{"blank user character", 0x04, kBlank, " ", " "},
                      CellCase{"user character of another picture", 0x05, Rows{0x1f, 0x1f}, "\u25a1", "?"},
                      CellCase{"sigma of the ROM", 0xe5, kMean, "\u03c3", "s"},
                      CellCase{"the ROM's yen sign for a backslash", 0x5c, kBlank, "\u00a5", "\\"},
                      CellCase{"a ROM character not drawn", 0xb1, kBlank, "\u25af", "?"}));

class BenchPanelTest : public ::testing::Test {
protected:
    explicit BenchPanelTest(unsigned columns = 16) : board(options(columns)), panel(board, true) {
        board.chip().set_run_end(100 * kPsPerS);
    }
    static sim::BoardOptions options(unsigned columns) {
        sim::BoardOptions o;
        o.lcd_columns = columns;
        o.measurement.signal_hz = 1e6;
        return o;
    }
    void idle_ms(unsigned ms) {
        board.chip().idle_for(ms * kPsPerMs);
        panel.advance();
    }
    void type(const std::string& text) {
        for (char c : text) panel.input(c);
    }
    unsigned held() { return board.find_device<sim::Keypad>()->held(); }

    sim::Board board;
    BenchPanel panel;
};

TEST_F(BenchPanelTest, ALetterHoldsItsKeyUntilTheTerminalStopsRepeatingIt) {
    panel.input('a');
    EXPECT_EQ(held(), sim::Keypad::kA);
    idle_ms(100);
    panel.input('a');  // the terminal's repeat
    idle_ms(100);
    EXPECT_EQ(held(), sim::Keypad::kA) << "still held 200 ms after the first letter";
    idle_ms(60);
    EXPECT_EQ(held(), 0u) << "released 150 ms after the last one";
    panel.input('c');
    panel.input('b');
    EXPECT_EQ(held(), sim::Keypad::kB | sim::Keypad::kC);
}

TEST_F(BenchPanelTest, ShiftDHoldsDForTheLongPress) {
    panel.input('D');
    idle_ms(990);
    EXPECT_EQ(held(), sim::Keypad::kD);
    idle_ms(20);
    EXPECT_EQ(held(), 0u);
    panel.input('d');
    idle_ms(140);
    EXPECT_EQ(held(), sim::Keypad::kD);
    idle_ms(20);
    EXPECT_EQ(held(), 0u) << "a short d is a tap";
}

TEST_F(BenchPanelTest, TheInputsChangeWhileItRuns) {
    auto* signal = board.find_device<sim::SignalSource>();
    panel.input('f');
    type("2.5e6");
    EXPECT_EQ(signal->frequency_at(board.chip().now()), 1e6) << "not before Enter";
    panel.input(BenchPanel::kEnter);
    idle_ms(1);
    EXPECT_EQ(signal->frequency_at(board.chip().now()), 2.5e6);
    panel.input('+');
    idle_ms(1);
    EXPECT_EQ(signal->frequency_at(board.chip().now()), 25e6);
    panel.input('f');
    type("fast");
    panel.input(BenchPanel::kEnter);
    EXPECT_EQ(panel.message(), "not a frequency: 'fast'");
    EXPECT_EQ(signal->frequency_at(board.chip().now()), 25e6);

    auto* ref = board.find_device<sim::ReferenceClock>();
    panel.input('e');
    idle_ms(1);
    EXPECT_TRUE(ref->external());
    panel.input('e');
    idle_ms(1);
    EXPECT_FALSE(ref->external());

    auto* pot = board.find_device<sim::TrimPot>();
    panel.input(']');
    EXPECT_EQ(pot->code(), std::optional<uint16_t>(2048 + 64));
    panel.input('p');
    type("none");
    panel.input(BenchPanel::kEnter);
    EXPECT_FALSE(pot->code().has_value());
    panel.input('p');
    type("5000");
    panel.input(BenchPanel::kEnter);
    EXPECT_FALSE(pot->code().has_value()) << "out of range: refused";
}

TEST_F(BenchPanelTest, KeysTypedIntoALineDoNotPressTheBoardsKeys) {
    panel.input('.');
    type("abcd");
    EXPECT_EQ(held(), 0u);
    panel.input(BenchPanel::kBackspace);
    panel.input(BenchPanel::kEnter);
    EXPECT_EQ(panel.message(), "sent \".abc\"");
    const auto v = panel.view(100, 30, "");
    bool echoed = false;
    for (const std::string& l : v.lines) echoed |= l.find("> .abc") != std::string::npos;
    EXPECT_TRUE(echoed);
    panel.input(BenchPanel::kTab);
    type("q");
    panel.input(BenchPanel::kEscape);
    EXPECT_FALSE(panel.quit_requested()) << "q in a line is a letter";
    panel.input('q');
    EXPECT_TRUE(panel.quit_requested());
}

// With the firmware: the start screen and the first results, framed as the module.
class BenchPanelFirmwareTest : public BenchPanelTest, public ::testing::WithParamInterface<unsigned> {
protected:
    BenchPanelFirmwareTest() : BenchPanelTest(GetParam()) {}
};

TEST_P(BenchPanelFirmwareTest, TheScreenShowsTheModuleTheLedAndTheSerialLines) {
    const unsigned columns = GetParam();
    board.run(sim::linked_firmware(), 3300 * kPsPerMs);
    const BenchPanel::View v = panel.view(100, 30, "t = 3.30 s");
    ASSERT_EQ(v.lines.size(), 30u);
    EXPECT_EQ(v.lcd_width, static_cast<int>(columns));
    const auto screen = board.find_device<sim::Hd44780>()->screen();
    for (int line = 0; line < 2; ++line) {
        const std::string& row = v.lines[static_cast<std::size_t>(v.lcd_row + line)];
        // "   │ " then the cells, then " │"
        const std::string cells = row.substr(std::string("   \u2502 ").size(), columns);
        EXPECT_EQ(cells, screen[static_cast<std::size_t>(line)]) << row;
        EXPECT_EQ(row.substr(std::string("   \u2502 ").size() + columns, std::string(" \u2502").size()), " \u2502")
            << "the frame closes after all " << columns << " columns: " << row;
    }
    EXPECT_NE(screen[0].find("1.00000000000"), std::string::npos) << screen[0];
    std::string all;
    for (const std::string& l : v.lines) all += l + "\n";
    EXPECT_NE(all.find("  1.00000000000 MHz"), std::string::npos) << "a serial result line\n" << all;
    EXPECT_NE(all.find(std::to_string(columns) + " x 2 LCD   contrast input 40 %"), std::string::npos)
        << "the default contrast 20 of 50\n"
        << all;
    EXPECT_NE(all.find("Input 1 MHz"), std::string::npos) << all;
    EXPECT_NE(all.find("t = 3.30 s"), std::string::npos) << all;
    for (const std::string& l : v.lines) EXPECT_EQ(text_width(l), 100) << l;
}

INSTANTIATE_TEST_SUITE_P(Widths, BenchPanelFirmwareTest, ::testing::Values(16u, 20u));

TEST_F(BenchPanelTest, TheLedShowsAPulseThatCameAndWentBetweenTwoViews) {
    auto led_lit = [&] {
        for (const std::string& l : panel.view(100, 30, "").lines) {
            if (l.find("LED \u25cf") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_FALSE(led_lit());
    board.outside().drive(BenchPanel::kLedGpio, true);
    board.outside().drive(BenchPanel::kLedGpio, false);
    EXPECT_TRUE(led_lit());
    EXPECT_FALSE(led_lit()) << "shown once";
}

}  // namespace
