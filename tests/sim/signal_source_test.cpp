// The input signal: edges counted and timed from its phase, frequency
// changes, drift, no signal, and the /4 prescaler on GPIO 16.
#include <cmath>
#include <ostream>
#include <random>

#include "acquisition_support.h"

namespace simtest {
namespace {

class SignalTest : public AcquisitionTest {};

struct CountCase {
    const char* name;
    double hz;
    Picos t;
    uint64_t rising;   // edges in (0, t]
    uint64_t falling;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class SignalCounts : public SignalTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SignalCounts, EdgesUpToAnInstantFollowFromThePhase) {
    const CountCase& c = GetParam();
    fit(c.hz);
    EXPECT_EQ(signal->edges_until(c.t, false), c.rising);
    EXPECT_EQ(signal->edges_until(c.t, true), c.falling);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalCounts,
    ::testing::Values(CountCase{"Hz10M_1s", 10e6, kPsPerS, 10'000'000, 10'000'000},
                      CountCase{"Hz10M_just_before_an_edge", 10e6, 300 * kPsPerNs - 1, 2, 3},
                      CountCase{"Hz1k_between_edges", 1e3, 2 * kPsPerMs + 750 * kPsPerUs, 2, 3},
                      CountCase{"Hz3M_1us", 3e6, kPsPerUs + kPsPerNs, 3, 3},
                      CountCase{"Hz50M_30s", 50e6, 30 * kPsPerS, 1'500'000'000, 1'500'000'000},
                      CountCase{"NoSignal", 0.0, kPsPerS, 0, 0}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST_F(SignalTest, EdgeTimesAreTheInverseOfTheCount) {
    fit(3.3333333e6);
    for (uint64_t n : {1ull, 2ull, 17ull, 123456ull, 9876543ull}) {
        const sim::Instant e = signal->time_of_edge(n, false);
        EXPECT_EQ(signal->edges_until(e.ceil(), false), n) << n;
        EXPECT_EQ(signal->edges_until(e.ps - 1, false), n - 1) << n;
        // Rising edges at whole cycles of 1 / 3.3333333 MHz.
        EXPECT_NEAR(static_cast<double>(e.ps) + e.frac, static_cast<double>(n) / 3.3333333e6 * 1e12, 0.01) << n;
    }
}

TEST_F(SignalTest, FrequencyChangeIsPhaseContinuous) {
    fit(1e6);
    const uint64_t k = signal->edges_until(chip.now(), false) + 1;
    const Picos edge_k = signal->time_of_edge(k, false).ceil();
    chip.idle_until(edge_k + 500 * kPsPerNs);  // about half way through the cycle after edge k
    const Picos change = chip.now();
    signal->set_frequency(2e6);
    EXPECT_EQ(signal->edges_until(chip.now(), false), k);
    // The rest of the cycle at the new rate.
    const double done = static_cast<double>(change - edge_k) / 1e6;
    const sim::Instant next = signal->time_of_edge(k + 1, false);
    EXPECT_NEAR(static_cast<double>(next.ps - change) + next.frac, (1.0 - done) * 500e3, 0.01);
    EXPECT_EQ(signal->edges_until(edge_k + 500 * kPsPerNs + kPsPerMs, false), k + 2000u);
    // The past keeps its count.
    EXPECT_EQ(signal->edges_until(edge_k, false), k);
    EXPECT_EQ(signal->edges_until(edge_k - 1, false), k - 1);
}

TEST_F(SignalTest, LinearDriftMakesThePhaseQuadratic) {
    signal = std::make_unique<sim::SignalSource>(chip, 1e6, 2e5);  // +200 kHz per second
    // phase(t) = f0 t + a t^2 / 2: 1e6 + 1e5 at 1 s, 2e6 + 4e5 at 2 s.
    EXPECT_EQ(signal->edges_until(kPsPerS, false), 1'100'000u);
    EXPECT_EQ(signal->edges_until(2 * kPsPerS, false), 2'400'000u);
    EXPECT_NEAR(signal->frequency_at(2 * kPsPerS), 1.4e6, 1e-6);
    const sim::Instant e = signal->time_of_edge(2'400'000, false);
    EXPECT_NEAR(static_cast<double>(e.ps) + e.frac, 2e12, 0.5);
}

TEST_F(SignalTest, NegativeDriftStopsTheSignalAtZero) {
    signal = std::make_unique<sim::SignalSource>(chip, 1000.0, -1000.0);  // reaches 0 Hz after 1 s
    EXPECT_EQ(signal->edges_until(kPsPerS, false), 500u);
    EXPECT_EQ(signal->edges_until(10 * kPsPerS, false), 500u);
    EXPECT_TRUE(signal->time_of_edge(501, false).never());
}

TEST_F(SignalTest, PrescalerPassesEveryFourthEdgeFromItsSwitch) {
    fit(10e6);
    prescaler(false);
    // Half a period after an input edge j with j = 2 modulo 4.
    uint64_t j = signal->edges_until(chip.now(), false) + 8;
    j += (6 - j % 4) % 4;
    const Picos edge_j = signal->time_of_edge(j, false).ceil();
    chip.idle_until(edge_j + 50 * kPsPerNs - 30 * kPsPerNs);  // the switching access takes 4 cycles
    wr(hw::sio::GPIO_OUT_SET, 1u << 16);
    const Picos on_at = chip.now();
    ASSERT_GT(on_at, edge_j);
    ASSERT_LT(on_at, edge_j + 100 * kPsPerNs);
    const uint64_t before = signal->edges_until(on_at, false);
    EXPECT_TRUE(signal->prescaler_in());
    // The prescaler's output rises at input edges j + 2, j + 6, ...
    const sim::Instant first = signal->time_of_edge(before + 1, false);
    EXPECT_NEAR(static_cast<double>(first.ps - edge_j) + first.frac, 200.0 * 1000, 0.01);
    EXPECT_EQ(signal->edges_until(on_at + 40 * kPsPerUs, false) - before, 100u);
    // The input itself still has all its edges.
    EXPECT_EQ(signal->input_edges_until(on_at + 40 * kPsPerUs), signal->input_edges_until(on_at) + 400u);
    chip.idle_until(on_at + 40 * kPsPerUs);
    prescaler(false);
    const uint64_t at_off = signal->edges_until(chip.now(), false);
    EXPECT_EQ(signal->edges_until(chip.now() + 5 * kPsPerUs, false) - at_off, 50u);
}


// The steady stretch (a constant frequency since the last change) is counted
// inline; it must give what the segments give, to the edge, at instants
// anywhere, right at edges and before the stretch.
struct StretchCase {
    const char* name;
    double hz;
    double drift;
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

class SignalStretch : public SignalTest, public ::testing::WithParamInterface<StretchCase> {};

TEST_P(SignalStretch, CountsAsTheSegmentsDo) {
    const StretchCase& c = GetParam();
    signal = std::make_unique<sim::SignalSource>(chip, c.hz, c.drift);
    std::mt19937_64 rng(0x5eed + static_cast<uint64_t>(c.hz));
    std::uniform_real_distribution<double> hz(1e3, 50e6);
    std::uniform_int_distribution<Picos> ahead(0, 40 * kPsPerUs);
    std::uniform_int_distribution<int> action(0, 3);
    unsigned checked = 0;
    for (int step = 0; step < 60; ++step) {
        chip.idle_until(chip.now() + 1 + ahead(rng));
        // The first steps keep the power-up phase: a round frequency puts
        // whole phases on whole picoseconds there.
        switch (step < 20 ? 3 : action(rng)) {
            case 0:
                signal->set_frequency(hz(rng));
                break;
            case 1:
                prescaler(!signal->prescaler_in());
                break;
            default:
                break;
        }
        const Picos now = chip.now();
        for (int i = 0; i < 40; ++i) {
            const bool falling = (i & 1) != 0;
            Picos t = now - std::min(now, ahead(rng)) + 2 * ahead(rng);
            if (i % 4 >= 2) {
                // Next to an edge, where the rounding of the phase decides.
                const uint64_t n = signal->edges_until_general(t, falling) + 1;
                const sim::Instant e = signal->time_of_edge(n, falling);
                if (e.never()) continue;
                t = e.ps + static_cast<Picos>(i % 3) - 1;
            }
            const uint64_t plain = signal->edges_until_general(t, falling);
            ASSERT_EQ(signal->count(t, falling), plain) << "step " << step << " t " << t << " falling " << falling;
            ASSERT_EQ(signal->edges_until(t, falling), plain) << "step " << step << " t " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalStretch,
                         ::testing::Values(StretchCase{"Hz10M", 10e6, 0.0}, StretchCase{"Hz3M33", 3.3333333e6, 0.0},
                                           StretchCase{"Hz49M99", 49.99e6, 0.0}, StretchCase{"Hz1k", 1e3, 0.0},
                                           StretchCase{"NoSignal", 0.0, 0.0},
                                           StretchCase{"Drift_up", 1e6, 2e5},
                                           StretchCase{"Drift_down", 5e6, -1e6}),
                         [](const ::testing::TestParamInfo<StretchCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace simtest
