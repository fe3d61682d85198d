// PWM: counting, the fractional divider, wrap flags, double-buffered TOP and
// the wrap interrupt.
#include <ostream>
#include <vector>

#include "sim_test_support.h"

namespace simtest {
namespace {

class PwmTest : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks();
        release(hw::resets::PWM);
    }

    // Cycle counts of the wraps of `slice`, taken through IRQ 4 while the
    // processor idles (so each entry is the exact cycle of the wrap).
    void record_wraps(unsigned slice, std::vector<uint64_t>& at, uint32_t top_after_first = 0) {
        chip.set_irq_handler(hw::nvic::PWM_IRQ_WRAP, [this, slice, &at, top_after_first] {
            at.push_back(chip.cycles() - chip.options().irq_entry_cycles);
            chip.write(hw::pwm::INTR, hw::pwm::slice_bit(slice));
            if (at.size() == 1 && top_after_first != 0) {
                chip.write(hw::pwm::top(slice), top_after_first);
            }
        });
        wr(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
        wr(hw::pwm::INTE, hw::pwm::slice_bit(slice));
    }
};

TEST_F(PwmTest, TopWrittenWhileRunningTakesEffectAfterTheNextWrap) {
    std::vector<uint64_t> wraps;
    record_wraps(1, wraps, 132);
    wr(hw::pwm::top(1), 70);  // stopped: in effect at once
    wr(hw::pwm::csr(1), hw::pwm::CSR_EN);
    const uint64_t enabled_at = chip.cycles();
    chip.idle_for(10 * kPsPerUs);
    ASSERT_GE(wraps.size(), 4u);
    EXPECT_EQ(wraps[0] - enabled_at, 71u);
    EXPECT_EQ(wraps[1] - wraps[0], 71u);   // TOP 132 was written inside this period
    EXPECT_EQ(wraps[2] - wraps[1], 133u);  // 1.003 us at 132.6 MHz
    EXPECT_EQ(wraps[3] - wraps[2], 133u);
}

TEST_F(PwmTest, PolledMicrosecondDelayTimesFollowTheWraps) {
    // The delay loop: clear the wrap flag, poll it, set the 1 us TOP.
    wr(hw::pwm::top(1), 70);
    wr(hw::pwm::csr(1), hw::pwm::CSR_EN);
    const uint64_t start = chip.cycles();
    std::vector<uint64_t> seen;
    for (int i = 0; i < 5; ++i) {
        wr(hw::pwm::INTR, hw::pwm::slice_bit(1));
        while (!(rd(hw::pwm::INTR) & hw::pwm::slice_bit(1))) {
        }
        seen.push_back(chip.cycles());
        wr(hw::pwm::top(1), 132);
    }
    // Wraps at 71, 142, 275, 408, 541 cycles; each poll sees one within an access.
    const uint64_t wrap_at[] = {71, 142, 275, 408, 541};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(seen[i] - start, wrap_at[i]) << i;
        EXPECT_LT(seen[i] - start, wrap_at[i] + 4) << i;
    }
}

TEST_F(PwmTest, FractionalDividerAveragesTheCount) {
    std::vector<uint64_t> wraps;
    record_wraps(3, wraps);
    wr(hw::pwm::top(3), 98);
    wr(hw::pwm::div(3), (2u << hw::pwm::DIV_INT_LSB) | 8);  // 2 + 8/16 = 2.5
    wr(hw::pwm::csr(3), hw::pwm::CSR_EN);
    const uint64_t enabled_at = chip.cycles();
    chip.idle_for(20 * kPsPerUs);
    ASSERT_GE(wraps.size(), 8u);
    // 99 counts of 2.5 cycles: 247.5 cycles per period on average.
    EXPECT_EQ(wraps[7] - enabled_at, 1980u);
    for (std::size_t i = 1; i < 8; ++i) {
        const uint64_t d = wraps[i] - wraps[i - 1];
        EXPECT_TRUE(d == 247 || d == 248) << d;
    }
}

