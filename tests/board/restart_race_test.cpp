// A reference change whose restart lands while the measurement cycle
// evaluates a gate. The restart ends the gate and asks for its result to be
// discarded; the cycle's own stores in the evaluation (the new gate's start,
// the discard flag) must not undo that. The cycle marks the steps of its
// evaluation with trace points, and the interrupt's restart is landed at each.
#include <ostream>

#include "board_support.h"
#include "measure/regression.h"
#include "measure/statistics.h"
#include "sim/devices/reference_clock.h"

namespace boardtest {
namespace {

constexpr unsigned kEvaluationStep = static_cast<unsigned>(hw::TracePoint::evaluation_step);
constexpr unsigned kShown = static_cast<unsigned>(hw::TracePoint::result_shown);
constexpr unsigned kDiscarded = static_cast<unsigned>(hw::TracePoint::result_discarded);

// Steps 0 (before the snapshot of the sums) to 5 (after the cycle's last store).
constexpr int kSteps = 6;
constexpr double kLandAfter = 3.0;  // s: the gates are being shown by then

class RestartDuringEvaluation : public ::testing::TestWithParam<int> {};

TEST_P(RestartDuringEvaluation, TheFirstGateEndingAfterTheRestartIsDiscarded) {
    const int step = GetParam();
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.measurement.ref_error_ppb = 2000.0;
    BoardRun r(o);

    int boundary = -1;           // steps seen in the evaluation the restart lands in
    double landed_at = -1.0;
    std::size_t results_before = 0;
    r.board.chip().add_trace_handler([&](unsigned point) {
        if (landed_at >= 0.0) return;
        if (point == kShown || point == kDiscarded) {
            boundary = -1;  // an evaluation ended without the restart
            return;
        }
        if (point != kEvaluationStep || seconds(r.board.chip().now()) < kLandAfter) return;
        if (++boundary != step) return;
        // What the PWM interrupt does when GPIO 20 changes, with the board's
        // reference switched at the same instant, so the next tick agrees.
        landed_at = seconds(r.board.chip().now());
        results_before = r.results.size();
        r.board.find_device<sim::ReferenceClock>()->set_external(true);
        ex_ref_aktiv = 1;
        F1_neustart();
    });
    r.run(6.3);

    ASSERT_GE(landed_at, kLandAfter) << "the restart was never landed";
    ASSERT_GE(r.results.size(), results_before + 3);
    const Result& in_progress = r.results[results_before];
    const Result& next = r.results[results_before + 1];
    if (step == 0) {
        // Landed before the snapshot: the evaluated gate ends after the restart.
        EXPECT_FALSE(in_progress.shown);
    } else {
        // Landed after it: the gate that ends next holds the time since the
        // snapshot, from before the restart; it must not be shown.
        EXPECT_FALSE(next.shown) << "a gate begun before the restart was shown, " << next.t << " s long";
    }
    // From then on: whole gates of the external reference only.
    unsigned shown_after = 0;
    for (std::size_t i = results_before + 1; i < r.results.size(); ++i) {
        const Result& s = r.results[i];
        if (!s.shown) continue;
        ++shown_after;
        EXPECT_LE(relative(s.f, 10e6), 1e-12) << s.at;
        EXPECT_GE(s.at - s.t, landed_at) << "gate of the result at " << s.at << " began before the restart";
    }
    EXPECT_GE(shown_after, 2u);
    EXPECT_EQ(stat_lesen().n, static_cast<int32_t>(shown_after));
}

INSTANTIATE_TEST_SUITE_P(Steps, RestartDuringEvaluation, ::testing::Range(0, kSteps));

}  // namespace
}  // namespace boardtest
