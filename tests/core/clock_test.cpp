// Clocks, the 1 ms tick and the microsecond busy wait, driven directly on the
// virtual chip.
#include <gtest/gtest.h>

#include "core/parameter_set.h"
#include "core/clocks.h"
#include "core/system_main.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "sim/chip.h"
#include "sim/firmware_link.h"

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
    EXPECT_EQ(chip.read(hw::pll_sys::FBDIV_INT), 221u);
    EXPECT_EQ(SystemCoreClock, 132600000u);
    EXPECT_EQ(chip.sys_hz(), 132600000u);
}

TEST_F(ClockTest, WantedClockOf120MHzIsReachedExactly) {
    SystemCoreClock = 120000000;
    init_clock();
    EXPECT_EQ(chip.read(hw::pll_sys::FBDIV_INT), 200u);
    EXPECT_EQ(SystemCoreClock, 120000000u);
    EXPECT_EQ(chip.sys_hz(), 120000000u);
}

TEST_F(ClockTest, TurboDoublesClockAndSystemCoreClock) {
    init_clock();
    set_turbo_mode();
    EXPECT_EQ(SystemCoreClock, 265200000u);
    EXPECT_EQ(chip.sys_hz(), 265200000u);
    EXPECT_EQ(chip.read(hw::pll_sys::PRIM), 0x51000u);
}

TEST_F(ClockTest, CoreVoltageIs1_30V) {
    init_clock();
    EXPECT_EQ((chip.read(hw::vreg::VREG) & hw::vreg::VREG_VSEL_MASK) >> hw::vreg::VREG_VSEL_LSB, 0xfu);
}

TEST_F(ClockTest, PeripheralClockAndAdcClockAreRouted) {
    init_clock();
    EXPECT_EQ(chip.read(hw::clocks::CLK_PERI_CTRL), 0x800u);
    EXPECT_EQ(chip.read(hw::clocks::CLK_ADC_CTRL), 0x860u);
    EXPECT_EQ(chip.read(hw::clocks::CLK_REF_CTRL), 2u);
    EXPECT_EQ(chip.read(hw::clocks::CLK_SYS_CTRL), 1u);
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

TEST_F(ClockTest, KurzWartenTouchesNoRegister) {
    const uint64_t before = chip.cycles();
    kurz_warten();
    EXPECT_EQ(chip.cycles(), before);
}

}  // namespace
