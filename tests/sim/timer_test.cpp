// TIMER: the tick from the watchdog, the 64-bit time, latched reads, alarms.
#include <vector>

#include "sim_test_support.h"

namespace simtest {
namespace {

class TimerTest : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks();
        release(hw::resets::TIMER);
    }
    void tick_on() { wr(hw::watchdog::TICK, 12 | hw::watchdog::TICK_ENABLE); }  // 12 clk_ref = 1 us
    uint32_t now_us() { return rd(hw::timer::TIMERAWL); }
};

TEST_F(TimerTest, CountsOnlyWhileTheTickRuns) {
    chip.idle_for(1 * kPsPerMs);
    EXPECT_EQ(now_us(), 0u);  // reset TICK: ENABLE with CYCLES 0 gives no tick
    tick_on();
    EXPECT_NE(rd(hw::watchdog::TICK) & hw::watchdog::TICK_RUNNING, 0u);
    const Picos t0 = chip.now();
    chip.idle_until(t0 + 1500 * kPsPerUs);
    EXPECT_EQ(now_us(), 1500u);
    wr(hw::watchdog::TICK, 12);  // ENABLE off
    const uint32_t stopped = now_us();
    chip.idle_for(1 * kPsPerMs);
    EXPECT_EQ(now_us(), stopped);
}

TEST_F(TimerTest, TickFollowsClkRefAndCycles) {
    wr(hw::watchdog::TICK, 24 | hw::watchdog::TICK_ENABLE);  // 24 clk_ref cycles: 2 us per count
    const Picos t0 = chip.now();
    chip.idle_until(t0 + 1 * kPsPerMs);
    EXPECT_EQ(now_us(), 500u);
}

TEST_F(TimerTest, TimeLoadsWithTheHighWordAndHighReadIsLatchedByTheLowRead) {
    tick_on();
    wr(hw::timer::TIMELW, 0xfffffff0u);
    chip.idle_for(100 * kPsPerUs);
    EXPECT_LT(now_us(), 1000u);  // TIMELW alone loads nothing
    wr(hw::timer::TIMEHW, 1);
    EXPECT_EQ(rd(hw::timer::TIMELR), 0xfffffff0u);
    chip.idle_for(100 * kPsPerUs);  // the low word wraps
    EXPECT_EQ(rd(hw::timer::TIMERAWH), 2u);
    EXPECT_EQ(rd(hw::timer::TIMEHR), 1u);  // still the value latched with TIMELR
    const uint32_t low = rd(hw::timer::TIMELR);
    EXPECT_EQ(rd(hw::timer::TIMEHR), 2u);
    EXPECT_GE(low, 0x50u);
}

TEST_F(TimerTest, AlarmFiresWhenTheLowWordEqualsItAndDisarms) {
    tick_on();
    const uint32_t target = now_us() + 1000;
    wr(hw::timer::ALARM0, target);
    EXPECT_EQ(rd(hw::timer::ARMED), 1u);
    const Picos t0 = chip.now();
    chip.idle_until(t0 + 999 * kPsPerUs);
    EXPECT_EQ(rd(hw::timer::INTR), 0u);
    while (now_us() != target) {
    }
    EXPECT_EQ(rd(hw::timer::INTR), hw::timer::ALARM_0);
    EXPECT_EQ(rd(hw::timer::ARMED), 0u);
    EXPECT_EQ(rd(hw::timer::INTS), 0u);  // not enabled
}

TEST_F(TimerTest, AlarmInThePastWaitsForTheWrapOfTheLowWord) {
    chip.set_run_end(sim::kNever);  // 71.6 simulated minutes, skipped in one step
    tick_on();
    chip.idle_for(10 * kPsPerUs);
    const uint32_t target = now_us() - 1;
    wr(hw::timer::ALARM1, target);
    const Picos armed_at = chip.now();
    const Picos wrap = (uint64_t{1} << 32) * kPsPerUs;
    chip.idle_until(armed_at + wrap - 10 * kPsPerUs);
    EXPECT_EQ(rd(hw::timer::INTR), 0u);
    chip.idle_until(armed_at + wrap);
    EXPECT_EQ(rd(hw::timer::INTR), 2u);
}

TEST_F(TimerTest, WritingArmedDisarms) {
    tick_on();
    wr(hw::timer::ALARM2, now_us() + 10);
    wr(hw::timer::ARMED, 1u << 2);
    chip.idle_for(100 * kPsPerUs);
    EXPECT_EQ(rd(hw::timer::INTR), 0u);
    EXPECT_EQ(rd(hw::timer::ARMED), 0u);
}

TEST_F(TimerTest, IntrIsWriteOneToClearAndIntfForcesTheInterrupt) {
    tick_on();
    wr(hw::timer::ALARM0, now_us() + 5);
    chip.idle_for(10 * kPsPerUs);
    ASSERT_EQ(rd(hw::timer::INTR), 1u);
    wr(hw::timer::INTR, 0);
    EXPECT_EQ(rd(hw::timer::INTR), 1u);
    wr(hw::timer::INTE, 1);
    EXPECT_EQ(rd(hw::timer::INTS), 1u);
    EXPECT_TRUE(chip.nvic().line(0));
    wr(hw::timer::INTR, 1);
    EXPECT_EQ(rd(hw::timer::INTR), 0u);
    EXPECT_FALSE(chip.nvic().line(0));
    wr(hw::timer::INTF, 1);
    EXPECT_EQ(rd(hw::timer::INTS), 1u);
    EXPECT_TRUE(chip.nvic().line(0));
}

TEST_F(TimerTest, Irq0CallsTheRegisteredHandlerAtTheNextAccess) {
    tick_on();
    std::vector<uint64_t> seen;  // the time (us) at each handler entry
    chip.set_irq_handler(hw::nvic::TIMER_IRQ_0, [&] {
        seen.push_back(chip.timer().count());
        wr(hw::timer::INTR, hw::timer::ALARM_0);
    });
    wr(hw::nvic::ISER, 1u << hw::nvic::TIMER_IRQ_0);
    wr(hw::timer::INTE, hw::timer::ALARM_0);
    const uint32_t target = rd(hw::timer::TIMELR) + 1000;
    wr(hw::timer::ALARM0, target);
    uint64_t before = 0;
    unsigned polls = 0;
    while (seen.empty()) {
        before = chip.timer().count();
        rd(hw::sio::CPUID);
        ++polls;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GT(polls, 1000u);        // about 4400 accesses of 30 ns in the 1000 us
    EXPECT_LT(before, target);      // the access before saw no alarm yet ...
    EXPECT_EQ(seen[0], target);     // ... and the next one took it in the alarm's microsecond
    EXPECT_EQ(rd(hw::timer::INTR), 0u);
    chip.idle_for(5 * kPsPerMs);
    EXPECT_EQ(seen.size(), 1u);  // disarmed after firing
}

}  // namespace
}  // namespace simtest
