// DMA: unpaced copies with and without increment, completion, chaining, the
// null trigger, IRQ_QUIET, pacing by the PIO's receive FIFO, reads of a block
// held in reset; BUSCTRL's priority register.
#include <array>

#include "acquisition_support.h"

namespace simtest {
namespace {

constexpr uint32_t kDbgCtdreq0 = hw::DMA_BASE + 0x800;  // CH0_DBG_CTDREQ

class DmaTest : public AcquisitionTest {
protected:
    uint32_t ctrl(unsigned chain_to, unsigned treq, uint32_t extra = 0) {
        return hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (chain_to << hw::dma::CTRL_CHAIN_TO_LSB) |
               (treq << hw::dma::CTRL_TREQ_SEL_LSB) | extra;
    }
    void copy(unsigned c, const volatile void* from, volatile void* to, uint32_t count, uint32_t ctrl_value) {
        wr(hw::dma::read_addr(c), chip.bus_address(from));
        wr(hw::dma::write_addr(c), chip.bus_address(to));
        wr(hw::dma::trans_count(c), count);
        wr(hw::dma::ctrl_trig(c), ctrl_value);
    }
    bool busy(unsigned c) { return rd(hw::dma::ctrl_trig(c)) & hw::dma::CTRL_BUSY; }
    // Channel 0 paced by PIO0 RX0 towards `event`, enabled but not started:
    // its DREQ counter only counts.
    void arm_paced_channel0() {
        wr(hw::dma::read_addr(0), hw::pwm::ctr(2));
        wr(hw::dma::write_addr(0), chip.bus_address(&event));
        wr(hw::dma::trans_count(0), 1);
        wr(hw::dma::al1_ctrl(0), ctrl(0, sim::treq::kPio0Rx0));
    }
};

TEST_F(DmaTest, UnpacedCopyWithIncrementsMovesEveryWordAndRaisesItsFlag) {
    std::array<uint32_t, 8> from{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<uint32_t, 8> to{};
    wr(hw::dma::INTE0, 1u << 3);
    copy(3, from.data(), to.data(), 8, ctrl(3, 0x3f, hw::dma::CTRL_INCR_READ | hw::dma::CTRL_INCR_WRITE));
    EXPECT_TRUE(busy(3));
    chip.idle_for(kPsPerUs);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(to, from);
    EXPECT_EQ(rd(hw::dma::trans_count(3)), 0u);
    EXPECT_EQ(rd(hw::dma::read_addr(3)), chip.bus_address(from.data()) + 32);
    EXPECT_EQ(rd(hw::dma::INTR), 1u << 3);
    EXPECT_TRUE(chip.nvic().line(sim::Dma::kIrq0));
    wr(hw::dma::INTR, 1u << 3);
    EXPECT_FALSE(chip.nvic().line(sim::Dma::kIrq0));
}

TEST_F(DmaTest, WithoutIncrementEveryTransferUsesTheSameAddresses) {
    std::array<uint32_t, 3> from{7, 8, 9};
    std::array<uint32_t, 3> to{};
    copy(0, from.data(), to.data(), 3, ctrl(0, 0x3f, hw::dma::CTRL_INCR_READ));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(to, (std::array<uint32_t, 3>{9, 0, 0}));
}

// The channel keeps the host word of its write address between transfers:
// a new WRITE_ADDR (or an increment) must move it on.
TEST_F(DmaTest, ARewrittenWriteAddressTakesTheNextTransfers) {
    uint32_t a = 31, x = 0, y = 0;
    copy(6, &a, &x, 1, ctrl(6, 0x3f));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(x, 31u);
    a = 32;
    wr(hw::dma::write_addr(6), chip.bus_address(&y));
    wr(hw::dma::ctrl_trig(6), ctrl(6, 0x3f));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(x, 31u);
    EXPECT_EQ(y, 32u);
}

TEST_F(DmaTest, CompletionTriggersTheChainedChannelButNotItself) {
    uint32_t a = 11, b = 22, x = 0, y = 0;
    // Channel 2 chains to 5; channel 5 names itself (no chain) and stays quiet.
    wr(hw::dma::read_addr(5), chip.bus_address(&b));
    wr(hw::dma::write_addr(5), chip.bus_address(&y));
    wr(hw::dma::trans_count(5), 1);
    wr(hw::dma::al1_ctrl(5), ctrl(5, 0x3f, hw::dma::CTRL_IRQ_QUIET));  // AL1_CTRL does not trigger
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(y, 0u);
    copy(2, &a, &x, 1, ctrl(5, 0x3f));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(x, 11u);
    EXPECT_EQ(y, 22u);
    EXPECT_EQ(rd(hw::dma::INTR), 1u << 2);
    EXPECT_EQ(chip.dma().channel(5).transfers, 1u);
}

TEST_F(DmaTest, NullTriggerAndTriggersOfBusyOrDisabledChannelsStartNothing) {
    uint32_t a = 5, x = 0;
    wr(hw::dma::read_addr(1), chip.bus_address(&a));
    wr(hw::dma::write_addr(1), chip.bus_address(&x));
    wr(hw::dma::al1_ctrl(1), ctrl(1, 0x3f));
    wr(hw::dma::ch_base(1) + 0x1c, 0);  // AL1_TRANS_COUNT_TRIG with 0: a null trigger
    chip.idle_for(kPsPerUs);
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(chip.dma().channel(1).transfers, 0u);
    wr(hw::dma::al1_ctrl(1), ctrl(1, 0x3f) & ~hw::dma::CTRL_EN);
    wr(hw::dma::ch_base(1) + 0x1c, 1);  // triggers a disabled channel: ignored
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(x, 0u);
    // Paced by PIO0 RX0 and triggered twice: the second trigger finds it busy.
    wr(hw::dma::ctrl_trig(1), ctrl(1, hw::dma::TREQ_PIO0_RX0));
    wr(hw::dma::ctrl_trig(1), ctrl(1, hw::dma::TREQ_PIO0_RX0));
    EXPECT_TRUE(busy(1));
    EXPECT_EQ(chip.dma().channel(1).count, 1u);
}

// The firmware's order: channel 1 is triggered before PIO0 leaves reset, reads
// RXF0 of the block in reset (0), and chains channel 0 to wait for the PIO.
TEST_F(DmaTest, CaptureChainCopiesTheCounterOncePerPushAndKeepsTheFifoEmpty) {
    wr(hw::resets::RESET + hw::ALIAS_SET, hw::resets::PIO0);
    wr(hw::pwm::csr(3), 1);  // a free-running counter: the cycles since its start
    const uint64_t counter_start = cycle();
    dummy = 0xdead;
    start_dma(hw::pwm::ctr(3));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(dummy, 0xdeadu) << "channel 1 is armed, not started: it has not touched PIO0 in reset";
    EXPECT_TRUE(busy(0));
    EXPECT_FALSE(busy(1));
    release(hw::resets::PIO0);
    start_pio();
    sim::PinDriver strobe(chip.pins());
    strobe.drive(17, false);
    chip.idle_for(kPsPerUs);
    for (int i = 0; i < 6; ++i) {
        chip.idle_for(3 * kPsPerUs + i * 7 * kPsPerNs);
        const uint64_t strobe_cycle = cycle();
        strobe.drive(17, true);
        chip.idle_for(50 * kPsPerNs);
        strobe.drive(17, false);
        chip.idle_for(kPsPerUs);
        // Two cycles of the input synchroniser, the JMP, the PUSH, two for the DREQ.
        EXPECT_EQ(event, (strobe_cycle + 5 - counter_start) & 0xffffu) << i;
        EXPECT_EQ(chip.pio0().sm0_rx_level(), 0u);
        EXPECT_TRUE(busy(0));
    }
    // One pop per push: channel 1 never ran before the first one.
    EXPECT_EQ(chip.dma().channel(0).transfers, 6u);
    EXPECT_EQ(chip.dma().channel(1).transfers, 6u);
}

// The capture chain's words in a burst (strobes closer than one chain cycle):
// every push still gives one copy by channel 0 and one pop by channel 1, the
// DREQ counter of channel 0 ends at zero and the FIFO empty.
TEST_F(DmaTest, CaptureChainStaysInStepWithTheDreqCounterInABurst) {
    release(hw::resets::PIO0);
    start_pio();
    start_dma();
    sim::PinDriver strobe(chip.pins());
    strobe.drive(17, false);
    chip.idle_for(kPsPerUs);
    for (int i = 0; i < 4; ++i) {
        strobe.drive(17, true);
        chip.idle_for(30 * kPsPerNs);
        strobe.drive(17, false);
        chip.idle_for(30 * kPsPerNs);
    }
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.dma().channel(0).transfers, 4u);
    EXPECT_EQ(chip.dma().channel(1).transfers, 4u);
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 0u);
    EXPECT_EQ(rd(kDbgCtdreq0), 0u);
    EXPECT_TRUE(busy(0));
}

// The counter of a paced channel counts the DREQ pulses whether the channel
// runs or not; a trigger leaves it as it is; another master's pop of the FIFO
// puts counter and FIFO out of step, until DBG_CTDREQ restarts the handshake.
TEST_F(DmaTest, DreqCounterIsKeptAcrossTriggersAndOnlyDbgCtdreqRestartsIt) {
    release(hw::resets::PIO0);
    start_pio();
    sim::PinDriver strobe(chip.pins());
    strobe.drive(17, false);
    arm_paced_channel0();
    chip.idle_for(kPsPerUs);
    for (int i = 0; i < 3; ++i) {
        strobe.drive(17, true);
        chip.idle_for(100 * kPsPerNs);
        strobe.drive(17, false);
        chip.idle_for(100 * kPsPerNs);
    }
    ASSERT_EQ(chip.pio0().sm0_rx_level(), 3u);
    EXPECT_EQ(rd(kDbgCtdreq0), 3u) << "three pushes counted while the channel was idle";
    (void)rd(hw::pio0::RXF0);  // the processor takes one word
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 2u);
    EXPECT_EQ(rd(kDbgCtdreq0), 3u) << "the counter knows nothing of the processor's pop";
    wr(hw::dma::ctrl_trig(0), ctrl(0, sim::treq::kPio0Rx0));
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.dma().channel(0).transfers, 1u);
    EXPECT_EQ(rd(kDbgCtdreq0), 2u) << "the trigger did not reload the counter from the FIFO level";
    wr(kDbgCtdreq0, 0);
    EXPECT_EQ(rd(kDbgCtdreq0), 2u) << "DBG_CTDREQ restarts the handshake from the FIFO level";
    (void)rd(hw::pio0::RXF0);
    (void)rd(hw::pio0::RXF0);
    wr(kDbgCtdreq0, 0);
    EXPECT_EQ(rd(kDbgCtdreq0), 0u);
}

