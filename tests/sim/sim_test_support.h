// Helpers for the model's own tests: a chip, and the register sequences the
// firmware uses to bring it up.
#pragma once
#include <gtest/gtest.h>

#include "hw/regs.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/pwm.h"
#include "sim/rp2040/timer.h"

namespace simtest {

using sim::Picos;
using sim::kPsPerMs;
using sim::kPsPerNs;
using sim::kPsPerS;
using sim::kPsPerUs;

// Glitchless multiplexers: the switch is done when SELECTED shows the source.
inline void wait_selected(sim::Chip& chip, uint32_t selected_reg, uint32_t src) {
    while (chip.read(selected_reg) != hw::clocks::selected(src)) {
    }
}
inline void select_clk_sys(sim::Chip& chip, uint32_t src) {
    chip.write(hw::clocks::CLK_SYS_CTRL, src);
    wait_selected(chip, hw::clocks::CLK_SYS_SELECTED, src);
}

// Regulator, crystal, PLL_SYS at 132.6 MHz (or 265.2 MHz), clk_ref from
// the crystal, clk_sys from the PLL: the firmware's own sequence.
inline void bring_up_clocks(sim::Chip& chip, bool turbo = false) {
    chip.write(hw::vreg::VREG + hw::ALIAS_SET, hw::vreg::VREG_VSEL_MASK);
    while (!(chip.read(hw::vreg::VREG) & hw::vreg::VREG_ROK)) {
    }
    chip.write(hw::xosc::CTRL, hw::xosc::CTRL_FREQ_RANGE_1_15MHZ);
    chip.write(hw::xosc::STARTUP, 100);
    chip.write(hw::xosc::CTRL + hw::ALIAS_SET, hw::xosc::CTRL_ENABLE_VALUE << hw::xosc::CTRL_ENABLE_LSB);
    while (!(chip.read(hw::xosc::STATUS) & hw::xosc::STATUS_STABLE)) {
    }
    chip.write(hw::resets::RESET + hw::ALIAS_CLR, hw::resets::PLL_SYS);
    while (!(chip.read(hw::resets::RESET_DONE) & hw::resets::PLL_SYS)) {
    }
    chip.write(hw::pll_sys::CS, 2);
    chip.write(hw::pll_sys::FBDIV_INT, 221);
    chip.write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (2u << hw::pll::PRIM_POSTDIV2_LSB));
    chip.write(hw::pll_sys::PWR + hw::ALIAS_CLR, hw::pll::PWR_PD | hw::pll::PWR_VCOPD);
    while (!(chip.read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
    chip.write(hw::pll_sys::PWR + hw::ALIAS_CLR, hw::pll::PWR_POSTDIVPD);
    chip.write(hw::clocks::CLK_REF_CTRL, hw::clocks::CLK_REF_SRC_XOSC);
    wait_selected(chip, hw::clocks::CLK_REF_SELECTED, hw::clocks::CLK_REF_SRC_XOSC);
    select_clk_sys(chip, hw::clocks::CLK_SYS_SRC_AUX);
    chip.write(hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_PERI_ENABLE);
    if (turbo) {
        select_clk_sys(chip, hw::clocks::CLK_SYS_SRC_REF);  // off the PLL while its post dividers change
        chip.write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
        while (!(chip.read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
        }
        select_clk_sys(chip, hw::clocks::CLK_SYS_SRC_AUX);
    }
}

class ChipTest : public ::testing::Test {
protected:
    ChipTest() {
        // A poll that never ends stops the test instead of hanging it.
        chip.set_run_end(20 * kPsPerS);
    }

    uint32_t rd(uint32_t addr) { return chip.read(addr); }
    void wr(uint32_t addr, uint32_t value) { chip.write(addr, value); }

    void release(uint32_t mask) {
        wr(hw::resets::RESET + hw::ALIAS_CLR, mask);
        while ((rd(hw::resets::RESET_DONE) & mask) != mask) {
        }
    }

    // Regulator, crystal, PLL_SYS at 132.6 MHz (or 265.2 MHz), clk_ref from
    // the crystal, clk_sys from the PLL: the firmware's own sequence.
    void bring_up_clocks(bool turbo = false) { simtest::bring_up_clocks(chip, turbo); }

    void wait_selected(uint32_t selected_reg, uint32_t src) { simtest::wait_selected(chip, selected_reg, src); }
    void select_clk_sys(uint32_t src) { simtest::select_clk_sys(chip, src); }

    // TIMER out of reset, ticking once per microsecond from the crystal.
    void start_timer() {
        release(hw::resets::TIMER);
        wr(hw::watchdog::TICK, 12 | hw::watchdog::TICK_ENABLE);
    }

    sim::Chip chip;
};

}  // namespace simtest
