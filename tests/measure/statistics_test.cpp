// Running statistics of the results, and their reset by a restart that
// arrives from an interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/regression.h"
#include "measure/statistics.h"
#include "measure/statistics_state.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/rp2040/chip.h"

namespace {

void feed(const std::vector<double>& values) {
    for (double v : values) stat_new(v, 12);
}

TEST(Statistics, ThreeValues) {
    feed({10, 12, 14});
    EXPECT_EQ(stat_n, 3);
    EXPECT_EQ(stat_mean, 12.0);
    EXPECT_EQ(stat_min, 10.0);
    EXPECT_EQ(stat_max, 14.0);
    EXPECT_EQ(stat_varianz(), 4.0);
    EXPECT_EQ(stat_sdev(), 2.0);
}

TEST(Statistics, OneValue) {
    stat_new(7.25, 9);
    EXPECT_EQ(stat_varianz(), 0.0);
    EXPECT_EQ(stat_sdev(), 0.0);
    EXPECT_EQ(stat_mean, 7.25);
    EXPECT_EQ(stat_min, 7.25);
    EXPECT_EQ(stat_max, 7.25);
    EXPECT_EQ(stat_F1_stellen, 9);
}

TEST(Statistics, AfterResetAndNoValue) {
    feed({3, 4});
    init_stat();
    EXPECT_EQ(stat_n, 0);
    EXPECT_EQ(stat_mean, 0.0);
    EXPECT_EQ(stat_min, 0.0);
    EXPECT_EQ(stat_max, 0.0);
    EXPECT_EQ(stat_varianz(), 0.0);
}

// The sums hold only the deviations from the first value, so a spread of
// 1 mHz around 10 MHz survives.
TEST(Statistics, SmallSpreadOnALargeOffset) {
    feed({10000000.001, 10000000.002, 10000000.003});
    EXPECT_NEAR(stat_mean, 10000000.002, 1e-9);
    EXPECT_NEAR(stat_sdev(), 0.001, 1e-9);
}

TEST(Statistics, SpreadOfMicrohertzOnFiftyMegahertzOverManyValues) {
    std::vector<double> values;
    for (int i = 0; i < 1000; ++i) values.push_back(50e6 + ((i % 2) ? 1e-6 : -1e-6));
    feed(values);
    EXPECT_NEAR(stat_mean, 50e6, 1e-8);
    EXPECT_NEAR(stat_sdev(), 1e-6 * std::sqrt(1000.0 / 999.0), 1e-8);
}

// The key C reset: only the count goes to 0; the next value starts afresh.
TEST(Statistics, CountResetAloneStartsAfresh) {
    feed({1, 100, -50});
    stat_n = 0;
    EXPECT_EQ(stat_max, 100.0);  // kept until the next value
    stat_new(5.0, 12);
    EXPECT_EQ(stat_min, 5.0);
    EXPECT_EQ(stat_max, 5.0);
    EXPECT_EQ(stat_mean, 5.0);
    EXPECT_EQ(stat_varianz(), 0.0);
}

// --- A restart from an interrupt during stat_new ---------------------------

struct Snapshot {
    int32_t n;
    double offset, sum_x, sum_x2, mean, min, max;
};

Snapshot snapshot() {
    return {stat_n, stat_offset, stat_sum_x, stat_sum_x2, stat_mean, stat_min, stat_max};
}

int g_inject_at = -1;  // the step boundary of stat_new at which the "interrupt" comes
int g_boundary = 0;

// What the PWM interrupt does on a change of reference: the whole restart.
void interrupt_between_steps() {
    if (g_boundary++ == g_inject_at) {
        ex_ref_aktiv = static_cast<uint8_t>(ex_ref_aktiv ^ 1u);
        F1_neustart();
    }
}

// At every step boundary of stat_new: the value in progress is added whole
// to the statistics it began with, and the reset follows before the next use,
// so a value added afterwards starts clean statistics.
TEST(StatisticsRestartRace, RestartDuringStatNewLeavesConsistentStatistics) {
    // stat_new marks its step boundaries with trace points; the virtual chip
    // hands them to this observer, which lands the interrupt's restart there.
    sim::Chip chip;
    chip.make_current();
    chip.add_trace_handler([](unsigned point) {
        if (point == static_cast<unsigned>(hw::TracePoint::statistics_step)) interrupt_between_steps();
    });
    // The same values without any interrupt, as the reference.
    feed({10, 12, 14});
    stat_new(16, 12);
    const Snapshot reference = snapshot();

    for (int at = 0; at < 6; ++at) {
        g_inject_at = -1;  // no interrupt while the earlier values go in
        init_stat();
        feed({10, 12, 14});
        g_inject_at = at;
        g_boundary = 0;
        stat_new(16, 12);
        ASSERT_GE(g_boundary, 4) << "stat_new has fewer step boundaries than the test expects";

        const Snapshot s = snapshot();
        EXPECT_EQ(s.n, reference.n) << "at " << at;
        EXPECT_EQ(s.mean, reference.mean) << "at " << at;
        EXPECT_EQ(s.min, reference.min) << "at " << at;
        EXPECT_EQ(s.max, reference.max) << "at " << at;
        EXPECT_EQ(s.sum_x2, reference.sum_x2) << "at " << at;

        const bool came = at < g_boundary;
        EXPECT_EQ(stat_reset_angefordert, came ? 1 : 0) << "at " << at;
        stat_reset_pruefen();  // the main loop, before its next use
        EXPECT_EQ(stat_n, came ? 0 : reference.n) << "at " << at;
        if (came) {
            stat_new(5.0, 12);
            EXPECT_EQ(stat_n, 1);
            EXPECT_EQ(stat_mean, 5.0);
            EXPECT_EQ(stat_min, 5.0);
            EXPECT_EQ(stat_max, 5.0);
            EXPECT_EQ(stat_varianz(), 0.0);
        }
    }
}

// The same on the whole board: around every interrupt of a run with
// reference changes and a prescaler switch, none of the statistics' values
// changes; a restart only asks for the reset.
struct WatchedValues {
    int32_t n;
    double offset, sum_x, sum_x2, mean, min, max;
    int32_t stellen;
    auto fields() const { return std::tie(n, offset, sum_x, sum_x2, mean, min, max, stellen); }
    bool operator==(const WatchedValues& o) const { return fields() == o.fields(); }
};

WatchedValues watched_values() {
    return {stat_n, stat_offset, stat_sum_x, stat_sum_x2, stat_mean, stat_min, stat_max, stat_F1_stellen};
}

struct InterruptWatch {
    unsigned calls = 0;
    unsigned changed = 0;             // calls after which a statistic differed
    unsigned restarts = 0;            // calls that asked for a reset
    unsigned restarts_with_data = 0;  // ... while the statistics held values
};
InterruptWatch g_watch;

void watched(void (*handler)()) {
    const WatchedValues before = watched_values();
    const bool asked_before = stat_reset_angefordert != 0;
    handler();
    ++g_watch.calls;
    if (!(watched_values() == before)) ++g_watch.changed;
    if (!asked_before && stat_reset_angefordert != 0) {
        ++g_watch.restarts;
        if (before.n > 0) ++g_watch.restarts_with_data;
    }
}
void watched_pwm() { watched(&PWM_IRQ_WRAP_IRQHandler); }
void watched_timer() { watched(&TIMER_IRQ_0_IRQHandler); }

TEST(StatisticsRestartRace, InterruptsOfARunWithRestartsNeverWriteTheStatistics) {
    F1_messzeit = 100;
    sim::Board board;
    for (const auto& [at, kind, arg] : {std::tuple{2.6, "ext-ref", "on"}, std::tuple{3.1, "ext-ref", "off"},
                                        std::tuple{3.55, "ext-ref", "on"}, std::tuple{4.0, "signal", "20e6"}}) {
        board.schedule({static_cast<sim::Picos>(at * 1e12), kind, arg});
    }
    const sim::Firmware firmware{&firmware_main,
                                 {{hw::nvic::TIMER_IRQ_0, &watched_timer}, {hw::nvic::PWM_IRQ_WRAP, &watched_pwm}}};
    board.run(firmware, static_cast<sim::Picos>(4.6e12));
    EXPECT_GT(g_watch.calls, 100000u);
    EXPECT_EQ(g_watch.changed, 0u);
    EXPECT_GE(g_watch.restarts, 4u);
    EXPECT_GE(g_watch.restarts_with_data, 3u);
    // Each request was served before the statistics were next used: only
    // the results since the prescaler switch at 4.0 s are counted.
    EXPECT_GT(stat_n, 0);
    EXPECT_LE(stat_n, 6);
}

TEST(StatisticsRestartRace, RequestIsServedOnceAndInitClearsIt) {
    feed({1, 2});
    stat_reset_anfordern();
    EXPECT_EQ(stat_n, 2);  // the interrupt side touches nothing
    stat_reset_pruefen();
    EXPECT_EQ(stat_n, 0);
    EXPECT_EQ(stat_reset_angefordert, 0);
    feed({3});
    stat_reset_pruefen();  // no new request: nothing happens
    EXPECT_EQ(stat_n, 1);
    stat_reset_anfordern();
    init_stat();  // a reset of the main loop also serves a pending request
    feed({4});
    stat_reset_pruefen();
    EXPECT_EQ(stat_n, 1);
}

}  // namespace

