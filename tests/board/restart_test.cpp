// What restarts the measurement and what does not: a change of reference
// (statistics cleared, running gate abandoned, the new reference's offset),
// the automatic prescaler with and without restart (three discarded
// sub-intervals either way), the time-out when the signal goes, a board
// without TDC, and a trim potentiometer turned while measuring.
#include <cmath>
#include <ostream>
#include <tuple>

#include "board_support.h"
#include "sim/devices/hd44780.h"
#include "measure/statistics_state.h"

namespace boardtest {
namespace {

// Results with at in [from, to).
std::vector<Result> between(const std::vector<Result>& v, double from, double to) {
    std::vector<Result> out;
    for (const Result& r : v) {
        if (r.at >= from && r.at < to) out.push_back(r);
    }
    return out;
}

TEST(Restart, ReferenceChangeAbandonsTheGateClearsTheStatisticsAndTakesTheNewOffset) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.measurement.ref_error_ppb = 1500.0;
    Fintern_offset = 1500000;  // corrects the internal reference
    Fextern_offset = -2000;    // the external one is taken as 2e-9 high
    BoardRun r(o);
    r.at(2.5, "ext-ref", "on");
    r.at(5.2, "ext-ref", "off");
    r.run(7.3);

    for (double change : {2.5, 5.2}) {
        // The running gate is abandoned: its result, from a part of a gate, is discarded at once.
        const auto d = between(r.discarded(), change, change + 0.003);
        ASSERT_EQ(d.size(), 1u) << change;
        EXPECT_LT(d[0].t, 0.9) << change;
        // The next gate starts there and ends a second later.
        EXPECT_TRUE(between(r.shown(), change, change + 0.99).empty()) << change;
    }
    const auto external = between(r.shown(), 3.0, 5.2);
    ASSERT_EQ(external.size(), 2u);
    for (const Result& s : external) EXPECT_LE(relative(s.f, 10e6 * (1.0 - 2000e-12)), 1e-12) << s.at;
    const auto internal = between(r.shown(), 5.3, 7.3);
    ASSERT_EQ(internal.size(), 2u);
    for (const Result& s : internal) EXPECT_LE(relative(s.f, 10e6), 1e-12) << s.at;
    EXPECT_TRUE(r.pins.level_at(kReference, 3.0));
    EXPECT_FALSE(r.pins.level_at(kReference, 6.0));
    // The statistics count only the results since the last restart.
    EXPECT_EQ(stat_n, 2);
}

struct PrescalerCase {
    const char* name;
    uint8_t restart;  // auto_vorteiler_umschaltung
};

void PrintTo(const PrescalerCase& c, std::ostream* os) { *os << c.name; }

class PrescalerSwitch : public ::testing::TestWithParam<PrescalerCase> {};

// 10 MHz, then 20 MHz from 2.5 s (the prescaler goes in above 15 000 edges
// per ms), then 5 MHz from 5.2 s (1250 counted edges per ms: out again).
TEST_P(PrescalerSwitch, ThreeSubIntervalsAreDiscardedAndTheResultsStayExact) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    auto_vorteiler_umschaltung = GetParam().restart;
    BoardRun r(o, /*watch_points=*/true);
    r.at(2.5, "signal", "20e6");
    r.at(5.2, "signal", "5e6");
    r.run(7.3);

    EXPECT_FALSE(r.pins.level_at(kPrescaler, 2.49));
    EXPECT_TRUE(r.pins.level_at(kPrescaler, 2.51));
    EXPECT_FALSE(r.pins.level_at(kPrescaler, 5.21));
    for (double change : {2.5, 5.2}) {
        std::size_t gate = 0;
        while (gate < r.results.size() && r.results[gate].at < change) ++gate;
        ASSERT_LT(gate + (GetParam().restart ? 2 : 1), r.results.size()) << change;
        // Points lost in a gate: sub-intervals processed (GPIO 18 pulses) minus points used.
        auto lost = [&](std::size_t i) { return r.sub_intervals_in_gate(i) - r.results[i].n; };
        unsigned discarded = lost(gate);
        if (GetParam().restart) {
            // The running gate is abandoned at once; the three discards straddle it and the next gate.
            EXPECT_FALSE(r.results[gate].shown) << change;
            EXPECT_LT(r.results[gate].at, change + 0.004) << change;
            ++gate;
            discarded += lost(gate);
        }
        EXPECT_EQ(discarded, 3u) << change;
        EXPECT_TRUE(r.results[gate].shown) << change;
        EXPECT_EQ(lost(gate + 1), 0u) << change;
    }
    // The gates that lie wholly at one frequency are exact.
    for (const auto& [from, to, hz] : {std::tuple{4.0, 5.2, 20e6}, std::tuple{6.4, 7.3, 5e6}}) {
        const auto s = between(r.shown(), from, to);
        ASSERT_FALSE(s.empty()) << hz;
        for (const Result& x : s) EXPECT_LE(relative(x.f, hz), 1e-12) << x.at;
    }
    // Without the restart option nothing is discarded after the start.
    EXPECT_EQ(r.discarded().size(), GetParam().restart ? 3u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrescalerSwitch,
                         ::testing::Values(PrescalerCase{"WithRestart", 1}, PrescalerCase{"WithoutRestart", 0}),
                         [](const ::testing::TestParamInfo<PrescalerCase>& i) { return std::string(i.param.name); });

// The signal goes at 2.5 s and comes back at 5.0 s; F1_timeout is 1.5 s.
TEST(Restart, WithoutSignalTheMeasurementTimesOutAndStartsAgainWhenItReturns) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    BoardRun r(o);
    r.at(2.5, "signal", "0");
    r.at(5.0, "signal", "10e6");
    r.run(7.3);

