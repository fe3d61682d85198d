// Interrupt priorities and pending state, and the wait for an event.
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace simtest {
namespace {

class NvicTest : public ChipTest {
protected:
    // An IPR register holds one priority byte for each of several interrupts, so only the byte of
    // this one is cleared and rewritten; a plain write would reset its neighbours. The widening to
    // uint32_t keeps 0xc0 << 24 out of signed int, where it would overflow.
    void prio(unsigned irq, uint8_t p) {
        const uint32_t reg = hw::nvic::ipr(irq);
        const unsigned shift = hw::nvic::ipr_shift(irq);
        wr(reg, (rd(reg) & ~(0xffu << shift)) | (uint32_t{p} << shift));
    }
    // Handlers append here as they run, so comparing the whole vector checks order and nesting as
    // well as which ones ran.
    std::vector<std::string> log;
};

TEST_F(NvicTest, LowerNumberWinsAmongEqualPriorities) {
    for (unsigned irq : {0u, 4u, 7u}) {
        chip.set_irq_handler(irq, [this, irq] {
            log.push_back("irq" + std::to_string(irq));
            // The line has to drop before the handler returns, or the interrupt would be taken
            // again.
            chip.nvic().set_line(irq, false);
        });
        prio(irq, 0xc0);
    }
    wr(hw::nvic::ISER, (1u << 0) | (1u << 4) | (1u << 7));
    // Raised from 7 down to 0, the reverse of the expected order, so order of arrival cannot
    // produce the result.
    chip.set_irq_line(7, true);
    chip.set_irq_line(4, true);
    chip.set_irq_line(0, true);
    // The value does not matter: the read supplies an access boundary, where the raised lines are
    // taken.
    rd(hw::sio::CPUID);
    EXPECT_EQ(log, (std::vector<std::string>{"irq0", "irq4", "irq7"}));
    EXPECT_TRUE(chip.event_flag());
}

TEST_F(NvicTest, OnlyAHigherPriorityPreemptsARunningHandler) {
    // A lower value is more urgent: 0x40 preempts the 0xc0 handler of IRQ 4, while an equal 0xc0
    // has to wait until it returns.
    for (uint8_t p0 : {uint8_t{0x40}, uint8_t{0xc0}}) {
        log.clear();
        prio(0, p0);
        prio(4, 0xc0);
        chip.set_irq_handler(0, [this] { log.push_back("irq0 depth " + std::to_string(chip.handler_depth())); });
        chip.set_irq_handler(4, [this] {
            log.push_back("irq4 in");
            wr(hw::nvic::ISPR, 1u << 0);  // IRQ 0 becomes pending inside the handler
            // Gives IRQ 0 a boundary inside the handler; if it may preempt, its entry lands
            // between "in" and "out".
            rd(hw::sio::CPUID);
            log.push_back("irq4 out");
        });
        wr(hw::nvic::ISER, (1u << 0) | (1u << 4));
        // The log is checked with no further access, so both handlers must have finished by the
        // time this write returns.
        wr(hw::nvic::ISPR, 1u << 4);
        if (p0 == 0x40) {
            EXPECT_EQ(log, (std::vector<std::string>{"irq4 in", "irq0 depth 2", "irq4 out"}));
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{"irq4 in", "irq4 out", "irq0 depth 1"}));
        }
    }
}

TEST_F(NvicTest, PendingIsLatchedAndClearedOnlyWhileTheLineIsLow) {
    int calls = 0;
    chip.set_irq_handler(4, [&] { ++calls; });
    chip.set_irq_line(4, true);
    chip.set_irq_line(4, false);  // a pulse while disabled
    EXPECT_EQ(rd(hw::nvic::ISPR), 1u << 4);
    wr(hw::nvic::ISER, 1u << 4);
    rd(hw::sio::CPUID);
    EXPECT_EQ(calls, 1);
    // Disabled again so that the next pending state stays visible in ISPR instead of being taken.
    wr(hw::nvic::ICER, 1u << 4);
    chip.set_irq_line(4, true);
    wr(hw::nvic::ICPR, 1u << 4);
    EXPECT_EQ(rd(hw::nvic::ISPR), 1u << 4);  // the line is still high
    chip.set_irq_line(4, false);
    wr(hw::nvic::ICPR, 1u << 4);
    EXPECT_EQ(rd(hw::nvic::ISPR), 0u);
}

