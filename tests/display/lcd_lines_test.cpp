// The text lines: geometry tables, positioning, clearing, the window of 16
// columns, the gate lcd_vorhanden, and centring within a buffer's bounds.
#include <cstring>

#include "display_fixture.h"

namespace displaytest {
namespace {

struct TableCase {
    uint8_t width;
    std::array<uint8_t, 5> zeilen;
    std::array<uint8_t, 5> start;
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << int(c.width); }

class ZeilenTabTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(ZeilenTabTest, WidthGivesTheLineTablesAndTheWindowStart) {
    init_zeilen_breite(GetParam().width);
    EXPECT_EQ(lcd_breite, GetParam().width);
    EXPECT_EQ(zeilen_tab, GetParam().zeilen);
    EXPECT_EQ(lcd_zeile_start, GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Widths, ZeilenTabTest,
                         ::testing::Values(TableCase{16, {0x00, 0x7f, 0xbf, 0x8f, 0xcf}, {0x01, 0x80, 0xc0, 0x90, 0xd0}},
                                           TableCase{20, {0x00, 0x7f, 0xbf, 0x93, 0xd3}, {0x03, 0x82, 0xc2, 0x96, 0xd6}},
                                           // A damaged stored width is laid out as 16 columns, so
                                           // every line start stays a set-DDRAM-address command.
                                           TableCase{14, {0x00, 0x7f, 0xbf, 0x8f, 0xcf}, {0x01, 0x80, 0xc0, 0x90, 0xd0}},
                                           TableCase{255, {0x00, 0x7f, 0xbf, 0x8f, 0xcf}, {0x01, 0x80, 0xc0, 0x90, 0xd0}}));

class LinesTest : public DisplayTest, public ::testing::WithParamInterface<unsigned> {
protected:
    LinesTest() : DisplayTest(GetParam()) {
        lcd_breite = static_cast<uint8_t>(GetParam());
        lcd_init();
        lcd->clear_logs();
    }
    std::string line(int n) const { return lcd->screen()[n - 1]; }
};

TEST_P(LinesTest, InitZeilenBreiteSendsNothing) {
    init_zeilen_breite(static_cast<uint8_t>(GetParam()));
    EXPECT_TRUE(lcd->strobes().empty());
}

// A 16-character menu text sits in the centred window; the full-width result
// lines start at column 1.
TEST_P(LinesTest, MenuTextsUseTheCentredWindowAndResultsTheFullWidth) {
    const unsigned w = GetParam();
    const std::string full = std::string("abcdefghijklmnopqrst").substr(0, w);
    lcd_messwert_zeile1(full.c_str());
    lcd_messwert_zeile2(full.c_str());
    EXPECT_EQ(line(1), full);
    lcd_zeile1("0123456789ABCDEF");
    lcd_zeile2("0123456789ABCDEF");
    const std::string expected = w == 16 ? "0123456789ABCDEF" : "ab0123456789ABCDEFst";
    EXPECT_EQ(line(1), expected);
    EXPECT_EQ(line(2), expected);
    const auto w_log = writes();
    EXPECT_EQ(w_log[0], (std::pair<bool, uint8_t>{false, 0x80}));
    EXPECT_EQ(w_log[1 + w], (std::pair<bool, uint8_t>{false, 0xc0}));
    EXPECT_EQ(w_log[2 + 2 * w], (std::pair<bool, uint8_t>{false, w == 16 ? 0x80 : 0x82}));
}

TEST_P(LinesTest, ClearingLinesOneAndTwoWritesTheWholeWidth) {
    lcd_messwert_zeile1(std::string(GetParam(), 'x').c_str());
    lcd->clear_logs();
    loesche_lcd_zeile12();
    auto expected = command_then_text(0x80, std::string(GetParam(), ' '));
    for (const auto& b : command_then_text(0xc0, std::string(GetParam(), ' '))) expected.push_back(b);
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(line(1), std::string(GetParam(), ' '));
}

// Lines 3 and 4 are the DDRAM beyond the visible width of lines 1 and 2.
TEST_P(LinesTest, ClearingLinesThreeAndFourTouchesNothingVisible) {
    lcd_messwert_zeile1(std::string(GetParam(), 'x').c_str());
    lcd_zeile_spalte(3, 1);
    lcd_string("q");
    lcd_zeile_spalte(4, 1);
    lcd_string("q");
    ASSERT_EQ(lcd->ddram(GetParam()), 'q');
    ASSERT_EQ(lcd->ddram(0x40 + GetParam()), 'q');
    loesche_lcd_zeile34();
    EXPECT_EQ(line(1), std::string(GetParam(), 'x'));
    EXPECT_EQ(lcd->ddram(GetParam()), ' ');
    EXPECT_EQ(lcd->ddram(0x40 + GetParam()), ' ');
}

INSTANTIATE_TEST_SUITE_P(Widths, LinesTest, ::testing::Values(16u, 20u));

struct PositionCase {
    uint8_t zeile, spalte;
    int command;  // -1: nothing is sent
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << "line" << int(c.zeile) << "_col" << int(c.spalte); }

class PositionTest : public DisplayTest, public ::testing::WithParamInterface<PositionCase> {
protected:
    void SetUp() override {
        lcd_init();
        lcd->clear_logs();
    }
};

TEST_P(PositionTest, LineAndColumnGiveTheAddressCommand) {
    lcd_zeile_spalte(GetParam().zeile, GetParam().spalte);
    const auto w = writes();
    if (GetParam().command < 0) {
        EXPECT_TRUE(lcd->strobes().empty());
    } else {
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], (std::pair<bool, uint8_t>{false, static_cast<uint8_t>(GetParam().command)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionTest,
                         ::testing::Values(PositionCase{2, 7, 0xc6}, PositionCase{1, 1, 0x80}, PositionCase{3, 1, 0x90},
                                           PositionCase{4, 16, 0xdf}, PositionCase{2, 0, -1}, PositionCase{0, 5, -1},
                                           PositionCase{5, 1, -1}, PositionCase{255, 3, -1}));

class AbsentTest : public DisplayTest {
protected:
    void SetUp() override {
        lcd_init();
        lcd->clear_logs();
        lcd_vorhanden = 0;
    }
};

TEST_F(AbsentTest, GatedOperationsKeepOffTheBus) {
    lcd_zeile1("a");
    lcd_zeile2("b");
    lcd_messwert_zeile1("c");
    lcd_messwert_zeile2("d");
    lcd_string("e");
    loesche_lcd_zeile12();
    loesche_lcd_zeile34();
    EXPECT_TRUE(lcd->strobes().empty());
}

TEST_F(AbsentTest, PositioningIsNotGated) {
    lcd_zeile_spalte(2, 7);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].second, 0xc6);
}

struct CentreCase {
    const char* text;
    int width;
    const char* result;
};
void PrintTo(const CentreCase& c, std::ostream* os) { *os << "width" << c.width << "_length" << std::strlen(c.text); }

class CentreTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreTest, ContentSitsInTheMiddleOneColumnLeftWhenOdd) {
    char buf[LCD_TEXT_LAENGE] = {};
    std::strcpy(buf, GetParam().text);
    LCD_str_einmitten(buf, GetParam().width);
    EXPECT_STREQ(buf, GetParam().result) << '"' << GetParam().text << "\" in " << GetParam().width;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CentreTest,
    ::testing::Values(CentreCase{"  abc ", 16, "      abc       "}, CentreCase{"", 16, "                "},
                      CentreCase{"     ", 16, "                "},
                      CentreCase{"123456789012345", 16, "123456789012345 "},
                      CentreCase{"1234567890123456", 16, "1234567890123456"},
                      CentreCase{"Signal F?", 16, "   Signal F?    "}, CentreCase{"Signal F?", 20, "     Signal F?      "},
                      CentreCase{"a b", 6, " a b  "}, CentreCase{" \tx", 4, " \tx "},
                      // Content longer than the width is left unpadded.
                      CentreCase{"  too long for it ", 8, "too long for it"}));

// Whatever the width or the text, nothing beyond the 50 bytes of the buffer
// is written and nothing before it.
struct BoundCase {
    int width;
    std::size_t text_length;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << "width" << c.width << "_length" << c.text_length; }

class CentreBoundsTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(CentreBoundsTest, StaysInsideTheBuffer) {
    constexpr std::size_t guard = 16;
    std::array<char, guard + LCD_TEXT_LAENGE + guard> mem;
    mem.fill('\xa5');
    char* buf = mem.data() + guard;
    const std::size_t n = std::min<std::size_t>(GetParam().text_length, LCD_TEXT_LAENGE - 1);
    std::memset(buf, 'x', n);
    buf[n] = '\0';
    LCD_str_einmitten(buf, GetParam().width);
    for (std::size_t i = 0; i < guard; ++i) {
        EXPECT_EQ(mem[i], '\xa5') << "byte " << guard - i << " before the buffer";
        EXPECT_EQ(mem[guard + LCD_TEXT_LAENGE + i], '\xa5') << "byte " << i << " after the buffer";
    }
    EXPECT_LT(std::strlen(buf), static_cast<std::size_t>(LCD_TEXT_LAENGE));
}

INSTANTIATE_TEST_SUITE_P(Widths, CentreBoundsTest,
                         ::testing::Values(BoundCase{255, 3}, BoundCase{200, 49}, BoundCase{50, 0}, BoundCase{49, 10},
                                           BoundCase{-5, 3}, BoundCase{0, 0}, BoundCase{16, 49},
                                           BoundCase{1000000, 1}));

// A text longer than the 49 characters of a line buffer is cut there.
TEST(CentreLongText, TextBeyondTheLineBufferIsCut) {
    std::array<char, 80> buf;
    buf.fill('y');
    buf[79] = '\0';
    LCD_str_einmitten(buf.data(), 16);
    EXPECT_EQ(std::strlen(buf.data()), static_cast<std::size_t>(LCD_TEXT_LAENGE - 1));
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

// The time a result line takes on the bus, with the controller's busy times:
// at least the execution time per byte, since every byte waits for the busy flag.
TEST_P(LinesTest, ResultLineTakesTheExecutionTimesOfItsBytes) {
    const unsigned w = GetParam();
    const std::string text = std::string("F 10.000000000000000000").substr(0, w);
    const Picos called = chip.now();
    lcd_messwert_zeile1(text.c_str());
    const Picos returned = chip.now();
    std::vector<Hd44780::Transfer> writes_only;
    for (const auto& t : lcd->transfers()) {
        if (!t.read) writes_only.push_back(t);
    }
    ASSERT_EQ(writes_only.size(), w + 1);
    const double first_to_last_us = static_cast<double>(writes_only.back().at - writes_only.front().at) * 1e-6;
    const double call_us = static_cast<double>(returned - called) * 1e-6;
    std::cout << w << " columns: first command to last data byte " << first_to_last_us << " us, call " << call_us
              << " us\n";
    RecordProperty("first_command_to_last_byte_us", std::to_string(first_to_last_us));
    EXPECT_GE(first_to_last_us, w * 37.0);
    EXPECT_EQ(lcd->screen()[0], text);
}

}  // namespace
}  // namespace displaytest