TEST_F(PwmTest, FreeRunningSlicesInterruptAtTheirOwnRates) {
    unsigned n6 = 0, n7 = 0;
    chip.set_irq_handler(hw::nvic::PWM_IRQ_WRAP, [&] {
        const uint32_t s = chip.read(hw::pwm::INTS);
        if (s & hw::pwm::slice_bit(6)) ++n6;
        if (s & hw::pwm::slice_bit(7)) ++n7;
        chip.write(hw::pwm::INTR, s);
    });
    wr(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
    for (unsigned s : {6u, 7u}) {
        wr(hw::pwm::div(s), 100u << hw::pwm::DIV_INT_LSB);
    }
    wr(hw::pwm::top(6), 25);    // 2600 cycles: 19.6 us
    wr(hw::pwm::top(7), 1325);  // 132600 cycles: 1 ms
    wr(hw::pwm::INTE, hw::pwm::slice_bit(6) | hw::pwm::slice_bit(7));
    wr(hw::pwm::EN, hw::pwm::slice_bit(6) | hw::pwm::slice_bit(7));
    EXPECT_EQ(rd(hw::pwm::csr(6)) & hw::pwm::CSR_EN, hw::pwm::CSR_EN);
    chip.idle_for(10 * kPsPerMs + 500 * kPsPerUs);
    EXPECT_EQ(n7, 10u);
    EXPECT_EQ(n6, 535u);  // 10.5 ms / 2600 cycles
}

struct IntsCase {
    uint32_t intr, inte, intf, ints;
};

class PwmIntsTest : public PwmTest, public ::testing::WithParamInterface<IntsCase> {};

TEST_P(PwmIntsTest, IntsIsRawMaskedOrForcedAndDrivesIrq4) {
    const IntsCase& c = GetParam();
    if (c.intr) {
        wr(hw::pwm::top(c.intr == 1 ? 0 : 5), 1);
        wr(hw::pwm::EN, c.intr);
        chip.idle_for(1 * kPsPerUs);
        wr(hw::pwm::EN, 0);
    }
    wr(hw::pwm::INTE, c.inte);
    wr(hw::pwm::INTF, c.intf);
    EXPECT_EQ(rd(hw::pwm::INTR), c.intr);
    EXPECT_EQ(rd(hw::pwm::INTS), c.ints);
    EXPECT_EQ(chip.nvic().line(hw::nvic::PWM_IRQ_WRAP), c.ints != 0);
}

INSTANTIATE_TEST_SUITE_P(Masks, PwmIntsTest,
                         ::testing::Values(IntsCase{0x01, 0x00, 0x00, 0x00}, IntsCase{0x01, 0x01, 0x00, 0x01},
                                           IntsCase{0x20, 0x01, 0x00, 0x00}, IntsCase{0x00, 0x00, 0x40, 0x40},
                                           IntsCase{0x20, 0x21, 0x00, 0x20}));

TEST_F(PwmTest, CounterReadsBackTheElapsedCount) {
    wr(hw::pwm::top(2), 999);
    wr(hw::pwm::csr(2), hw::pwm::CSR_EN);
    const uint64_t c0 = chip.cycles();
    const uint32_t ctr = rd(hw::pwm::ctr(2));
    EXPECT_EQ(ctr, chip.cycles() - c0);  // divider 1: one count per cycle
    wr(hw::pwm::csr(2), 0);
    const uint32_t frozen = rd(hw::pwm::ctr(2));
    chip.idle_for(1 * kPsPerUs);
    EXPECT_EQ(rd(hw::pwm::ctr(2)), frozen);
}

// A running slice's counter and next wrap after flag polls (which count
// nothing before a wrap) and a write of CTR or DIV inside a period.
struct RunningWriteCase {
    const char* name;
    uint32_t reg;    // hw::pwm::ctr(3) or hw::pwm::div(3)
    uint32_t value;
};

void PrintTo(const RunningWriteCase& c, std::ostream* os) { *os << c.name; }

class PwmRunningWriteTest : public PwmTest, public ::testing::WithParamInterface<RunningWriteCase> {};

TEST_P(PwmRunningWriteTest, CounterAndWrapsFollowAWriteAfterFlagPolls) {
    const RunningWriteCase& c = GetParam();
    std::vector<uint64_t> wraps;
    record_wraps(3, wraps);
    wr(hw::pwm::top(3), 99);
    wr(hw::pwm::div(3), 2u << hw::pwm::DIV_INT_LSB);  // 200 cycles per period
    wr(hw::pwm::csr(3), hw::pwm::CSR_EN);
    const uint64_t c0 = chip.cycles();
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(rd(hw::pwm::INTR), 0u);
    }
    const uint32_t ctr = rd(hw::pwm::ctr(3));
    EXPECT_EQ(ctr, (chip.cycles() - c0) / 2);
    wr(c.reg, c.value);
    const uint64_t w = chip.cycles() - c0;
    // The divider's phase (a half count at an odd cycle) goes on; a CTR write
    // sets the count, a DIV write the rate of what is left of the period.
    const uint64_t phase16 = (w % 2) * 16;
    const bool ctr_write = c.reg == hw::pwm::ctr(3);
    const uint64_t d16 = ctr_write ? 32 : c.value;
    const uint64_t to_wrap = 100 - (ctr_write ? c.value : w / 2);
    const uint64_t first = w + (to_wrap * d16 - phase16 + 15) / 16;
    chip.idle_for(10 * kPsPerUs);
    ASSERT_GE(wraps.size(), 3u);
    EXPECT_EQ(wraps[0] - c0, first);
    EXPECT_EQ(wraps[1] - wraps[0], 100 * d16 / 16);
    EXPECT_EQ(wraps[2] - wraps[1], 100 * d16 / 16);
}