TEST_F(NvicTest, AHandlerReturningWithItsLineHighRunsAgain) {
    int calls = 0;
    chip.set_irq_handler(4, [&] {
        // The line rises once and stays high through two returns, so the single read below covers
        // three runs.
        if (++calls == 3) chip.set_irq_line(4, false);
    });
    wr(hw::nvic::ISER, 1u << 4);
    chip.set_irq_line(4, true);
    rd(hw::sio::CPUID);
    EXPECT_EQ(calls, 3);
}

TEST_F(NvicTest, PriorityBytesKeepTheTopTwoBits) {
    wr(hw::nvic::IPR0, 0xffffffffu);
    // Each 0xff byte reads back as 0xc0, leaving four levels: 0x00, 0x40, 0x80 and 0xc0.
    EXPECT_EQ(rd(hw::nvic::IPR0), 0xc0c0c0c0u);
    wr(hw::scb::VTOR, 0x10000123);
    EXPECT_EQ(rd(hw::scb::VTOR), 0x10000100u);
}

TEST_F(NvicTest, AnInterruptWithoutAHandlerStopsTheRun) {
    wr(hw::nvic::ISER, 1u << 21);
    // Enabling alone must not throw; the error comes out of the write that makes the interrupt
    // pending.
    EXPECT_THROW(wr(hw::nvic::ISPR, 1u << 21), sim::SimError);
}

// A line raised between two accesses (by a device or a test, not by an
// access) is taken at the next access's boundary before its register is
// read, with the digest on or off, and also after the run end was moved.
struct OutsideCase {
    const char* name;
    bool digest;
    bool move_run_end;
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

class OutsideRaise : public NvicTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideRaise, IsTakenBeforeTheNextAccessReads) {
    const OutsideCase& c = GetParam();
    if (c.digest) {
        chip.enable_digest();
    }
    uint64_t entered_at = 0;
    chip.set_irq_handler(4, [&] {
        // Sampled before the handler's own write adds cycles, so it marks the entry itself.
        entered_at = chip.cycles();
        chip.set_irq_line(4, false);
        wr(hw::sio::GPIO_OUT, 1);
    });
    wr(hw::nvic::ISER, 1u << 4);
    wr(hw::sio::GPIO_OUT, 0);
    chip.set_irq_line(4, true);
    if (c.move_run_end) {
        chip.set_run_end(30 * kPsPerS);
    }
    const uint64_t before = chip.cycles();
    EXPECT_EQ(rd(hw::sio::GPIO_OUT), 1u);
    const sim::ChipOptions& o = chip.options();
    // The read pays its access cycles first, then the exception entry; its register is sampled
    // only after the handler has written 1.
    EXPECT_EQ(entered_at, before + o.access_cycles + o.irq_entry_cycles);
    EXPECT_EQ(chip.cycles(), entered_at + o.access_cycles + o.irq_exit_cycles);
    // Nothing is left to take: the next access costs its cycles only.
    rd(hw::sio::GPIO_OUT);
    EXPECT_EQ(chip.cycles(), entered_at + 2 * o.access_cycles + o.irq_exit_cycles);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutsideRaise,
                         ::testing::Values(OutsideCase{"plain", false, false}, OutsideCase{"digest", true, false},
                                           OutsideCase{"run_end_moved", false, true},
                                           OutsideCase{"digest_run_end_moved", true, true}));

