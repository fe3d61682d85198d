// Clocks, the 1 ms tick and the microsecond busy wait, driven directly on the
// virtual chip.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "serial/uart_port.h"
#include "sim/board/firmware_link.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/uart.h"

namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        chip.make_current();
        chip.set_run_end(sim::Picos{10'000'000'000'000});  // a wait that never ends fails the test
        for (const auto& [irq, handler] : sim::linked_firmware().handlers) {
            chip.set_irq_handler(irq, handler);
        }
        reset_io();
    }
    sim::Chip chip;
};

TEST_F(ClockTest, PllRunsAtTheLargestMultipleOf600kHzBelowTheWantedClock) {
    // One process per test case: SystemCoreClock starts from its initial value.
    ASSERT_EQ(SystemCoreClock, 133000000u);
    init_clock();
    EXPECT_EQ(SystemCoreClock, 132600000u);
    EXPECT_EQ(chip.sys_hz(), 132600000u);
    EXPECT_TRUE(chip.clocks().sys_uses_pll());
    // 12 MHz / 2 * 221: the VCO inside its 750 to 1600 MHz range, divided by 5 and 2.
    EXPECT_EQ(chip.pll_sys().vco_hz(), 1326000000u);
}

TEST_F(ClockTest, WantedClockOf120MHzIsReachedExactly) {
    SystemCoreClock = 120000000;
    init_clock();
    EXPECT_EQ(SystemCoreClock, 120000000u);
    EXPECT_EQ(chip.sys_hz(), 120000000u);
    EXPECT_EQ(chip.pll_sys().vco_hz(), 1200000000u);
}

// Turbo keeps the VCO and halves the post division: the PLL's output doubles.
TEST_F(ClockTest, TurboDoublesClockAndSystemCoreClock) {
    init_clock();
    set_turbo_mode();
    EXPECT_EQ(SystemCoreClock, 265200000u);
    EXPECT_EQ(chip.sys_hz(), 265200000u);
    EXPECT_EQ(chip.pll_sys().vco_hz(), 1326000000u);
    EXPECT_EQ(chip.pll_sys().output_hz(), 265200000u);
}

// VSEL steps of 50 mV, 0.85 V at 0b0110: the turbo clock needs the regulator's 1.30 V.
TEST_F(ClockTest, CoreVoltageIs1_30V) {
    init_clock();
    const unsigned millivolts = 550u + 50u * chip.vreg().vsel();
    EXPECT_EQ(millivolts, 1300u);
}

// clk_peri follows clk_sys, so the UART's divisor from SystemCoreClock gives
// its rate at either clock; clk_ref and clk_adc run from the crystal, the ADC's
// 96-cycle conversion taking 8 us.
TEST_F(ClockTest, PeripheralClockAndAdcClockAreRouted) {
    for (bool turbo : {false, true}) {
        sim::Chip fresh;
        fresh.make_current();
        fresh.set_run_end(sim::Picos{10'000'000'000'000});
        SystemCoreClock = 133000000;
        reset_io();
        init_clock();
        if (turbo) set_turbo_mode();
        EXPECT_EQ(fresh.clocks().peri_hz(), fresh.sys_hz()) << turbo;
        init_uart1();
        EXPECT_NEAR(fresh.uart().baud(), 115200.0, 115200.0 * 0.0005) << turbo;
        EXPECT_EQ(fresh.clocks().ref_hz(), 12000000u) << turbo;
        EXPECT_EQ(fresh.clocks().adc_hz(), 12000000u) << turbo;
    }
    chip.make_current();
}

