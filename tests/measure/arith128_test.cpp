// The exact 128-bit arithmetic of the regression sums, checked against the
// host compiler's unsigned __int128.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "measure/arith128.h"
#include "measure/result_text.h"
#include "core/reference_trim.h"

namespace {

using u128 = unsigned __int128;

u128 join(uint64_t high, uint64_t low) { return (static_cast<u128>(high) << 64) | low; }
uint64_t high_of(u128 v) { return static_cast<uint64_t>(v >> 64); }
uint64_t low_of(u128 v) { return static_cast<uint64_t>(v); }

// Operands that put a carry across every 16- and 32-bit boundary of the
// partial products, and the zero and small high words the fast paths take.
std::vector<uint64_t> edge_operands() {
    std::vector<uint64_t> v = {
        0,
        1,
        2,
        0xFFFF,
        0x10000,
        0xFFFFFFFF,
        0x100000000,
        0x1FFFFFFFF,
        0xFFFF0000FFFF,
        0xFFFFFFFFFFFF,          // high word below 2^16
        0x0000FFFF00000000,
        0x00010000FFFFFFFF,      // high word just above 2^16
        0x8000000000000000,
        0x8000000080000000,
        0xFFFFFFFF00000000,
        0xFFFFFFFFFFFFFFFE,
        0xFFFFFFFFFFFFFFFF,
        0x0123456789ABCDEF,
        0xFEDCBA9876543210,
        0x000000A8D4A51000,      // about 1.1 s in TDC units
    };
    return v;
}

TEST(Mul64to128, StatedEdgeCase) {
    uint64_t high = 0, low = 0;
    mul64to128(UINT64_MAX, UINT64_MAX, &high, &low);
    EXPECT_EQ(high, UINT64_MAX - 1);
    EXPECT_EQ(low, 1u);
}

TEST(Mul64to128, EdgeOperandsAgainstInt128) {
    for (uint64_t a : edge_operands()) {
        for (uint64_t b : edge_operands()) {
            uint64_t high = 0xDEAD, low = 0xBEEF;  // overwritten, not added to
            mul64to128(a, b, &high, &low);
            const u128 want = static_cast<u128>(a) * b;
            EXPECT_EQ(high, high_of(want)) << std::hex << a << " * " << b;
            EXPECT_EQ(low, low_of(want)) << std::hex << a << " * " << b;
        }
    }
}

TEST(Mul64to128, RandomOperandsOfEveryWidthAgainstInt128) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Random widths, so that zero and short high words occur often.
        const uint64_t a = rng() >> (rng() % 64);
        const uint64_t b = rng() >> (rng() % 64);
        uint64_t high = 0, low = 0;
        mul64to128(a, b, &high, &low);
        const u128 want = static_cast<u128>(a) * b;
        ASSERT_EQ(join(high, low), want) << std::hex << a << " * " << b;
    }
}

// Each case makes the carry run through a different word boundary.
TEST(Add128to128, CarriesAcrossEveryWordBoundary) {
    struct Case {
        u128 sum;
        u128 add;
    };
    const u128 ones32 = 0xFFFFFFFFu;
    const Case cases[] = {
        {ones32, 1},                                   // bit 31 -> 32
        {join(0, UINT64_MAX), 1},                      // bit 63 -> 64 (low word to high word)
        {join(ones32, UINT64_MAX), 1},                 // bits 31, 63, 95 at once
        {join(UINT64_MAX, UINT64_MAX), 1},             // wraps to 0 (modulo 2^128)
        {join(UINT64_MAX, UINT64_MAX), join(UINT64_MAX, UINT64_MAX)},
        {join(0x8000000000000000, 0x8000000000000000), join(0x8000000000000000, 0x8000000000000000)},
        {join(1, 0xFFFFFFFF00000000), join(2, 0x0000000100000000)},
        {0, 0},
    };
    for (const Case& c : cases) {
        uint64_t high = high_of(c.sum), low = low_of(c.sum);
        add128to128(high_of(c.add), low_of(c.add), &high, &low);
        const u128 want = c.sum + c.add;
        EXPECT_EQ(high, high_of(want));
        EXPECT_EQ(low, low_of(want));
    }
}

