// The result path of the measurement cycle: restart, time-out, automatic
// prescaler, gate end, evaluation, correction, discard of the first result,
// external prescaler factor, statistics and LED pulse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/evaluation.h"
#include "measure/measurement_cycle.h"
#include "measure/regression.h"
#include "measure/statistics.h"
#include "measure/statistics_state.h"
#include "sim/rp2040/chip.h"

namespace {

constexpr unsigned DISCARDED = static_cast<unsigned>(hw::TracePoint::result_discarded);
constexpr unsigned SHOWN = static_cast<unsigned>(hw::TracePoint::result_shown);

class Cycle : public ::testing::Test {
protected:
    Cycle() {
        chip.make_current();
        // These tests follow the result path; the serial line and the display
        // (held off by ausgabe_sperre from power-up) have tests of their own.
        ser_ausgabe_kanal = 0;
        hw::unreset_and_wait(hw::resets::PWM);
        hw::write(hw::pwm::csr(6), 1);
        // A time-out sets the TDC up again (none is fitted here, so the set-up
        // fails each time): its pins, and clk_peri for SPI1.
        hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
        hw::write(hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_PERI_ENABLE);
        chip.set_run_end(sim::Picos{100'000'000'000'000});  // a wait that never ends fails the test
        chip.add_trace_handler([this](unsigned point) {
            if (point != SHOWN && point != DISCARDED) return;
            traced_f.push_back(F1_ergebnis);
            traced_points.push_back(point);
        });
    }

    // One gate of `points` points at f Hz (exact stamps: 1 Hz = 1/F1_takt of the stamps per unit).
    static void fill_gate(double hz, int points = 1000) {
        const double units_per_event = F1_takt / hz;
        uint64_t events = 0;
        loesche_regression_64(&F1_reg);
        for (int i = 0; i < points; ++i) {
            events += 200;
            const uint64_t x = static_cast<uint64_t>(static_cast<double>(events) * units_per_event + 0.5);
            F1_reg.n += 1;
            F1_reg.xi = x;
            F1_reg.yi = events;
            F1_reg.sum_xi += x;
            F1_reg.sum_yi += events;
            addiere_quad64to128(x, &F1_reg.sum_xi2.high, &F1_reg.sum_xi2.low);
            addiere_mul64to128(x, events, &F1_reg.sum_xiyi.high, &F1_reg.sum_xiyi.low);
        }
    }

    // Ends the running gate with a gate of f Hz and runs one step.
    void gate_over(double hz) {
        fill_gate(hz);
        F1_mess_dauer = F1_messzeit;
        F1_messung(0);
    }