namespace {

// About 25 days of 1 ms gates fill the count: it stops there instead of
// wrapping, and further values leave the statistics as they were.
TEST(StatisticsLimit, TheCountStopsAtItsLimitAndFurtherValuesChangeNothing) {
    feed({10, 12, 14});
    stat_n = STAT_N_MAX - 1;  // as after that many values
    stat_new(16, 12);
    ASSERT_EQ(stat_n, STAT_N_MAX);
    const Snapshot full = snapshot();
    const double varianz = stat_varianz();
    EXPECT_GE(varianz, 0.0);

    stat_new(1000.0, 9);
    stat_new(-1000.0, 9);
    const Snapshot after = snapshot();
    EXPECT_EQ(after.n, STAT_N_MAX);
    EXPECT_EQ(after.mean, full.mean);
    EXPECT_EQ(after.min, full.min);
    EXPECT_EQ(after.max, full.max);
    EXPECT_EQ(after.sum_x, full.sum_x);
    EXPECT_EQ(after.sum_x2, full.sum_x2);
    EXPECT_EQ(stat_varianz(), varianz);
    EXPECT_EQ(stat_F1_stellen, 9);  // the digits still follow the latest result

    // A reset starts counting again.
    init_stat();
    stat_new(5.0, 12);
    EXPECT_EQ(stat_lesen().n, 1);
    EXPECT_EQ(stat_lesen().mean, 5.0);
}

// Every reader sees a reset the interrupt asked for, before any step of the
// cycle has served it.
TEST(StatisticsReaders, SeeTheResetAnInterruptAskedFor) {
    feed({10, 12, 14});
    stat_reset_anfordern();
    const stat_werte w = stat_lesen();
    EXPECT_EQ(w.n, 0);
    EXPECT_EQ(w.mean, 0.0);
    EXPECT_EQ(w.max, 0.0);
    EXPECT_EQ(w.sdev, 0.0);
    feed({10, 12, 14});
    stat_reset_anfordern();
    EXPECT_EQ(stat_sdev(), 0.0);
    EXPECT_EQ(stat_n, 0);
}

}  // namespace