// The fused forms the accumulator uses: sum += a * b and sum += a * a.
TEST(FusedMultiplyAdd, EdgeOperandsOntoCarryingSumsAgainstInt128) {
    const u128 sums[] = {0, join(0, UINT64_MAX), join(UINT64_MAX, UINT64_MAX), join(0x0000FFFF, 0xFFFFFFFF00000000),
                         join(0x12345, 0x6789ABCDEF012345)};
    for (u128 start : sums) {
        for (uint64_t a : edge_operands()) {
            for (uint64_t b : edge_operands()) {
                uint64_t high = high_of(start), low = low_of(start);
                addiere_mul64to128(a, b, &high, &low);
                ASSERT_EQ(join(high, low), static_cast<u128>(start + static_cast<u128>(a) * b))
                    << std::hex << a << " * " << b;
            }
            uint64_t high = high_of(start), low = low_of(start);
            addiere_quad64to128(a, &high, &low);
            ASSERT_EQ(join(high, low), static_cast<u128>(start + static_cast<u128>(a) * a)) << std::hex << a;
        }
    }
}

TEST(FusedMultiplyAdd, LongRandomAccumulationAgainstInt128) {
    std::mt19937_64 rng(11);
    uint64_t qh = 0, ql = 0, ph = 0, pl = 0;
    u128 q = 0, p = 0;
    for (int i = 0; i < 200000; ++i) {
        const uint64_t a = rng() >> (rng() % 64);
        const uint64_t b = rng() >> (rng() % 64);
        addiere_quad64to128(a, &qh, &ql);
        addiere_mul64to128(a, b, &ph, &pl);
        q += static_cast<u128>(a) * a;
        p += static_cast<u128>(a) * b;
        ASSERT_EQ(join(qh, ql), q) << i;
        ASSERT_EQ(join(ph, pl), p) << i;
    }
}

TEST(From128to64double, StatedValues) {
    EXPECT_EQ(from128to64double(0, 12345), 12345.0);
    EXPECT_EQ(from128to64double(1, 0), 18446744073709551616.0);  // 2^64
    EXPECT_EQ(from128to64double(0, 0), 0.0);
    EXPECT_EQ(from128to64double(0, UINT64_MAX), 18446744073709551616.0);  // rounds to nearest
}

// 2^64 + 6143 halves (rounding up) to 2^63 + 3072, which lies half-way
// between two doubles and goes to the even one, 2^63 + 4096. A truncating
// halving would give 2^63 + 3071 and end 4096 lower.
TEST(From128to64double, HalvingRoundsUp) {
    EXPECT_EQ(from128to64double(1, 6143), std::ldexp(1.0, 64) + 8192.0);
}

// The largest values: 2^128 - 1 must not collapse to 0 (v + 1 wraps there),
// and the scale 2^k passes 2^63.
TEST(From128to64double, LargestValuesKeepTheirMagnitude) {
    EXPECT_EQ(from128to64double(UINT64_MAX, UINT64_MAX), std::ldexp(1.0, 128));
    EXPECT_EQ(from128to64double(0x8000000000000000, 0), std::ldexp(1.0, 127));
    EXPECT_EQ(from128to64double(UINT64_MAX, 0), std::ldexp(1.0, 128));
    EXPECT_EQ(from128to64double(0x4000000000000000, 0), std::ldexp(1.0, 126));
}

// Each halving rounds up, so the result may lie a little above the exact
// value, never more than a few units in the last place.
TEST(From128to64double, CloseToTheExactValueAtEveryMagnitude) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const unsigned shift = static_cast<unsigned>(rng() % 128);
        const u128 v = (join(rng(), rng()) >> shift) | 1;
        const double got = from128to64double(high_of(v), low_of(v));
        const long double exact = static_cast<long double>(v);
        const long double rel = std::fabs((static_cast<long double>(got) - exact) / exact);
        ASSERT_LE(rel, 4 * std::ldexp(1.0L, -53)) << std::hex << high_of(v) << ' ' << low_of(v);
    }
}

}  // namespace
