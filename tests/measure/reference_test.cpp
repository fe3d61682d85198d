// The reference in use: the offset in force, the trim filter of the
// potentiometer and the factor it gives.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/parameter_set.h"
#include "core/system_main.h"

namespace {

constexpr int32_t START = 61410;  // 30 x 2047: the filter starts at +2047 ppb

int32_t settle(uint32_t reading, int steps = 3000) {
    int32_t s = START;
    for (int i = 0; i < steps; ++i) s = abgleich_filterschritt(s, reading);
    return s;
}

TEST(TrimFilter, FirstStepFromTheStartValue) {
    const int32_t s = abgleich_filterschritt(START, 2047);
    EXPECT_EQ(s, 59363);
    EXPECT_NEAR((abgleich_korrektur(s) - 1.0) * 1e9, 1978.7667, 1e-3);
}

// In the steady state s / 30 (truncated) equals the reading's deviation from
// 2047, so the correction is that deviation in ppb; the truncation leaves a
// dead band just under 1 ppb wide.
TEST(TrimFilter, SettlesAtTheReadingsDeviationInPpb) {
    for (uint32_t reading : {2347u, 2047u, 1747u, 0u, 4095u}) {
        const int32_t deviation = static_cast<int32_t>(reading) - 2047;
        const int32_t s = settle(reading);
        EXPECT_EQ(abgleich_filterschritt(s, reading), s) << reading;  // a fixed point
        EXPECT_EQ(s / 30, deviation) << reading;
        EXPECT_NEAR((abgleich_korrektur(s) - 1.0) * 1e9, deviation, 1.0) << reading;
    }
    EXPECT_EQ(settle(0), -61410);  // the lower end: -2047 ppb
    EXPECT_EQ(settle(4095), 61440);  // the upper end: +2048 ppb
}

// The division truncates towards zero for negative states too.
TEST(TrimFilter, NegativeStateLosesItsThirtiethRoundedTowardsZero) {
    EXPECT_EQ(abgleich_filterschritt(-90, 2047), -87);
    EXPECT_EQ(abgleich_filterschritt(-89, 2047), -87);
    EXPECT_EQ(abgleich_filterschritt(89, 2047), 87);
}

TEST(TrimFilter, TimeConstantIsAboutThirtySteps) {
    // After 30 steps towards 0 ppb about 1/e of the start deviation is left.
    int32_t s = START;
    for (int i = 0; i < 30; ++i) s = abgleich_filterschritt(s, 2047);
    EXPECT_NEAR(static_cast<double>(s) / START, 0.36, 0.02);
}

TEST(ReferenceOffset, FollowsTheReferenceInUse) {
    Fintern_offset = 111;
    Fextern_offset = -222;
    ex_ref_aktiv = 0;
    setze_F1_offset();
    EXPECT_EQ(F1_offset, 111);
    ex_ref_aktiv = 1;
    setze_F1_offset();
    EXPECT_EQ(F1_offset, -222);
    Fintern_offset = 5;  // the internal offset changes while the external reference is in use
    setze_F1_offset();
    EXPECT_EQ(F1_offset, -222);
}

}  // namespace
