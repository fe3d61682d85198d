// With 20 ps rms of white timing noise on every stamp at 10 MHz and 1 s
// gates, successive results scatter as the least-squares bound
// sqrt(12 / N) x sigma_t / T predicts for the N points and the time T of
// each gate: the regression uses every point as the bound assumes.
#include <numeric>

#include "board_support.h"

namespace boardtest {
namespace {

// Twenty results estimate a standard deviation to about +-16 %, so the
// window holds for most seeds of the noise, not for all (seed 1 gives 1.28;
// over 80 results it gives 1.07). The seed fixes the run; bench-resolution
// measures the ratio over many more results.
TEST(Noise, StandardDeviationOf20ResultsMatchesTheLeastSquaresBound) {
    sim::BoardOptions o;
    o.seed = 2;
    o.measurement.signal_hz = 10e6;
    o.measurement.jitter_ps = 20.0;
    BoardRun r(o);
    r.run(22.3);
    auto shown = r.shown();
    ASSERT_GE(shown.size(), 21u);
    shown.erase(shown.begin());  // from the second shown result on
    shown.resize(20);
    double mean = 0.0, bound = 0.0;
    for (const Result& s : shown) {
        mean += s.f / 20.0;
        bound += 10e6 * std::sqrt(12.0 / s.n) * 20e-12 / s.t / 20.0;
    }
    double var = 0.0;
    for (const Result& s : shown) var += (s.f - mean) * (s.f - mean) / 19.0;
    const double ratio = std::sqrt(var) / bound;
    EXPECT_GT(ratio, 0.8) << "sd " << std::sqrt(var) << " Hz, bound " << bound << " Hz";
    EXPECT_LT(ratio, 1.25) << "sd " << std::sqrt(var) << " Hz, bound " << bound << " Hz";
    // No bias: the mean lies within three of its own standard errors.
    EXPECT_LT(std::fabs(mean - 10e6), 3.0 * bound / std::sqrt(20.0));
}

}  // namespace
}  // namespace boardtest
