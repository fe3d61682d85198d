// Result formatting: the number texts, the centred result line and the
// automatic digit choice.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "core/parameter_set.h"
#include "measure/arith128.h"
#include "measure/regression.h"
#include "measure/evaluation.h"
#include "measure/result_text.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 50-character output buffer followed by guard bytes that no call may touch.
struct GuardedBuffer {
    static constexpr std::size_t kGuard = 64;
    static constexpr char kFill = 'X';
    std::array<char, FX_PUFFER_LAENGE + kGuard> bytes{};

    GuardedBuffer() { bytes.fill(kFill); }
    char* data() { return bytes.data(); }

    bool guard_intact() const {
        for (std::size_t i = FX_PUFFER_LAENGE; i < bytes.size(); ++i) {
            if (bytes[i] != kFill) return false;
        }
        return true;
    }
    // Length of the terminated text, or npos when no terminator lies inside the 50 characters.
    std::size_t text_length() const {
        const void* nul = std::memchr(bytes.data(), '\0', FX_PUFFER_LAENGE);
        return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()) : std::string::npos;
    }
    std::string text() const { return std::string(bytes.data(), text_length()); }
};

struct Settings {
    uint8_t format = 0;
    uint8_t mhz_only = 0;
    uint8_t width = 16;
};

void apply(const Settings& s) {
    anzeige_format = s.format;
    nur_MHz = s.mhz_only;
    lcd_breite = s.width;
}

std::string format_text(const char* prefix, double value, uint8_t mode, uint8_t digits) {
    GuardedBuffer buf;
    wandel_Fx(prefix, value, mode, buf.data(), digits);
    EXPECT_TRUE(buf.guard_intact());
    EXPECT_NE(buf.text_length(), std::string::npos);
    return buf.text();
}

std::string centred_text(const char* prefix, double value, uint8_t mode, uint8_t digits) {
    GuardedBuffer buf;
    Fx_str_mittig(prefix, value, mode, buf.data(), digits);
    EXPECT_TRUE(buf.guard_intact());
    EXPECT_NE(buf.text_length(), std::string::npos);
    return buf.text();
}

// One formatting case: value, mode, digits and settings -> exact text.
struct TextCase {
    const char* prefix;
    double value;
    uint8_t mode;
    uint8_t digits;
    Settings settings;
    const char* expected;
};

// Non-printable bytes as \xNN, so that test names stay plain text.
std::string printable(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7f) {
            out += *p;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "prefix \"" << printable(c.prefix) << "\" value " << c.value << " mode " << int(c.mode) << " digits "
        << int(c.digits) << " format " << int(c.settings.format) << " nur_MHz " << int(c.settings.mhz_only)
        << " width " << int(c.settings.width) << " -> \"" << printable(c.expected) << "\"";
}

class TextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTable, WandelFxGivesTheExactText) {
    const TextCase& c = GetParam();
    apply(c.settings);
    EXPECT_EQ(format_text(c.prefix, c.value, c.mode, c.digits), c.expected);
}

constexpr Settings kPlain{0, 0, 16};
constexpr Settings kExp{1, 0, 16};
constexpr Settings kComma{2, 0, 16};
constexpr Settings kExpComma{3, 0, 16};
constexpr Settings kMHz{0, 1, 16};

// The worked examples of the result formatting.
const TextCase kReferenceExamples[] = {
    {"", 10000000.0, 0, 12, kPlain, "10.0000000000 MHz"},
    {"", 10000000.0, 0, 12, kExp, "10.0000000000E+6"},
    {"", 10000000.0, 0, 12, kComma, "10,0000000000 MHz"},
    {"", 10000000.0, 0, 12, kExpComma, "10,0000000000E+6"},
    {"", 10000000.0, 1, 12, kPlain, "100.000000000 ns "},
    {"", 1234.5, 0, 6, kPlain, "1.23450 kHz"},
    {"", 999.9996, 0, 6, kPlain, "1.00000 kHz"},
    {"", 9.99996, 0, 5, kPlain, "10.000 Hz "},
    {"", 99999.99, 0, 6, kPlain, "100.000 kHz"},
    {"F ", 50.0, 0, 8, kPlain, "F 50.000000 Hz "},
    {"P ", 50.0, 1, 8, kPlain, "P 20.000000 ms "},
    {"", 3000.0, 2, 8, kPlain, "3.0000000 krpm"},
    {"", 12.3456789, 2, 9, kExp, "12.3456789E+0"},
    {"", 0.5, 0, 8, kPlain, "500.00000 mHz"},
    {"", 0.0005, 0, 8, kPlain, "0.0000000 Hz "},
    {"", 1500000000.0, 0, 10, kPlain, "1.500000000 GHz"},
    {"", 32768.0, 1, 10, kPlain, "30.51757813 us "},
    {"", 0.25, 1, 8, kPlain, "4.0000000 sek"},
    {"\xe5 ", 0.0123, 0, 10, kExp, "\xe5 12.30000000E-3"},
    // Fixed MHz form: the prefix is not written.
    {"F ", 10000000.0, 0, 12, kMHz, "10.0000000000 MHz"},
    {"F ", 123456.789, 0, 12, kMHz, " .123456789000 MHz"},
    {"F ", 1500000000.0, 0, 10, kMHz, "1500.000000 MHz"},
};
INSTANTIATE_TEST_SUITE_P(Reference, TextTable, ::testing::ValuesIn(kReferenceExamples));

