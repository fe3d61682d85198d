// Decimal text of 32-bit integers: the digits, the sign, and the 12 bytes
// that the longest text with its NUL needs.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "serial/uart_port.h"

namespace {

struct TextCase {
    int32_t value;
    const char* text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.value; }

class Long2aTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(Long2aTest, DigitsWithoutLeadingZerosAndASignOnlyWhenNegative) {
    char text[LONG2A_LAENGE];
    long2a(GetParam().value, text, 0);
    EXPECT_STREQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, Long2aTest,
                         ::testing::Values(TextCase{0, "0"}, TextCase{7, "7"}, TextCase{10, "10"},
                                           TextCase{1000, "1000"}, TextCase{-5, "-5"}, TextCase{-1, "-1"},
                                           TextCase{999999999, "999999999"}, TextCase{1000000000, "1000000000"},
                                           TextCase{-1000000000, "-1000000000"}, TextCase{1000000001, "1000000001"},
                                           TextCase{INT32_MAX, "2147483647"}, TextCase{INT32_MIN, "-2147483648"}));

// Whatever the value, the text and its NUL fill at most the first 12 bytes
// and nothing before the buffer is touched.
class Long2aBoundsTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(Long2aBoundsTest, WritesAtMostTwelveBytes) {
    std::array<char, 8 + 32> mem;
    mem.fill('\x5a');
    char* text = mem.data() + 8;
    long2a(GetParam(), text, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(mem[i], '\x5a') << "byte " << 8 - i << " before the text";
    }
    for (std::size_t i = LONG2A_LAENGE; i < 32; ++i) {
        EXPECT_EQ(text[i], '\x5a') << "byte " << i << " of the text";
    }
    EXPECT_LT(std::strlen(text), static_cast<std::size_t>(LONG2A_LAENGE));
}

INSTANTIATE_TEST_SUITE_P(Extremes, Long2aBoundsTest,
                         ::testing::Values(INT32_MIN, INT32_MIN + 1, -1000000000, -1, 0, 1, 999999999, 1000000000,
                                           INT32_MAX));

}  // namespace