TEST_F(ClockTest, TimerTickSetsAdcFlagEveryMillisecond) {
    init_clock();
    init_timer();
    adc_flag = 0;
    chip.idle_for(sim::Picos{500'000'000});  // 0.5 ms: no tick yet
    EXPECT_EQ(adc_flag, 0);
    chip.idle_for(sim::Picos{600'000'000});  // past 1 ms
    EXPECT_EQ(adc_flag, 1);
    // The alarm re-arms itself: ticks keep coming.
    adc_flag = 0;
    chip.idle_for(sim::Picos{1'100'000'000});
    EXPECT_EQ(adc_flag, 1);
}

TEST_F(ClockTest, TimerLowWordPassesTwoMillionAfterTwoSeconds) {
    init_clock();
    init_timer();
    const sim::Picos start = chip.now();
    chip.idle_until(start + sim::Picos{1'999'000'000'000});
    EXPECT_LT(chip.read(hw::timer::TIMELR), 2000000u);
    chip.idle_until(start + sim::Picos{2'001'000'000'000});
    EXPECT_GT(chip.read(hw::timer::TIMELR), 2000000u);
}

// delay_us(n) waits for the short first period, then n periods of TOP + 1 = 133 cycles.
TEST_F(ClockTest, DelayUsWaitsOneShortAndNMicrosecondPeriods) {
    init_clock();
    for (uint32_t n : {0u, 1u, 3u, 100u}) {
        const uint64_t before = chip.cycles();
        delay_us(n);
        const uint64_t spent = chip.cycles() - before;
        EXPECT_GE(spent, n * 133u) << "n=" << n;
        EXPECT_LE(spent, n * 133u + 71u + 60u) << "n=" << n;  // first period and the set-up accesses
    }
}

// With turbo one microsecond is 266 cycles: the delay follows the clock.
TEST_F(ClockTest, DelayUsLastsNMicrosecondsAlsoWithTurbo) {
    init_clock();
    set_turbo_mode();
    for (uint32_t n : {1u, 3u, 100u}) {
        const uint64_t before = chip.cycles();
        delay_us(n);
        EXPECT_GE(chip.cycles() - before, n * 266u) << "n=" << n;
    }
}

// The slice keeps running after a delay; the next delay must not end early at
// whatever wrap the running slice reaches first, wherever in its period it is.
TEST_F(ClockTest, DelayUsIsNeverShorterThanAskedWhenTheSliceStillRuns) {
    init_clock();
    delay_us(1);
    for (uint64_t phase = 0; phase < 140; phase += 7) {
        chip.idle_until(chip.time_at_cycle(chip.cycles() + phase));
        const uint64_t before = chip.cycles();
        delay_us(1);
        EXPECT_GE(chip.cycles() - before, 133u) << "idle cycles before the call: " << phase;
    }
}

// The pause is a counting loop: no register access (which would cost cycles
// of its own), and the loop's 1001 passes of 8 cycles, at any clock.
TEST_F(ClockTest, KurzWartenLastsItsLoopAndTouchesNoRegister) {
    for (bool clocked : {false, true}) {
        if (clocked) init_clock();
        const uint64_t before = chip.cycles();
        const sim::Picos start = chip.now();
        kurz_warten();
        EXPECT_EQ(chip.cycles() - before, 8008u) << clocked;
        EXPECT_NEAR(static_cast<double>(chip.now() - start),
                    static_cast<double>(sim::periods_to_ps(8008, clocked ? 132'600'000 : 6'500'000)), 2.0)
            << clocked;
    }
}

}  // namespace

namespace {

// The clock registers a start-up leaves, and the clock they give.
std::vector<uint32_t> clock_state(sim::Chip& c) {
    std::vector<uint32_t> v;
    for (uint32_t reg : {hw::vreg::VREG, hw::xosc::CTRL, hw::xosc::STARTUP, hw::pll_sys::CS, hw::pll_sys::PWR,
                         hw::pll_sys::FBDIV_INT, hw::pll_sys::PRIM, hw::clocks::CLK_REF_CTRL,
                         hw::clocks::CLK_REF_SELECTED, hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SELECTED,
                         hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_ADC_CTRL}) {
        v.push_back(c.read(reg));
    }
    v.push_back(c.read(hw::resets::RESET) & hw::resets::PLL_SYS);
    v.push_back(static_cast<uint32_t>(c.sys_hz()));
    v.push_back(static_cast<uint32_t>(SystemCoreClock));
    return v;
}

// What the start-up does up to the turbo switch, from the image's initial
// SystemCoreClock (the start-up code copies it again after any reset).
void start_clocks(bool turbo) {
    SystemCoreClock = 133000000;
    reset_io();
    init_clock();
    if (turbo) {
        set_turbo_mode();
    }
}

struct WarmCase {
    const char* what;
    bool turbo_before, turbo_after;
};

class WarmStart : public ::testing::TestWithParam<WarmCase> {};

// A reset of the processor alone finds the clocks as the last run left them
// (clk_sys on the PLL, the PLL locked); the start-up must end where it ends
// after power-up, for either turbo setting before and after.
TEST_P(WarmStart, EndsWithTheClockRegistersOfAColdStart) {
    const WarmCase& c = GetParam();
    sim::Chip cold;
    cold.make_current();
    cold.set_run_end(sim::Picos{10'000'000'000'000});
    start_clocks(c.turbo_after);
    const std::vector<uint32_t> want = clock_state(cold);

    sim::Chip warm;
    warm.make_current();
    warm.set_run_end(sim::Picos{10'000'000'000'000});
    start_clocks(c.turbo_before);
    warm.idle_for(sim::Picos{1'000'000'000});  // it runs for a while
    ASSERT_EQ(warm.sys_hz(), c.turbo_before ? 265200000u : 132600000u);
    warm.reset_core();
    EXPECT_EQ(warm.read(hw::scb::VTOR), 0u);
    EXPECT_EQ(warm.nvic().enabled(), 0u);
    start_clocks(c.turbo_after);
    EXPECT_EQ(clock_state(warm), want) << c.what;
    EXPECT_EQ(warm.sys_hz(), c.turbo_after ? 265200000u : 132600000u);
    EXPECT_EQ(warm.core_resets(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WarmStart,
                         ::testing::Values(WarmCase{"turbo, then turbo", true, true},
                                           WarmCase{"normal, then normal", false, false},
                                           WarmCase{"turbo, then the jumper taken off", true, false},
                                           WarmCase{"normal, then the jumper fitted", false, true}),
                         [](const auto& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// An interrupt that is already pending when it is enabled is taken at once,
// at the priority its byte holds then: the timer's must already be 0xC0.
TEST_F(ClockTest, TimerInterruptIsEnabledOnlyAfterItsPriorityIsSet) {
    init_clock();
    int seen_priority = -1;
    chip.set_irq_handler(hw::nvic::TIMER_IRQ_0, [&] {
        if (seen_priority < 0) seen_priority = chip.nvic().priority(hw::nvic::TIMER_IRQ_0);
        chip.write(hw::nvic::ICPR, 1u << hw::nvic::TIMER_IRQ_0);
        chip.write(hw::nvic::ICER, 1u << hw::nvic::TIMER_IRQ_0);
    });
    chip.write(hw::nvic::ISPR, 1u << hw::nvic::TIMER_IRQ_0);
    init_timer();
    EXPECT_EQ(seen_priority, static_cast<int>(hw::nvic::PRIORITY_LOWEST));
}

}  // namespace