    // The gate under way when the signal went ends with the points it has.
    const auto partial = between(r.shown(), 3.0, 3.3);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_LT(partial[0].t, 0.4);
    EXPECT_LE(relative(partial[0].f, 10e6), 1e-12);
    // Nothing while the signal is away; the restart of the time-out discards
    // the first result when it is back.
    EXPECT_TRUE(between(r.results, 3.3, 5.0).empty());
    const auto back = between(r.results, 5.0, 5.01);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].shown);
    const auto after = between(r.results, 5.01, 7.3);
    ASSERT_EQ(after.size(), 2u);
    for (const Result& s : after) {
        EXPECT_TRUE(s.shown);
        EXPECT_LE(relative(s.f, 10e6), 1e-12) << s.at;
    }
    // No LED while nothing is measured.
    EXPECT_EQ(r.pins.rises(kLed, 3.4, 6.0), 0u);
}

TEST(Restart, WithoutTdcTheFirmwareKeepsRunningAndNeverMeasures) {
    sim::BoardOptions o;
    o.measurement.tdc_fitted = false;
    BoardRun r(o);
    r.run(5.0);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.pins.rises(kLed, 0.0, 5.0), 0u);
    // The interrupt line is never pulled low: the time-out ends every gate.
    for (const auto& c : r.pins.changes()) {
        if (c.gpio == kTdcInterrupt) {
            EXPECT_TRUE(c.level) << c.at;
        }
    }
    EXPECT_TRUE(r.pins.level_at(kTdcInterrupt, 5.0));
    // The main loop runs after the start screen: the trim check's presence
    // test pulls GPIO 28 up and then down.
    EXPECT_EQ(r.pins.rises(kTrimInput, 2.0, 2.3), 1u);
    EXPECT_FALSE(r.pins.level_at(kTrimInput, 5.0));
    // Every F1_timeout (1.5 s) the measurement restarts and writes its titles
    // again: bursts of characters on the display, the titles on the screen.
    const sim::Hd44780* lcd = r.board.find_device<sim::Hd44780>();
    ASSERT_NE(lcd, nullptr);
    std::vector<double> bursts;
    double last = -1.0;
    for (const auto& t : lcd->transfers()) {
        const double at = seconds(t.at);
        if (!t.rs || t.read) continue;
        if (at - last > 0.1) bursts.push_back(at);
        last = at;
    }
    // The time-outs come 1.5 s after the measurement started, which is just
    // after the start screen was written (when the start-up has initialised
    // a new EEPROM, some 0.1 s later than without one): the first while the
    // start screen still owns the display, which shows the titles when it
    // lets go 2 s after it was written; then 1 s later and every 1.5 s.
    ASSERT_EQ(bursts.size(), 4u);  // the start screen, then the titles three times
    EXPECT_NEAR(bursts[1] - bursts[0], 2.0, 0.02);
    EXPECT_NEAR(bursts[2] - bursts[0], 3.0, 0.02);
    EXPECT_NEAR(bursts[3] - bursts[2], 1.5, 0.005);
    EXPECT_EQ(lcd->screen()[0], "   Signal F?    ");
    EXPECT_EQ(lcd->screen()[1], "   Signal P?    ");
}

TEST(Restart, TurningTheTrimPotentiometerCorrectsTheFollowingResults) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.measurement.pot_code = 2347;
    BoardRun r(o);
    r.at(4.5, "pot", "1847");
    r.run(7.3);
    // The filter's resting states for 2347 and 1847: +300 and -200 ppb (to a part of a ppb).
    auto rest = [](int reading) {
        int32_t s = 61410;
        for (int i = 0; i < 20000; ++i) s = s + (s / -30) + (reading - 2047);
        return s / 30.0;
    };
    for (const auto& [from, to, ppb] : {std::tuple{3.0, 4.5, rest(2347)}, std::tuple{5.5, 7.3, rest(1847)}}) {
        const auto s = between(r.shown(), from, to);
        ASSERT_FALSE(s.empty()) << ppb;
        for (const Result& x : s) EXPECT_LE(relative(x.f, 10e6 * (1.0 + ppb * 1e-9)), 1e-12) << x.at;
    }
    EXPECT_NEAR(rest(2347), 300.0, 1.0);
    EXPECT_NEAR(rest(1847), -200.0, 1.0);
}

}  // namespace
}  // namespace boardtest