// The DMA may learn of a push ahead of time: its counter must still take the
// pulse exactly when the word lands in the FIFO, and once. The strobe rises
// from an event (as the TDC drives it) at each phase against the processor's
// reads; the FIFO level just before and at each read of DBG_CTDREQ bound it.
TEST_F(DmaTest, DreqCounterTakesEachPushWhenItLandsInTheFifo) {
    release(hw::resets::PIO0);
    start_pio();
    sim::PinDriver strobe(chip.pins());
    strobe.drive(17, false);
    arm_paced_channel0();
    sim::Event rise(chip.events(), [this, &strobe](Picos when) {
        const sim::ActingAt at = sim::ActingAt::at_time(chip, when);
        strobe.drive(17, true);
    });
    const Picos cycle = sim::periods_to_ps(1, chip.sys_hz());
    chip.idle_for(kPsPerUs);
    unsigned pushes = 0;
    for (unsigned phase = 0; phase < 8; ++phase) {
        rise.schedule_at(chip.now() + 40 * cycle + phase * cycle / 2);
        for (int i = 0; i < 30; ++i) {
            const unsigned before = chip.pio0().sm0_rx_level();  // no time passes
            const uint32_t counted = rd(kDbgCtdreq0);
            const unsigned after = chip.pio0().sm0_rx_level();
            EXPECT_LE(before, counted) << "phase " << phase << " read " << i;
            EXPECT_LE(counted, after) << "phase " << phase << " read " << i;
        }
        strobe.drive(17, false);
        chip.idle_for(200 * kPsPerNs);
        ++pushes;
        ASSERT_EQ(chip.pio0().sm0_rx_level(), pushes);
        EXPECT_EQ(rd(kDbgCtdreq0), pushes);
        if (pushes == 3) {  // room in the FIFO for the next phases
            for (unsigned k = 0; k < 3; ++k) (void)rd(hw::pio0::RXF0);
            wr(kDbgCtdreq0, 0);
            pushes = 0;
        }
    }
}

TEST_F(DmaTest, PacingByAnUnmodelledDreqStopsTheRun) {
    uint32_t a = 0;
    wr(hw::dma::read_addr(4), chip.bus_address(&a));
    wr(hw::dma::write_addr(4), chip.bus_address(&a));
    wr(hw::dma::trans_count(4), 1);
    EXPECT_THROW(wr(hw::dma::ctrl_trig(4), ctrl(4, 24)), sim::SimError);  // PWM wrap 0
}

TEST_F(DmaTest, BusPriorityIsKeptAndAcknowledged) {
    wr(hw::busctrl::BUS_PRIORITY, 0x1100);
    EXPECT_EQ(rd(hw::busctrl::BUS_PRIORITY), 0x1100u);
    EXPECT_EQ(rd(hw::busctrl::BUS_PRIORITY_ACK), 1u);
}

}  // namespace
}  // namespace simtest
