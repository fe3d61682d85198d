// Regulator, crystal, PLL and the clock generators: timing and frequencies.
#include <cctype>
#include <string>

#include "sim_test_support.h"

namespace simtest {
namespace {

using ClocksTest = ChipTest;

TEST_F(ClocksTest, RegulatorLosesRegulationBrieflyAfterAVoltageChange) {
    EXPECT_EQ(rd(hw::vreg::VREG), hw::vreg::VREG_RESET_VALUE | hw::vreg::VREG_ROK);
    wr(hw::vreg::VREG + hw::ALIAS_SET, hw::vreg::VREG_VSEL_MASK);
    const Picos t0 = chip.now();
    EXPECT_EQ(rd(hw::vreg::VREG) & hw::vreg::VREG_ROK, 0u);
    chip.idle_until(t0 + sim::Vreg::kSettle);
    EXPECT_EQ(rd(hw::vreg::VREG), 0xf1u | hw::vreg::VREG_ROK);
}

TEST_F(ClocksTest, CrystalBecomesStableAfterTheStartupDelay) {
    wr(hw::xosc::CTRL, hw::xosc::CTRL_FREQ_RANGE_1_15MHZ);
    wr(hw::xosc::STARTUP, 100);
    wr(hw::xosc::CTRL + hw::ALIAS_SET, hw::xosc::CTRL_ENABLE_VALUE << hw::xosc::CTRL_ENABLE_LSB);
    const Picos enabled_at = chip.now();
    EXPECT_EQ(rd(hw::xosc::STATUS) & (hw::xosc::STATUS_STABLE | hw::xosc::STATUS_ENABLED),
              hw::xosc::STATUS_ENABLED);
    while (!(rd(hw::xosc::STATUS) & hw::xosc::STATUS_STABLE)) {
    }
    // 100 x 256 cycles of 12 MHz = 2.1333 ms; seen at the first poll after it.
    const Picos expected = 100 * 256 * kPsPerS / 12'000'000;
    const Picos seen = chip.now() - enabled_at;
    EXPECT_GE(seen, expected);
    EXPECT_LT(seen, expected + 4 * kPsPerS / 6'500'000 + 1);
}

struct PllCase {
    uint32_t refdiv, fbdiv, postdiv1, postdiv2;
    uint64_t hz;
};

class PllTest : public ChipTest, public ::testing::WithParamInterface<PllCase> {};

TEST_P(PllTest, OutputAndClkSysFollowTheDividers) {
    const PllCase& c = GetParam();
    bring_up_clocks();
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);  // back to clk_ref while the PLL is re-programmed
    wr(hw::pll_sys::CS, c.refdiv);
    wr(hw::pll_sys::FBDIV_INT, c.fbdiv);
    wr(hw::pll_sys::PRIM, (c.postdiv1 << hw::pll::PRIM_POSTDIV1_LSB) | (c.postdiv2 << hw::pll::PRIM_POSTDIV2_LSB));
    while (!(rd(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
    EXPECT_EQ(chip.pll_sys().output_hz(), c.hz);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    EXPECT_EQ(chip.sys_hz(), c.hz);
}

INSTANTIATE_TEST_SUITE_P(Dividers, PllTest,
                         ::testing::Values(PllCase{2, 221, 5, 2, 132'600'000}, PllCase{2, 221, 5, 1, 265'200'000},
                                           PllCase{1, 125, 6, 2, 125'000'000}, PllCase{2, 200, 5, 2, 120'000'000}));

TEST_F(ClocksTest, PllLocksOnlyAfterTheLockTimeAndNotForAnImpossibleVco) {
    bring_up_clocks();
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);
    wr(hw::pll_sys::FBDIV_INT, 300);  // 6 MHz x 300 = 1.8 GHz: beyond the VCO's range
    EXPECT_EQ(rd(hw::pll_sys::CS) & hw::pll::CS_LOCK, 0u);
    chip.idle_for(10 * sim::PllSys::kLockTime);
    EXPECT_EQ(rd(hw::pll_sys::CS) & hw::pll::CS_LOCK, 0u);
    wr(hw::pll_sys::FBDIV_INT, 221);
    const Picos t0 = chip.now();
    chip.idle_until(t0 + sim::PllSys::kLockTime - 100 * kPsPerNs);  // clk_sys = 12 MHz now
    EXPECT_FALSE(chip.pll_sys().locked());
    chip.idle_until(t0 + sim::PllSys::kLockTime);
    EXPECT_TRUE(chip.pll_sys().locked());
    EXPECT_NE(rd(hw::pll_sys::CS) & hw::pll::CS_LOCK, 0u);
}

TEST_F(ClocksTest, PostDividerChangeKeepsTheLockAndDoublesClkSys) {
    bring_up_clocks();
    ASSERT_EQ(chip.sys_hz(), 132'600'000u);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);
    EXPECT_EQ(chip.sys_hz(), 12'000'000u);
    wr(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    EXPECT_NE(rd(hw::pll_sys::CS) & hw::pll::CS_LOCK, 0u);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    EXPECT_EQ(chip.sys_hz(), 265'200'000u);
}

// What glitches clk_sys on the chip (and the flash interface with it) stops
// the run: a change of PLL_SYS while clk_sys runs from it, a change of the
// auxiliary multiplexer while selected, or not waiting for SELECTED.
struct InUseCase {
    const char* what;
    void (*change)(sim::Chip& c);
};

class ClkSysInUseTest : public ChipTest, public ::testing::WithParamInterface<InUseCase> {};

constexpr uint32_t kTurboPrim = (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB);

TEST_P(ClkSysInUseTest, ChangingTheSourceOfClkSysWhileInUseStopsTheRun) {
    bring_up_clocks();
    EXPECT_THROW(GetParam().change(chip), sim::SimError) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ClkSysInUseTest,
    ::testing::Values(
        InUseCase{"post dividers", [](sim::Chip& c) { c.write(hw::pll_sys::PRIM, kTurboPrim); }},
        InUseCase{"feedback divider", [](sim::Chip& c) { c.write(hw::pll_sys::FBDIV_INT, 200); }},
        InUseCase{"reference divider", [](sim::Chip& c) { c.write(hw::pll_sys::CS, 1); }},
        InUseCase{"post divider power", [](sim::Chip& c) { c.write(hw::pll_sys::PWR + hw::ALIAS_SET, hw::pll::PWR_POSTDIVPD); }},
        InUseCase{"PLL reset", [](sim::Chip& c) { c.write(hw::resets::RESET + hw::ALIAS_SET, hw::resets::PLL_SYS); }},
        InUseCase{"aux multiplexer", [](sim::Chip& c) { c.write(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_AUX | (3u << 5)); }},
        InUseCase{"PRIM at once after the switch, SELECTED not awaited", [](sim::Chip& c) {
                      c.write(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_REF);
                      c.write(hw::pll_sys::PRIM, kTurboPrim);
                  }}),
    [](const auto& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST_F(ClocksTest, SelectedFollowsSrcOnlyAfterTheMultiplexerHasSwitched) {
    bring_up_clocks();
    wr(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_REF);
    EXPECT_EQ(rd(hw::clocks::CLK_SYS_SELECTED), hw::clocks::selected(hw::clocks::CLK_SYS_SRC_AUX));
    EXPECT_EQ(chip.sys_hz(), 132'600'000u);
    chip.idle_for(kPsPerUs);  // two cycles of 132.6 MHz, then two of 12 MHz
    EXPECT_EQ(rd(hw::clocks::CLK_SYS_SELECTED), hw::clocks::selected(hw::clocks::CLK_SYS_SRC_REF));
    EXPECT_EQ(chip.sys_hz(), 12'000'000u);
}

TEST_F(ClocksTest, SwitchingClkSysChangesTheCycleLength) {
    auto ps_per_1000_reads = [&] {
        const Picos t0 = chip.now();
        for (int i = 0; i < 1000; ++i) {
            rd(hw::sio::CPUID);
        }
        return static_cast<double>(chip.now() - t0);
    };
    EXPECT_NEAR(ps_per_1000_reads(), 4000 * 1e12 / 6.5e6, 1.0);
    bring_up_clocks();
    EXPECT_NEAR(ps_per_1000_reads(), 4000 * 1e12 / 132.6e6, 1.0);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);
    wr(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    select_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    EXPECT_NEAR(ps_per_1000_reads(), 4000 * 1e12 / 265.2e6, 1.0);
}

TEST_F(ClocksTest, LongRunsAtAFractionalPeriodDoNotDrift) {
    bring_up_clocks();
    const uint64_t c0 = chip.cycles();
    const Picos t0 = chip.now();
    chip.idle_for(1 * kPsPerS);
    for (int i = 0; i < 1'000'000; ++i) {
        rd(hw::sio::CPUID);
    }
    // 132.6 MHz has no whole number of picoseconds per cycle; the carried
    // fraction keeps time and cycle count in step to within a picosecond.
    const double cycles = static_cast<double>(chip.cycles() - c0);
    EXPECT_NEAR(cycles, 132.6e6 + 4e6, 1.0);
    EXPECT_NEAR(static_cast<double>(chip.now() - t0), cycles * 1e12 / 132.6e6, 2.0);
}

TEST_F(ClocksTest, ClkSysFromAPllThatHasNotLockedStopsTheRun) {
    wr(hw::xosc::CTRL, hw::xosc::CTRL_FREQ_RANGE_1_15MHZ | (hw::xosc::CTRL_ENABLE_VALUE << hw::xosc::CTRL_ENABLE_LSB));
    while (!(rd(hw::xosc::STATUS) & hw::xosc::STATUS_STABLE)) {
    }
    release(hw::resets::PLL_SYS);
    wr(hw::pll_sys::CS, 2);
    wr(hw::pll_sys::FBDIV_INT, 221);
    wr(hw::pll_sys::PWR + hw::ALIAS_CLR, hw::pll::PWR_PD | hw::pll::PWR_VCOPD | hw::pll::PWR_POSTDIVPD);
    EXPECT_THROW(wr(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_AUX), sim::SimError);
}

TEST_F(ClocksTest, SelectedRegistersAreOneHot) {
    EXPECT_EQ(rd(hw::clocks::CLK_REF_SELECTED), 1u);
    EXPECT_EQ(rd(hw::clocks::CLK_SYS_SELECTED), 1u);
    bring_up_clocks();
    EXPECT_EQ(rd(hw::clocks::CLK_REF_SELECTED), 1u << hw::clocks::CLK_REF_SRC_XOSC);
    EXPECT_EQ(rd(hw::clocks::CLK_SYS_SELECTED), 1u << hw::clocks::CLK_SYS_SRC_AUX);
    EXPECT_EQ(chip.clocks().ref_hz(), 12'000'000u);
    EXPECT_EQ(chip.clocks().peri_hz(), 132'600'000u);
}

}  // namespace
}  // namespace simtest
