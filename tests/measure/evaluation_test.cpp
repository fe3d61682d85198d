// The evaluation of a gate: snapshot under the stopped sub-interval timer,
// least-squares slope or ratio, effective time and points; and the
// correction of a result for the reference in use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/arith128.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "sim/rp2040/chip.h"

namespace {

constexpr unsigned SLICE_TEILINTERVALL = 6;

class Evaluation : public ::testing::Test {
protected:
    Evaluation() {
        chip.make_current();
        hw::unreset_and_wait(hw::resets::PWM);
        hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), 1);
    }

    // The sums of points (x, y) as the accumulator forms them.
    static void add_point(uint64_t x, uint64_t y) {
        F1_reg.n += 1;
        F1_reg.xi = x;
        F1_reg.yi = y;
        F1_reg.sum_xi += x;
        F1_reg.sum_yi += y;
        addiere_quad64to128(x, &F1_reg.sum_xi2.high, &F1_reg.sum_xi2.low);
        addiere_mul64to128(x, y, &F1_reg.sum_xiyi.high, &F1_reg.sum_xiyi.low);
    }

    sim::Chip chip;
};

TEST_F(Evaluation, PathsOfTheStatedCases) {
    struct Case {
        const char* what;
        uint8_t modus;
        std::vector<std::pair<uint64_t, uint64_t>> points;
        double hz;
    };
    const Case cases[] = {
        {"regression", 1, {{100, 1}, {200, 2}, {300, 3}}, 6553600000.0},
        {"ratio", 0, {{100, 1}, {200, 2}, {300, 3}}, 3.0 / 300.0 * F1_takt},
        {"one point, ratio even with regression on", 1, {{655360, 1000}}, 1e9},
        // Regression and ratio differ here: the slope of the last three
        // points is 2 events per unit, the ratio of the gate 7/400.
        {"regression is the slope, not the ratio", 1, {{100, 1}, {200, 3}, {300, 5}, {400, 7}}, 0.02 * F1_takt},
        {"ratio of the same points", 0, {{100, 1}, {200, 3}, {300, 5}, {400, 7}}, 7.0 / 400.0 * F1_takt},
    };
    for (const Case& c : cases) {
        F1_reg_modus = c.modus;
        for (auto [x, y] : c.points) add_point(x, y);
        const double got = bewerte_F1_messung_64();
        EXPECT_NEAR(got / c.hz, 1.0, 1e-15) << c.what;
        EXPECT_EQ(reg_ereignisse, c.points.size()) << c.what;
        EXPECT_EQ(eff_zeit1, static_cast<double>(c.points.back().first) / F1_takt) << c.what;
    }
}

// Two points with the same x: Sxx is exactly 0.0 and the slope would divide
// by it; the ratio of the whole gate is taken instead.
TEST_F(Evaluation, ZeroSxxFallsBackToTheRatio) {
    F1_reg_modus = 1;
    add_point(1000, 3);
    add_point(1000, 5);
    const double got = bewerte_F1_messung_64();
    EXPECT_EQ(got, 5.0 / 1000.0 * F1_takt);
}

TEST_F(Evaluation, EmptyRecordIsNotANumberAndReportsNothing) {
    add_point(100, 1);
    (void)bewerte_F1_messung_64();
    const double got = bewerte_F1_messung_64();  // right after another call
    EXPECT_TRUE(std::isnan(got));
    EXPECT_EQ(eff_zeit1, 0.0);
    EXPECT_EQ(reg_ereignisse, 0u);
}

TEST_F(Evaluation, SnapshotTakesTheRecordClearsItAndRestartsTheTimer) {
    add_point(100, 1);
    add_point(200, 2);
    regression_64 before;
    copy_regression_64(&before, &F1_reg);
    (void)bewerte_F1_messung_64();
    EXPECT_EQ(0, std::memcmp(&Fx_reg, &before, sizeof before));
    const regression_64 zero = {};
    EXPECT_EQ(0, std::memcmp(&F1_reg, &zero, sizeof zero));
    EXPECT_EQ(hw::read(hw::pwm::csr(SLICE_TEILINTERVALL)), 1u);
}

// A 1 s gate at 10 MHz with 51 000 points: the sums reach far beyond 64 bits
// and the slope keeps the resolution of the stamps. At 10 MHz one input
// period is exactly 65 536 units, so the true slope is known exactly.
TEST_F(Evaluation, OneSecondGateAtTenMegahertzIsExactToBetterThan1e12) {
    F1_reg_modus = 1;
    uint64_t events = 0;
    for (int i = 1; i <= 51000; ++i) {
        events += 196 + (i % 13 == 0);
        add_point(events * 65536, events);
    }
    ASSERT_GT(F1_reg.sum_xi2.high, 0u);
    const double got = bewerte_F1_messung_64();
    EXPECT_NEAR(got / 10e6 - 1.0, 0.0, 1e-13);
    EXPECT_EQ(reg_ereignisse, 51000u);
    EXPECT_NEAR(eff_zeit1, static_cast<double>(events) * 1e-7, 1e-15);
}

// With white noise on the stamps the regression's scatter stays at the
// least-squares bound sqrt(12/N) * sigma / T (within a generous factor),
// far below that of the ratio, which sees only the first and the last stamp.
TEST_F(Evaluation, RegressionAveragesStampNoise) {
    std::mt19937_64 rng(9);
    std::normal_distribution<double> noise(0.0, 20e-12 * F1_takt);  // 20 ps rms
    const int points = 5000;
    const double period_units = 65536.0;  // 10 MHz
    auto gate = [&](uint8_t modus) {
        F1_reg_modus = modus;
        uint64_t events = 0;
        for (int i = 1; i <= points; ++i) {
            events += 196;
            add_point(static_cast<uint64_t>(std::llround(static_cast<double>(events) * period_units + noise(rng))),
                      events);
        }
        return bewerte_F1_messung_64() / 10e6 - 1.0;
    };
    double reg2 = 0, ratio2 = 0;
    const int gates = 40;
    for (int g = 0; g < gates; ++g) {
        const double r = gate(1);
        reg2 += r * r;
    }
    for (int g = 0; g < gates; ++g) {
        const double r = gate(0);
        ratio2 += r * r;
    }
    const double T = points * 196 * 1e-7;
    const double bound = std::sqrt(12.0 / points) * 20e-12 / T;
    const double reg_sd = std::sqrt(reg2 / gates);
    EXPECT_LT(reg_sd, 1.5 * bound);
    EXPECT_GT(reg_sd, 0.6 * bound);
    EXPECT_GT(std::sqrt(ratio2 / gates), 5 * reg_sd);
}

TEST(ResultCorrection, StatedCases) {
    struct Case {
        uint8_t ext;
        double korrektur;
        int32_t offset;
        double raw, want;
    };
    const Case cases[] = {
        {0, 1.000001, 0, 10e6, 10000010.0},
        {1, 1.000001, 1000, 10e6, 10000000.01},  // the trim does not act on the external reference
        {0, 1.0, 1000, 10e6, 10000000.01},
        {0, 1.0, -5000000, 10e6, 9999950.0},
        {1, 1.0, 0, 12345.678, 12345.678},
    };
    for (const Case& c : cases) {
        ex_ref_aktiv = c.ext;
        f_ref_korrektur = c.korrektur;
        F1_offset = c.offset;
        EXPECT_NEAR(korrigiere_F1_ergebnis(c.raw), c.want, c.want * 1e-15);
    }
}

}  // namespace
