// The reference in use: the offset in force, the trim filter of the
// potentiometer and the factor it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "hw/hw.h"
#include "sim/board/board.h"
#include "sim/rp2040/chip.h"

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

// The presence test on the board: a potentiometer anywhere on its travel,
// end stops included, is found and then filtered once per tick; an open input
// follows the pulls to the rails and the factor stays 1.0.
class TrimCheck : public ::testing::TestWithParam<int> {};

TEST_P(TrimCheck, PresenceTestThenOneFilterStepPerTick) {
    const int code = GetParam();
    sim::BoardOptions options;
    options.measurement.pot_code = code;
    sim::Board board(options);
    board.chip().make_current();
    reset_io();
    init_clock();
    init_adc0();
    board.chip().idle_for(100'000'000);  // 100 us: conversions running
    teste_abgleich();                    // the presence test; no tick yet
    EXPECT_EQ(f_ref_korrektur, 1.0);
    int32_t s = START;
    for (int tick = 0; tick < 5; ++tick) {
        adc_flag = 1;
        teste_abgleich();
        EXPECT_EQ(adc_flag, code >= 0 ? 0 : 1);
        if (code >= 0) {
            s = abgleich_filterschritt(s, static_cast<uint32_t>(code));
            EXPECT_EQ(f_ref_korrektur, abgleich_korrektur(s)) << tick;
        } else {
            EXPECT_EQ(f_ref_korrektur, 1.0);
        }
        teste_abgleich();  // without a tick nothing changes
        EXPECT_EQ(f_ref_korrektur, code >= 0 ? abgleich_korrektur(s) : 1.0);
    }
    // The pad is left analogue: output off, input buffer off, no pulls.
    EXPECT_EQ(board.chip().read(hw::pads_bank0::gpio(28)), 0x80u);
}

INSTANTIATE_TEST_SUITE_P(Pot, TrimCheck, ::testing::Values(-1, 0, 2047, 2347, 4095),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("none") : "code_" + std::to_string(info.param);
                         });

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
