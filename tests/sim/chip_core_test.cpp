// Bus decoding, resets, unmodelled addresses, aliases, the cost of an access
// and the end of a run.
#include <string>

#include "sim/rp2040/resets.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

using ResetsTest = ChipTest;

TEST_F(ResetsTest, PowerUpHoldsEveryPeripheralInReset) {
    EXPECT_EQ(rd(hw::resets::RESET), 0x01ffffffu);
    EXPECT_EQ(rd(hw::resets::RESET_DONE), 0u);
}

TEST_F(ResetsTest, ReleasedBlockShowsDoneAfterAShortDelay) {
    bring_up_clocks();  // 7.5 ns cycles: fine enough to see the delay
    wr(hw::resets::RESET + hw::ALIAS_CLR, hw::resets::PWM);
    EXPECT_EQ(chip.resets().held() & hw::resets::PWM, 0u);
    EXPECT_EQ(chip.resets().done() & hw::resets::PWM, 0u);
    chip.idle_for(sim::Resets::kDoneDelay - 10 * kPsPerNs);
    EXPECT_EQ(chip.resets().done() & hw::resets::PWM, 0u);
    chip.idle_for(10 * kPsPerNs);
    EXPECT_EQ(rd(hw::resets::RESET_DONE), hw::resets::PWM | hw::resets::PLL_SYS);
}

TEST_F(ResetsTest, ClearingAnAlreadyClearBitDoesNotRestartTheDelay) {
    release(hw::resets::PWM);
    wr(hw::resets::RESET + hw::ALIAS_CLR, hw::resets::PWM);
    EXPECT_NE(chip.resets().done() & hw::resets::PWM, 0u);
    EXPECT_NO_THROW(rd(hw::pwm::top(1)));
}

TEST_F(ResetsTest, AccessToABlockInResetStopsTheRunNamingIt) {
    try {
        rd(hw::pwm::top(1));
        FAIL() << "no exception";
    } catch (const sim::BlockInReset& e) {
        EXPECT_EQ(e.block(), "PWM");
        EXPECT_NE(std::string(e.what()).find("0x40050024"), std::string::npos) << e.what();
    }
    release(hw::resets::PWM);
    EXPECT_EQ(rd(hw::pwm::top(1)), 0xffffu);
}

TEST_F(ResetsTest, AccessRightAfterTheReleaseWithoutWaitingIsCaughtAtFullSpeed) {
    bring_up_clocks();
    wr(hw::resets::RESET + hw::ALIAS_CLR, hw::resets::TIMER);
    EXPECT_THROW(rd(hw::timer::TIMERAWL), sim::BlockInReset);
}

TEST_F(ResetsTest, EnteringResetRestoresTheResetValues) {
    release(hw::resets::PWM | hw::resets::PADS_BANK0);
    wr(hw::pwm::top(3), 1234);
    wr(hw::pads_bank0::gpio(7), hw::pads_bank0::IE | hw::pads_bank0::PUE);
    wr(hw::resets::RESET + hw::ALIAS_SET, hw::resets::PWM | hw::resets::PADS_BANK0);
    EXPECT_THROW(rd(hw::pwm::top(3)), sim::BlockInReset);
    release(hw::resets::PWM | hw::resets::PADS_BANK0);
    EXPECT_EQ(rd(hw::pwm::top(3)), 0xffffu);
    EXPECT_EQ(rd(hw::pads_bank0::gpio(7)), hw::pads_bank0::RESET_VALUE);
}

struct UnmodelledCase {
    const char* what;
    uint32_t addr;
    bool write;
};

class UnmodelledTest : public ChipTest, public ::testing::WithParamInterface<UnmodelledCase> {};

