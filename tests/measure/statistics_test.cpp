// Running statistics of the results, and their reset by a restart that
// arrives from an interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "core/parameter_set.h"
#include "measure/freq_measure.h"
#include "measure/statistics.h"
#include "sim/board.h"
#include "sim/firmware_link.h"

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
//
// On the chip an interrupt can come between any two instructions of stat_new.
// A restart there only asks for the reset; the interrupt writes nothing that
// stat_new reads or writes, so no interleaving can mix two sets of
// statistics. Checked around every interrupt of a run with restarts.

struct Snapshot {
    int32_t n;
    double offset, sum_x, sum_x2, mean, min, max;
    int32_t stellen;
    auto fields() const { return std::tie(n, offset, sum_x, sum_x2, mean, min, max, stellen); }
    bool operator==(const Snapshot& o) const { return fields() == o.fields(); }
};

Snapshot snapshot() {
    return {stat_n, stat_offset, stat_sum_x, stat_sum_x2, stat_mean, stat_min, stat_max, stat_F1_stellen};
}

struct InterruptWatch {
    unsigned calls = 0;
    unsigned changed = 0;            // calls after which a statistic differed
    unsigned restarts = 0;           // calls that asked for a reset
    unsigned restarts_with_data = 0; // ... while the statistics held values
};
InterruptWatch g_watch;

void watched(void (*handler)()) {
    const Snapshot before = snapshot();
    const bool asked_before = stat_reset_angefordert != 0;
    handler();
    ++g_watch.calls;
    if (!(snapshot() == before)) ++g_watch.changed;
    if (!asked_before && stat_reset_angefordert != 0) {
        ++g_watch.restarts;
        if (before.n > 0) ++g_watch.restarts_with_data;
    }
}
void watched_pwm() { watched(&PWM_IRQ_WRAP_IRQHandler); }
void watched_timer() { watched(&TIMER_IRQ_0_IRQHandler); }

TEST(StatisticsRestartRace, InterruptsNeverWriteTheStatistics) {
    F1_messzeit = 100;
    sim::Board board;
    // Reference changes while results accumulate, then a prescaler switch
    // (20 MHz), which restarts too.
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
    // Each request was served before the statistics were next used.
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
