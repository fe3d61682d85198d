// The regression accumulator: one point per sub-interval from the captured
// edge count and the TDC time stamp, with wrap-safe differences, dropped and
// discarded points, prescaler scaling and exact sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/parameter_set.h"
#include "hw/regs.h"
#include "measure/acquisition.h"
#include "measure/arith128.h"
#include "measure/regression.h"
#include "measure/statistics.h"
#include "measure/statistics_state.h"
#include "sim/rp2040/chip.h"

namespace {

using u128 = unsigned __int128;

u128 join(const zahl128& z) { return (static_cast<u128>(z.high) << 64) | z.low; }

constexpr uint32_t PIN_VORTEILER = 16;

class Accumulator : public ::testing::Test {
protected:
    Accumulator() { chip.make_current(); }

    bool prescaler_pin_high() { return (chip.read(hw::sio::GPIO_OUT) >> PIN_VORTEILER) & 1u; }

    // The first sub-interval after power-up applies the prescaler state and
    // discards the next three event-bearing points.
    void settle() {
        F1_vorteiler_pruefen();
        for (int i = 0; i < 3; ++i) {
            F1_punkt_64(F1_start_ereignis + 1, F1_start_zeit + 1000);
        }
        ASSERT_EQ(F1_reg.n, 0u);
    }

    // The next sub-interval starts at edge count e and time stamp t, the record empty.
    void start_at(uint32_t e, uint64_t t) {
        F1_punkt_64(e, t);
        loesche_regression_64(&F1_reg);
    }