// Rounding that carries into a new leading digit: within the unit, into the
// next unit, in every family of units and in exponent form.
const TextCase kRoundingCarries[] = {
    {"", 9.99996, 0, 5, kPlain, "10.000 Hz "},
    {"", 99.99996, 0, 6, kPlain, "100.000 Hz "},
    {"", 999.99996, 0, 7, kPlain, "1.000000 kHz"},
    {"", 999999.9999, 0, 8, kPlain, "1.0000000 MHz"},
    {"", 999999999.9, 0, 6, kPlain, "1.00000 GHz"},
    {"", 0.99999996, 0, 6, kPlain, "1.00000 Hz "},
    {"", 999.9996, 0, 6, kExp, "1.00000E+3"},
    {"", 999.9996, 0, 6, kComma, "1,00000 kHz"},
    {"", 999.9996, 2, 6, kPlain, "1.00000 krpm"},
    {"", 0.9999996, 2, 6, kPlain, "1.00000 rpm"},
    // Periods: 999.9996 us -> 1.00000 ms; 9.999996 ns -> 10.0000 ns.
    {"", 1.0 / 999.9996e-6, 1, 6, kPlain, "1.00000 ms "},
    {"", 1.0 / 9.999996e-9, 1, 6, kPlain, "10.0000 ns "},
    // A carry at the largest unit stays in it and gains an integer place.
    {"", 999.9996e9, 0, 6, kPlain, "1000.00 GHz"},
    {"", 1.0 / 999.9996, 1, 6, kPlain, "1000.00 sek"},
    // 15 digits, the finest rounding step.
    {"", 9.9999999999999991, 0, 15, kPlain, "10.0000000000000 Hz "},
    // The scaling by 0.1 itself rounds 999.9999999999999 up to 1000: a 1 MHz
    // input measured a hair low, and the period of one a hair high.
    {"", 999999.99999999988, 0, 12, kPlain, "1.00000000000 MHz"},
    {"P ", 1000000.0000000001, 1, 12, kPlain, "P 1.00000000000 us "},
    {"", 999.9999999999999, 2, 10, kPlain, "1.000000000 krpm"},
};
INSTANTIATE_TEST_SUITE_P(Carry, TextTable, ::testing::ValuesIn(kRoundingCarries));

// The ends of the unit ranges and values that cannot be shown.
const TextCase kRangeEnds[] = {
    // A period of 1000 s is not "1 mHz": seconds are the largest time unit.
    {"", 0.001, 1, 8, kPlain, "1000.0000 sek"},
    {"", 0.001, 1, 8, kExp, "1000.0000E+0"},
    // Above 999 GHz the integer part grows in GHz (outside prescaler factor).
    {"", 1.5e12, 0, 10, kPlain, "1500.000000 GHz"},
    {"", 2.9999e13, 2, 12, kPlain, "29999.0000000 Grpm"},
    // More integer places than digits: the number keeps its magnitude.
    {"", 1.23456e14, 0, 5, kPlain, "123460 GHz"},
    {"", 123.0, 0, 2, kPlain, "120 Hz "},
    // Below 1 ps the period shows leading zeros in ps.
    {"", 2e13, 1, 5, kPlain, "0.0500 ps "},
    // Nothing to show: zeros, in Hz, rpm, or seconds for a period.
    {"", kNaN, 0, 8, kPlain, "0.0000000 Hz "},
    {"", -50.0, 0, 8, kPlain, "0.0000000 Hz "},
    {"", 0.0, 2, 5, kPlain, "0.0000 rpm"},
    {"", kNaN, 1, 8, kPlain, "0.0000000 sek"},
    {"", 0.0, 1, 8, kExp, "0.0000000E+0"},
    {"", kInf, 0, 6, kPlain, "0.00000 Hz "},
    {"", kInf, 1, 6, kPlain, "0.00000 sek"},
    {"", 1e24, 0, 6, kPlain, "0.00000 Hz "},
    // Digits above 15 are taken as 15.
    {"", 10000000.0, 0, 16, kPlain, "10.0000000000000 MHz"},
    {"", 10000000.0, 0, 255, kPlain, "10.0000000000000 MHz"},
    // Fixed MHz form with fewer digits than integer places: no decimals, not
    // the library's default of six.
    {"", 1500000000.0, 0, 3, kMHz, "1500 MHz"},
    {"", 1500000000.0, 0, 200, kMHz, "1500.00000000000 MHz"},
};
INSTANTIATE_TEST_SUITE_P(Range, TextTable, ::testing::ValuesIn(kRangeEnds));