    sim::Chip chip;
    std::vector<double> traced_f;
    std::vector<unsigned> traced_points;
};

TEST_F(Cycle, FirstResultAfterTheRestartIsDiscardedThenResultsAreShown) {
    F1_messung(0);  // restart: the gate counts as over, the empty record gives no result
    EXPECT_EQ(F1_mess_dauer, F1_messzeit);
    EXPECT_TRUE(traced_points.empty());

    gate_over(10e6);
    ASSERT_EQ(traced_points.size(), 1u);
    EXPECT_EQ(traced_points[0], DISCARDED);
    EXPECT_EQ(F1_mess_dauer, 0u);  // the next gate has begun
    EXPECT_EQ(stat_n, 0);          // not counted
    EXPECT_EQ(led_count, 0);       // no pulse

    gate_over(10e6);
    ASSERT_EQ(traced_points.size(), 2u);
    EXPECT_EQ(traced_points[1], SHOWN);
    EXPECT_NEAR(traced_f[1] / 10e6, 1.0, 1e-12);
    EXPECT_EQ(stat_n, 1);
    EXPECT_NEAR(stat_mean / 10e6, 1.0, 1e-12);
    EXPECT_EQ(led_count, led_ein_zeit);
    EXPECT_EQ(chip.trace_count(SHOWN), 1u);
    EXPECT_EQ(chip.trace_count(DISCARDED), 1u);
}

TEST_F(Cycle, NoEvaluationWhileTheGateRuns) {
    F1_messung(0);
    gate_over(1e6);
    fill_gate(1e6);
    F1_mess_dauer = F1_messzeit - 1;
    F1_messung(0);
    EXPECT_EQ(F1_reg.n, 1000u);  // untouched
    EXPECT_EQ(traced_points.size(), 1u);
}

// An empty gate (no TDC results) gives no result; the gate stays over and
// every following step evaluates again.
TEST_F(Cycle, UnusableResultKeepsTheGateOver) {
    F1_messung(0);
    F1_messung(0);
    F1_messung(0);
    EXPECT_EQ(F1_mess_dauer, F1_messzeit);
    EXPECT_TRUE(std::isnan(F1_ergebnis));
    gate_over(2e6);
    EXPECT_EQ(traced_points.size(), 1u);
}

// The traced result is the corrected one, before the external prescaler
// factor; statistics and the result get the factor.
TEST_F(Cycle, CorrectionBeforeTheTraceFactorAfterIt) {
    Fintern_offset = 1000;  // +1e-9
    F1_vorteiler_aktiv = 1;
    F1_faktor = 10;
    F1_messung(0);
    setze_F1_offset();
    gate_over(1e6);
    gate_over(1e6);
    ASSERT_EQ(traced_points.size(), 2u);
    EXPECT_NEAR(traced_f[1], 1e6 * (1 + 1e-9), 1e-7);
    EXPECT_NEAR(F1_ergebnis, 1e7 * (1 + 1e-9), 1e-6);
    EXPECT_NEAR(stat_mean, 1e7 * (1 + 1e-9), 1e-6);
}

TEST_F(Cycle, TimeOutRestartsAtTheNextStep) {
    F1_messung(0);
    gate_over(5e6);
    gate_over(5e6);
    ASSERT_EQ(stat_n, 1);
    update_LCD = 0;
    F1_mess_dauer = 10;
    F1_timeout_counter = F1_timeout;
    ASSERT_EQ(hw::read(hw::resets::RESET) & hw::resets::SPI1, hw::resets::SPI1);
    F1_messung(0);  // notices the time-out, sets the TDC up again (it never took its configuration), goes on
    EXPECT_EQ(hw::read(hw::spi1::SSPCR0), 0x87u) << "SPI1 set up for the TDC";
    EXPECT_EQ(F1_mess_dauer, 10u);
    F1_messung(0);  // the restart
    EXPECT_EQ(F1_timeout_counter, 0u);
    EXPECT_EQ(update_LCD, 1);
    EXPECT_EQ(stat_n, 0);
    EXPECT_EQ(F1_messwert_vorhanden, 0);
    gate_over(5e6);
    EXPECT_EQ(traced_points.back(), DISCARDED);
}

TEST_F(Cycle, AutomaticPrescalerThresholds) {
    struct Step {
        uint32_t grob;
        uint8_t want;
    };
    // In at more than 15 000 counted edges per ms, out again at 2749 or fewer.
    const Step steps[] = {{15000, 0}, {15001, 1}, {2750, 1}, {15000, 1}, {2749, 0}, {2750, 0}, {65535, 1}, {0, 0}};
    F1_messung(0);
    for (const Step& s : steps) {
        F1_ms_grob = s.grob;
        F1_messung(0);
        EXPECT_EQ(auto_vorteiler_aktiv, s.want) << s.grob;
    }
}

// A reset asked for by the interrupt is done at the start of the next step.
TEST_F(Cycle, PendingStatisticsResetIsDoneByTheNextStep) {
    F1_messung(0);
    gate_over(3e6);
    gate_over(3e6);
    gate_over(3e6);
    ASSERT_EQ(stat_n, 2);
    F1_mess_dauer = 0;
    stat_reset_anfordern();
    F1_messung(0);
    EXPECT_EQ(stat_n, 0);
    EXPECT_EQ(stat_reset_angefordert, 0);
}

TEST_F(Cycle, DisplayFunctionOutOfRangeIsSetToZeroAtTheNextRedraw) {
    anzeige_funktion = 9;
    ausgabe_sperre = 1;
    F1_messung(0);
    EXPECT_EQ(anzeige_funktion, 9);  // the menu owns the display: no redraw
    ausgabe_sperre = 0;
    F1_messung(0);
    EXPECT_EQ(anzeige_funktion, 0);
    EXPECT_EQ(update_LCD, 0);
}

}  // namespace