INSTANTIATE_TEST_SUITE_P(Writes, PwmRunningWriteTest,
                         ::testing::Values(RunningWriteCase{"ctr_10", hw::pwm::ctr(3), 10},
                                           RunningWriteCase{"ctr_99", hw::pwm::ctr(3), 99},
                                           RunningWriteCase{"div_3", hw::pwm::div(3), 3u << 4},
                                           RunningWriteCase{"div_2_5", hw::pwm::div(3), (2u << 4) | 8},
                                           RunningWriteCase{"div_1_25", hw::pwm::div(3), (1u << 4) | 4}));

// Polls of a flag that stays up leave the wraps uncounted for a while; the
// counter, a TOP written later and the wraps after clearing the flag must
// come out as if every wrap had been counted at its cycle.
TEST_F(PwmTest, WrapsUnderARaisedFlagStillCountAndLatchInOrder) {
    wr(hw::pwm::top(4), 99);  // divider 1: 100 cycles per period
    wr(hw::pwm::csr(4), hw::pwm::CSR_EN);
    const uint64_t c0 = chip.cycles();
    for (int i = 0; i < 240; ++i) {
        EXPECT_EQ(rd(hw::pwm::INTR), i * 4u + 4 >= 100 ? hw::pwm::slice_bit(4) : 0u) << i;
    }
    const uint32_t ctr = rd(hw::pwm::ctr(4));
    EXPECT_EQ(ctr, (chip.cycles() - c0) % 100);
    for (int i = 0; i < 60; ++i) {
        rd(hw::pwm::INTR);
    }
    // Cleared: the wraps before the clear do not raise it again.
    wr(hw::pwm::INTR, hw::pwm::slice_bit(4));
    const uint64_t cleared = chip.cycles() - c0;
    const uint32_t after_clear = rd(hw::pwm::INTR);
    const uint64_t r = chip.cycles() - c0;
    EXPECT_EQ(after_clear, r / 100 > cleared / 100 ? hw::pwm::slice_bit(4) : 0u);
    for (int i = 0; i < 60; ++i) {
        rd(hw::pwm::INTR);
    }
    wr(hw::pwm::top(4), 49);  // in effect from the next wrap on
    const uint64_t w = chip.cycles() - c0;
    wr(hw::pwm::INTR, hw::pwm::slice_bit(4));
    const uint64_t x = chip.cycles() - c0;
    std::vector<uint64_t> wraps;
    record_wraps(4, wraps);
    const uint64_t enabled_at = chip.cycles() - c0;
    chip.idle_for(5 * kPsPerUs);
    ASSERT_GE(wraps.size(), 2u);
    // Wraps every 100 cycles up to the first after the TOP write, every 50 from there.
    const uint64_t latch = (w / 100 + 1) * 100;
    const uint64_t first = latch > x ? latch : latch + 50 * ((x - latch) / 50 + 1);
    ASSERT_GT(first, enabled_at);  // the interrupt is on before that wrap
    EXPECT_EQ(wraps[0] - c0, first);
    EXPECT_EQ(wraps[1] - wraps[0], 50u);
}

TEST_F(PwmTest, UnmodelledModesStopTheRun) {
    EXPECT_THROW(wr(hw::pwm::csr(0), hw::pwm::CSR_EN | hw::pwm::CSR_PH_CORRECT), sim::UnmodelledAccess);
    EXPECT_THROW(wr(hw::pwm::csr(2), hw::pwm::CSR_EN | hw::pwm::CSR_PH_ADV), sim::UnmodelledAccess);
}

}  // namespace
}  // namespace simtest