class WfeTest : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks();
        start_timer();
        chip.set_irq_handler(hw::nvic::TIMER_IRQ_0, [this] {
            ++handled;
            // Clears the latched alarm; left set, it would hold the line high and the handler
            // would run again.
            chip.write(hw::timer::INTR, hw::timer::ALARM_0);
        });
        wr(hw::nvic::ISER, 1u << hw::nvic::TIMER_IRQ_0);
    }
    void alarm_in(uint32_t us, bool interrupt = true) {
        wr(hw::timer::INTE, interrupt ? hw::timer::ALARM_0 : 0);
        // Writing ALARM0 arms the alarm, so INTE is set first. The target is a whole microsecond
        // count and the current one is already partly over, so the wait can be up to 1 us short of
        // `us`; the sum wraps with the 32-bit counter.
        wr(hw::timer::ALARM0, rd(hw::timer::TIMERAWL) + us);
    }
    int handled = 0;
};

TEST_F(WfeTest, SkipsAheadToTheNextEventAndReturnsAfterTheHandler) {
    alarm_in(1000);
    const Picos t0 = chip.now();
    const uint64_t c0 = chip.cycles();
    chip.wait_for_event();
    EXPECT_EQ(handled, 1);
    EXPECT_GE(chip.now() - t0, 999 * kPsPerUs);
    EXPECT_LT(chip.now() - t0, 1001 * kPsPerUs);
    // No accesses in between: the cycles passed are those of the skipped time.
    EXPECT_NEAR(static_cast<double>(chip.cycles() - c0), 132'600.0, 140.0);
    // The wait consumes the event that ended it, so a following wait would sleep.
    EXPECT_FALSE(chip.event_flag());
}

TEST_F(WfeTest, ReturnsAtOnceWhenAnInterruptWasTakenSinceTheLastWait) {
    alarm_in(10);
    // Polling lets the interrupt be taken at an access, before any wait; the event it leaves
    // behind makes the next wait return without sleeping.
    while (handled == 0) {
        rd(hw::sio::CPUID);
    }
    const Picos t0 = chip.now();
    chip.wait_for_event();
    EXPECT_LT(chip.now() - t0, 100 * kPsPerNs);
    alarm_in(500);
    chip.wait_for_event();  // this one sleeps until the alarm
    EXPECT_EQ(handled, 2);
    EXPECT_GE(chip.now() - t0, 490 * kPsPerUs);
}

TEST_F(WfeTest, EventsWithoutAnInterruptDoNotWakeItAndThenItIsADeadlock) {
    alarm_in(200, false);
    const Picos t0 = chip.now();
    // Caught by hand because the message and the chip's state after the throw are checked too.
    try {
        chip.wait_for_event();
        FAIL() << "returned";
    } catch (const sim::Deadlock& e) {
        EXPECT_NE(std::string(e.what()).find("deadlock"), std::string::npos);
        EXPECT_GE(chip.now() - t0, 199 * kPsPerUs);  // the alarm passed first
        // The alarm did fire and stays latched, since no handler ran to clear it.
        EXPECT_EQ(rd(hw::timer::INTR), hw::timer::ALARM_0);
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(WfeTest, TheRunEndsInsideALongWait) {
    alarm_in(5000);
    // The end falls at 1 ms, well before the alarm at 5 ms, so the wait must stop there without
    // reaching the handler.
    chip.set_run_end(chip.now() + 1 * kPsPerMs);
    EXPECT_THROW(chip.wait_for_event(), sim::RunEnd);
    EXPECT_EQ(handled, 0);
}

TEST(WfeStandalone, NothingScheduledIsADeadlockAtOnce) {
    // A bare chip without the fixture's clocks and timer, so no event lies ahead to skip to.
    sim::Chip chip;
    EXPECT_THROW(chip.wait_for_event(), sim::Deadlock);
}

}  // namespace
}  // namespace simtest