TEST_P(UnmodelledTest, StopsWithTheAddressAndDirection) {
    const UnmodelledCase& c = GetParam();
    release(hw::resets::ALL);
    try {
        if (c.write) {
            wr(c.addr, 0);
        } else {
            rd(c.addr);
        }
        FAIL() << "no exception for " << c.what;
    } catch (const sim::UnmodelledAccess& e) {
        EXPECT_EQ(e.address(), c.addr);
        EXPECT_EQ(e.is_write(), c.write);
        const std::string expected = std::string("unmodelled ") + (c.write ? "write " : "read ") + sim::hex32(c.addr);
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UnmodelledTest,
    ::testing::Values(UnmodelledCase{"APB slot without a block", 0x40070000, false},
                      UnmodelledCase{"register gap in TIMER", hw::TIMER_BASE + 0x44, true},
                      UnmodelledCase{"IO_BANK0 interrupt register", hw::IO_BANK0_BASE + 0xf0, false},
                      UnmodelledCase{"SRAM from the processor side", hw::SRAM_BASE, false},
                      UnmodelledCase{"ROM", 0x00000000, false},
                      UnmodelledCase{"SIO beyond GPIO", hw::SIO_BASE + 0x100, true},
                      UnmodelledCase{"read through a set alias", hw::pwm::INTE + hw::ALIAS_SET, false},
                      UnmodelledCase{"unaligned", hw::pwm::INTE + 1, false},
                      // These pages share the inline path's slot with a plain page next to them.
                      UnmodelledCase{"read through the XOR alias", hw::pwm::INTE + hw::ALIAS_XOR, false},
                      UnmodelledCase{"PPB page after the NVIC's", hw::PPB_BASE + 0xf000, false}));


TEST_F(ChipTest, AtomicAliasesChangeOnlyTheBitsWritten) {
    release(hw::resets::PADS_BANK0);
    const uint32_t pad = hw::pads_bank0::gpio(4);
    wr(pad, 0x56);
    wr(pad + hw::ALIAS_SET, 0x08);
    EXPECT_EQ(rd(pad), 0x5eu);
    wr(pad + hw::ALIAS_CLR, 0x04);
    EXPECT_EQ(rd(pad), 0x5au);
    wr(pad + hw::ALIAS_XOR, 0x41);
    EXPECT_EQ(rd(pad), 0x1bu);
}

TEST_F(ChipTest, EveryAccessCostsFourCyclesOfClkSys) {
    const uint64_t c0 = chip.cycles();
    const Picos t0 = chip.now();
    for (int i = 0; i < 1000; ++i) {
        rd(hw::sio::CPUID);
    }
    EXPECT_EQ(chip.cycles() - c0, 4000u);
    // 4000 cycles of the 6.5 MHz ring oscillator.
    EXPECT_NEAR(static_cast<double>(chip.now() - t0), 4000.0 * 1e12 / 6.5e6, 1.0);
}

TEST_F(ChipTest, TheRunEndsAtTheAccessThatPassesTheEndTime) {
    chip.set_run_end(1 * kPsPerMs);
    try {
        for (;;) {
            rd(hw::sio::CPUID);
        }
    } catch (const sim::RunEnd& e) {
        EXPECT_GE(e.at(), 1 * kPsPerMs);
        EXPECT_LT(e.at(), 1 * kPsPerMs + 4 * kPsPerS / 6'500'000 + 1);
    }
}

TEST_F(ChipTest, TheLastRunEndSetIsTheOneThatCounts) {
    struct Case {
        Picos first, second;
    };
    const Picos access = 4 * kPsPerS / 6'500'000 + 1;
    for (const Case c : {Case{1 * kPsPerMs, 2 * kPsPerMs}, Case{2 * kPsPerMs, 1 * kPsPerMs}}) {
        const Picos start = chip.now();
        chip.set_run_end(start + c.first);
        chip.set_run_end(start + c.second);
        try {
            for (int i = 0; i < 100'000; ++i) {
                rd(hw::sio::CPUID);
            }
            ADD_FAILURE() << "the run did not end";
        } catch (const sim::RunEnd& e) {
            EXPECT_GE(e.at(), start + c.second);
            EXPECT_LT(e.at(), start + c.second + access);
        }
    }
}

TEST(ChipStandalone, RunEndIsNoSimError) {
    // counter-sim reports SimErrors as failures and the run end as success.
    const sim::RunEnd end(5);
    const std::exception& e = end;
    EXPECT_EQ(dynamic_cast<const sim::SimError*>(&e), nullptr);
}

}  // namespace
}  // namespace simtest