// Centred line: value and digits with the width -> exact line.
class CentredTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(CentredTable, FxStrMittigGivesTheExactLine) {
    const TextCase& c = GetParam();
    apply(c.settings);
    EXPECT_EQ(centred_text(c.prefix, c.value, c.mode, c.digits), c.expected);
}

constexpr Settings kWidth16{0, 0, 16};
constexpr Settings kWidth20{0, 0, 20};

const TextCase kCentredExamples[] = {
    {"", 10000000.0, 0, 12, kWidth16, "10.0000000000 MH"},
    {"", 10000000.0, 0, 12, kWidth20, " 10.0000000000 MHz  "},
    {"F ", 10000000.0, 0, 8, kWidth16, "F 10.000000 MHz "},
    {"", 50.0, 0, 5, kWidth16, "   50.000 Hz    "},
};
INSTANTIATE_TEST_SUITE_P(Reference, CentredTable, ::testing::ValuesIn(kCentredExamples));

// Widths other than 16 and 20 (a damaged stored setting): the line is fully
// blank-filled to the width, and never longer than the buffer holds.
const TextCase kCentredWidths[] = {
    {"F ", 10000000.0, 0, 8, {0, 0, 24}, "    F 10.000000 MHz     "},
    {"F ", 10000000.0, 0, 8, {0, 0, 8}, "F 10.000"},
    {"F ", 10000000.0, 0, 8, {0, 0, 0}, ""},
    {"F ", 10000000.0, 0, 8, {0, 0, 255}, "                 F 10.000000 MHz                 "},
    {"F ", 10000000.0, 0, 8, {0, 0, 50}, "                 F 10.000000 MHz                 "},
};
INSTANTIATE_TEST_SUITE_P(Width, CentredTable, ::testing::ValuesIn(kCentredWidths));

// A previous, longer line in the caller's buffer leaves nothing behind.
TEST(FxStrMittig, OverwritesAnEarlierLongerLine) {
    apply({0, 0, 40});
    GuardedBuffer buf;
    Fx_str_mittig("", 1234.5, 0, buf.data(), 15);
    Fx_str_mittig("", 50.0, 0, buf.data(), 5);
    EXPECT_EQ(buf.text(), std::string(15, ' ') + "50.000 Hz " + std::string(15, ' '));
    EXPECT_TRUE(buf.guard_intact());
}

// No combination of settings, digits, prefix and value writes past the
// 50-character buffer or leaves it unterminated.
TEST(BufferSafety, NoTextOperationWritesPastItsBuffer) {
    const double values[] = {0.0,   -1.0,  kNaN,  kInf,   -kInf,  5e-324, 1e-300, 0.001, 0.999999999999999,
                             999.9999999999999, 9.999999999999999e14, 9.99999999999999e23, 1e24,
                             1e300, std::numeric_limits<double>::max()};
    const uint8_t digits[] = {0, 1, 5, 12, 15, 16, 99, 255};
    const uint8_t widths[] = {0, 16, 20, 21, 40, 48, 49, 50, 51, 100, 255};
    const std::string long_prefix(80, 'p');
    const char* prefixes[] = {"", "\xe5 ", long_prefix.c_str()};

    for (uint8_t format = 0; format < 4; ++format)
        for (uint8_t mhz = 0; mhz < 2; ++mhz)
            for (uint8_t mode = 0; mode < 4; ++mode)
                for (double v : values)
                    for (uint8_t d : digits)
                        for (const char* p : prefixes) {
                            apply({format, mhz, 16});
                            GuardedBuffer text;
                            wandel_Fx(p, v, mode, text.data(), d);
                            ASSERT_TRUE(text.guard_intact()) << "value " << v << " mode " << int(mode)
                                                             << " digits " << int(d) << " format " << int(format);
                            ASSERT_NE(text.text_length(), std::string::npos) << "value " << v;
                            for (uint8_t w : widths) {
                                apply({format, mhz, w});
                                GuardedBuffer line;
                                Fx_str_mittig(p, v, mode, line.data(), d);
                                ASSERT_TRUE(line.guard_intact()) << "width " << int(w) << " value " << v;
                                ASSERT_EQ(line.text_length(), std::min<std::size_t>(w, FX_PUFFER_LAENGE - 1))
                                    << "width " << int(w) << " value " << v;
                            }
                        }
}