    sim::Chip chip;
};

TEST_F(Accumulator, ThreePointsGiveTheStatedSums) {
    settle();
    start_at(0, 0);
    F1_punkt_64(1, 100);
    F1_punkt_64(2, 200);
    F1_punkt_64(3, 300);
    EXPECT_EQ(F1_reg.n, 3u);
    EXPECT_EQ(F1_reg.xi, 300u);
    EXPECT_EQ(F1_reg.yi, 3u);
    EXPECT_EQ(F1_reg.sum_xi, 600u);
    EXPECT_EQ(F1_reg.sum_yi, 6u);
    EXPECT_EQ(join(F1_reg.sum_xi2), 140000u);
    EXPECT_EQ(join(F1_reg.sum_xiyi), 1400u);
}

// Differences are taken modulo 2^16 (edge count) and 2^40 (time stamp).
TEST_F(Accumulator, CountAndStampWrapGiveTheTrueDifferences) {
    struct Case {
        uint32_t e0, e1;
        uint64_t t0, t1;
        uint32_t events;
        uint64_t duration;
    };
    const Case cases[] = {
        {0xFFFE, 0x0003, 1000, 2000, 5, 1000},
        {0x1234, 0x1235, 0xFFFFFFFFF0, 0x10, 1, 0x20},
        {0xFFFF, 0x0000, 0xFFFFFFFFFF, 0x0, 1, 1},
        {0x0000, 0xFFFF, 0, 0xFFFFFFFFFF, 0xFFFF, 0xFFFFFFFFFF},
    };
    settle();
    for (const Case& c : cases) {
        start_at(c.e0, c.t0);
        F1_punkt_64(c.e1, c.t1);
        EXPECT_EQ(F1_mess_ereignisse, c.events);
        EXPECT_EQ(F1_mess_zeit, c.duration);
        EXPECT_EQ(F1_reg.yi, c.events);
        EXPECT_EQ(F1_reg.xi, c.duration);
        EXPECT_EQ(F1_start_ereignis, c.e1);
        EXPECT_EQ(F1_start_zeit, c.t1);
    }
}

// A sub-interval without events changes no sum and does not count down the
// discard, but the next point's differences start where it ended.
TEST_F(Accumulator, SubIntervalWithoutEventsOnlyMovesTheStartValues) {
    F1_vorteiler_pruefen();  // three event-bearing points to discard now
    F1_punkt_64(10, 1000);   // first: start values only (events from 0 to 10 discarded)
    F1_punkt_64(10, 2000);   // no events: dropped, discard not counted
    F1_punkt_64(11, 3000);   // discarded (2 left after this one)
    F1_punkt_64(12, 4000);   // discarded
    EXPECT_EQ(F1_reg.n, 0u);
    F1_punkt_64(12, 5000);   // no events
    EXPECT_EQ(F1_start_zeit, 5000u);
    F1_punkt_64(12, 6000);   // no events
    F1_punkt_64(15, 7000);   // the first accumulated point: 3 events in its 1000 units
    EXPECT_EQ(F1_reg.n, 1u);
    EXPECT_EQ(F1_reg.yi, 3u);
    EXPECT_EQ(F1_reg.xi, 1000u);
}

TEST_F(Accumulator, FirstSubIntervalAppliesThePrescalerAndRestarts) {
    auto_vorteiler_aktiv = 1;
    F1_messzeit = 1000;
    F1_mess_dauer = 17;
    F1_messwert_vorhanden = 1;
    F1_timeout_counter = 40;
    Fintern_offset = 123;
    F1_vorteiler_pruefen();
    EXPECT_TRUE(prescaler_pin_high());
    EXPECT_EQ(F1_mess_dauer, 1000u);  // the running gate counts as over
    EXPECT_EQ(F1_messwert_vorhanden, 0);
    EXPECT_EQ(F1_timeout_counter, 0u);
    EXPECT_EQ(stat_reset_angefordert, 1);
    EXPECT_EQ(F1_offset, 123);

    // No change, no new restart.
    F1_mess_dauer = 5;
    F1_vorteiler_pruefen();
    EXPECT_EQ(F1_mess_dauer, 5u);

    auto_vorteiler_aktiv = 0;
    F1_vorteiler_pruefen();
    EXPECT_FALSE(prescaler_pin_high());
    EXPECT_EQ(F1_mess_dauer, 1000u);
}

TEST_F(Accumulator, WithoutRestartOnSwitchingTheGateRunsOnButPointsAreStillDiscarded) {
    auto_vorteiler_umschaltung = 0;
    F1_mess_dauer = 17;
    F1_messwert_vorhanden = 1;
    settle();
    EXPECT_EQ(F1_mess_dauer, 17u);
    EXPECT_EQ(F1_messwert_vorhanden, 1);
    EXPECT_EQ(stat_reset_angefordert, 0);
}

// With the /4 prescaler each counted edge stands for four input periods.
TEST_F(Accumulator, PrescalerMultipliesTheEventsByFour) {
    auto_vorteiler_aktiv = 1;
    settle();
    start_at(0, 0);
    F1_punkt_64(1000, 65536000);
    EXPECT_EQ(F1_mess_ereignisse, 4000u);
    EXPECT_EQ(F1_reg.yi, 4000u);
}

// A switch during a measurement: three event-bearing sub-intervals are
// dropped, the following point spans only its own sub-interval.
TEST_F(Accumulator, SwitchDiscardsThreeEventBearingSubIntervals) {
    settle();
    start_at(0, 0);
    F1_punkt_64(100, 10000);
    ASSERT_EQ(F1_reg.n, 1u);
    auto_vorteiler_aktiv = 1;
    F1_vorteiler_pruefen();
    F1_punkt_64(100, 20000);  // no events: does not count
    F1_punkt_64(150, 30000);
    F1_punkt_64(200, 40000);
    F1_punkt_64(250, 50000);
    EXPECT_EQ(F1_reg.n, 1u);
    F1_punkt_64(300, 60000);
    EXPECT_EQ(F1_reg.n, 2u);
    EXPECT_EQ(F1_reg.yi, 100u + 4 * 50u);
    EXPECT_EQ(F1_reg.xi, 10000u + 10000u);
}

// Long gates at a high rate with durations of every size, against sums formed
// with unsigned __int128 from the same points.
TEST_F(Accumulator, LongRunMatchesExactSums) {
    settle();
    start_at(0, 0);
    std::mt19937_64 rng(5);
    uint64_t t = 0;
    uint32_t e = 0;
    uint64_t n = 0, xi = 0, yi = 0, sx = 0, sy = 0;
    u128 sxx = 0, sxy = 0;
    for (int i = 0; i < 400000; ++i) {
        // Mostly 20 us sub-intervals, now and then one up to the full 2^40 range.
        const uint64_t dt = (rng() % 64 == 0) ? (rng() & 0xFFFFFFFFFF) : 12850000 + rng() % 4000;
        const uint32_t de = static_cast<uint32_t>(rng() % 1000);
        t = (t + dt) & 0xFFFFFFFFFF;
        e = (e + de) & 0xFFFF;
        F1_punkt_64(e, t);
        if (de == 0) continue;
        ++n;
        xi += dt;
        yi += de;
        sx += xi;
        sy += yi;
        sxx += static_cast<u128>(xi) * xi;
        sxy += static_cast<u128>(xi) * yi;
    }
    EXPECT_EQ(F1_reg.n, n);
    EXPECT_EQ(F1_reg.xi, xi);
    EXPECT_EQ(F1_reg.yi, yi);
    EXPECT_EQ(F1_reg.sum_xi, sx);
    EXPECT_EQ(F1_reg.sum_yi, sy);
    EXPECT_EQ(join(F1_reg.sum_xi2), sxx);
    EXPECT_EQ(join(F1_reg.sum_xiyi), sxy);
    EXPECT_GT(F1_reg.sum_xi2.high, 0u);  // the high words were reached
}

TEST(RegressionRecord, ClearAndCopyCoverEveryField) {
    regression_64 a;
    a.n = 1;
    a.xi = 2;
    a.yi = 3;
    a.sum_xi = 4;
    a.sum_yi = 5;
    a.sum_xi2 = {6, 7};
    a.sum_xiyi = {8, 9};
    regression_64 b = {};
    copy_regression_64(&b, &a);
    EXPECT_EQ(b.n, 1u);
    EXPECT_EQ(b.xi, 2u);
    EXPECT_EQ(b.yi, 3u);
    EXPECT_EQ(b.sum_xi, 4u);
    EXPECT_EQ(b.sum_yi, 5u);
    EXPECT_EQ(b.sum_xi2.high, 6u);
    EXPECT_EQ(b.sum_xi2.low, 7u);
    EXPECT_EQ(b.sum_xiyi.high, 8u);
    EXPECT_EQ(b.sum_xiyi.low, 9u);
    loesche_regression_64(&a);
    const regression_64 zero = {};
    EXPECT_EQ(0, std::memcmp(&a, &zero, sizeof a));
}

}  // namespace