// A long prefix is shortened so that the whole number and its unit still fit.
TEST(BufferSafety, LongPrefixKeepsTheNumberAndUnit) {
    apply(kPlain);
    const std::string prefix(80, 'p');
    const std::string text = format_text(prefix.c_str(), 1.23456e14, 0, 15);
    ASSERT_LE(text.size(), FX_PUFFER_LAENGE - 1u);
    EXPECT_EQ(text.substr(text.size() - 20), "123456.000000000 GHz");
}

// --- Automatic digit choice ---------------------------------------------------

// The level of the hysteresis is kept between calls; a measure of zero walks
// it down one level per call, so five calls return it to the lowest level.
void reset_digit_hysteresis() {
    for (int i = 0; i < 6; ++i) berechne_stellen(0.0, 0);
}

struct DigitsCase {
    double t;
    uint32_t n;
    uint8_t expected;
};

void PrintTo(const DigitsCase& c, std::ostream* os) {
    *os << "t " << c.t << " s, n " << c.n << " -> " << int(c.expected);
}

class DigitsFromRest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DigitsFromRest, FirstChoice) {
    reset_digit_hysteresis();
    const DigitsCase& c = GetParam();
    EXPECT_EQ(berechne_stellen(c.t, c.n), c.expected);
}

const DigitsCase kDigitsReference[] = {
    {1.0, 1000, 11},
    {1.0, 40, 10},
    {0.05, 40, 5},
    {10.0, 10000, 13},
};
INSTANTIATE_TEST_SUITE_P(Reference, DigitsFromRest, ::testing::ValuesIn(kDigitsReference));

// Each point count threshold adds a decade only when it is exceeded.
const DigitsCase kDigitsPointCounts[] = {
    {0.1, 50, 9},        {0.1, 51, 10},      {0.1, 5000, 10},   {0.1, 5001, 11},
    {0.1, 500000, 11},   {0.1, 500001, 12},  {0.1, 0xFFFFFFFFu, 12},
    {0.098, 0, 5},       {0.099, 0, 9},      {0.99, 0, 10},     {9.9, 0, 11},
    {99.0, 0, 12},       {990.0, 0, 13},     {1e9, 0xFFFFFFFFu, 13},
    {0.0, 0, 5},         {-3.0, 1000, 5},    {kNaN, 1000, 5},
};
INSTANTIATE_TEST_SUITE_P(Thresholds, DigitsFromRest, ::testing::ValuesIn(kDigitsPointCounts));

TEST(Digits, SameMeasureTwiceAtTheThresholdClimbsOneLevel) {
    reset_digit_hysteresis();
    EXPECT_EQ(berechne_stellen(98.0, 0), 11);
    EXPECT_EQ(berechne_stellen(98.0, 0), 12);
}

// Climbing level by level and back down: a level is entered at its threshold
// less the offset of the level below and left about 10 % under its threshold.
TEST(Digits, HysteresisUpAndDown) {
    reset_digit_hysteresis();
    const DigitsCase sequence[] = {
        {0.0985, 0, 5},   {0.0995, 0, 9},   {0.985, 0, 10}, {9.85, 0, 11},  {98.5, 0, 12},
        {985.0, 0, 13},   {890.5, 0, 13},   {889.5, 0, 12}, {89.05, 0, 12}, {88.95, 0, 11},
        {8.905, 0, 11},   {8.895, 0, 10},   {0.8905, 0, 10}, {0.8895, 0, 9}, {0.08905, 0, 9},
        {0.08895, 0, 5},  {0.0985, 0, 5},
    };
    for (const DigitsCase& step : sequence) {
        EXPECT_EQ(berechne_stellen(step.t, step.n), step.expected) << "t " << step.t;
    }
}

// The same measure after a level drop stays at the lower level: the lower
// level's smaller offset no longer reaches the upper threshold.
TEST(Digits, TwelveDigitsAreLeftBelowEightyNine) {
    reset_digit_hysteresis();
    ASSERT_EQ(berechne_stellen(98.0, 0), 11);
    ASSERT_EQ(berechne_stellen(98.0, 0), 12);
    EXPECT_EQ(berechne_stellen(89.0, 0), 12);
    EXPECT_EQ(berechne_stellen(88.9, 0), 11);
    EXPECT_EQ(berechne_stellen(88.9, 0), 11);
}

}  // namespace
