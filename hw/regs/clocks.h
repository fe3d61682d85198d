// Regulator, crystal oscillator, PLL_SYS, clock generators and the watchdog
// tick generator (data sheet 2.10, 2.16, 2.18, 2.15, 4.7).
#pragma once
#include "hw/regs/base.h"

namespace hw::vreg {
constexpr uint32_t VREG = VREG_AND_CHIP_RESET_BASE + 0x0;
constexpr uint32_t BOD = VREG_AND_CHIP_RESET_BASE + 0x4;
constexpr uint32_t CHIP_RESET = VREG_AND_CHIP_RESET_BASE + 0x8;
constexpr uint32_t VREG_EN = 1u << 0;
constexpr uint32_t VREG_HIZ = 1u << 1;
constexpr uint32_t VREG_VSEL_LSB = 4;                  // 4 bits, 0b1111 = 1.30 V
constexpr uint32_t VREG_VSEL_MASK = 0xfu << VREG_VSEL_LSB;
constexpr uint32_t VREG_ROK = 1u << 12;
constexpr uint32_t VREG_RESET_VALUE = 0xb1;            // enabled, 1.10 V
}  // namespace hw::vreg

namespace hw::xosc {
constexpr uint32_t CTRL = XOSC_BASE + 0x00;
constexpr uint32_t STATUS = XOSC_BASE + 0x04;
constexpr uint32_t DORMANT = XOSC_BASE + 0x08;
constexpr uint32_t STARTUP = XOSC_BASE + 0x0c;
constexpr uint32_t COUNT = XOSC_BASE + 0x1c;
constexpr uint32_t CTRL_FREQ_RANGE_1_15MHZ = 0xaa0;
constexpr uint32_t CTRL_ENABLE_LSB = 12;               // 12 bits: 0xfab enable, 0xd1e disable
constexpr uint32_t CTRL_ENABLE_MASK = 0xfffu << CTRL_ENABLE_LSB;
constexpr uint32_t CTRL_ENABLE_VALUE = 0xfab;
constexpr uint32_t CTRL_DISABLE_VALUE = 0xd1e;
constexpr uint32_t STATUS_ENABLED = 1u << 12;
constexpr uint32_t STATUS_STABLE = 1u << 31;
}  // namespace hw::xosc

namespace hw::pll {
// Offsets within a PLL block; PLL_SYS is at PLL_SYS_BASE.
constexpr uint32_t CS = 0x0;
constexpr uint32_t PWR = 0x4;
constexpr uint32_t FBDIV_INT = 0x8;
constexpr uint32_t PRIM = 0xc;
constexpr uint32_t CS_REFDIV_MASK = 0x3f;
constexpr uint32_t CS_BYPASS = 1u << 8;
constexpr uint32_t CS_LOCK = 1u << 31;
constexpr uint32_t PWR_PD = 1u << 0;
constexpr uint32_t PWR_DSMPD = 1u << 2;
constexpr uint32_t PWR_POSTDIVPD = 1u << 3;
constexpr uint32_t PWR_VCOPD = 1u << 5;
constexpr uint32_t PWR_RESET_VALUE = 0x2d;
constexpr uint32_t FBDIV_INT_MASK = 0xfff;
constexpr uint32_t PRIM_POSTDIV1_LSB = 16;             // 3 bits
constexpr uint32_t PRIM_POSTDIV2_LSB = 12;             // 3 bits
constexpr uint32_t PRIM_RESET_VALUE = 0x77000;
}  // namespace hw::pll

namespace hw::pll_sys {
constexpr uint32_t CS = PLL_SYS_BASE + pll::CS;
constexpr uint32_t PWR = PLL_SYS_BASE + pll::PWR;
constexpr uint32_t FBDIV_INT = PLL_SYS_BASE + pll::FBDIV_INT;
constexpr uint32_t PRIM = PLL_SYS_BASE + pll::PRIM;
}  // namespace hw::pll_sys

namespace hw::clocks {
constexpr uint32_t CLK_REF_CTRL = CLOCKS_BASE + 0x30;
constexpr uint32_t CLK_REF_DIV = CLOCKS_BASE + 0x34;
constexpr uint32_t CLK_REF_SELECTED = CLOCKS_BASE + 0x38;
constexpr uint32_t CLK_SYS_CTRL = CLOCKS_BASE + 0x3c;
constexpr uint32_t CLK_SYS_DIV = CLOCKS_BASE + 0x40;
constexpr uint32_t CLK_SYS_SELECTED = CLOCKS_BASE + 0x44;
constexpr uint32_t CLK_PERI_CTRL = CLOCKS_BASE + 0x48;
constexpr uint32_t CLK_PERI_SELECTED = CLOCKS_BASE + 0x50;
constexpr uint32_t CLK_ADC_CTRL = CLOCKS_BASE + 0x60;
constexpr uint32_t CLK_ADC_DIV = CLOCKS_BASE + 0x64;
constexpr uint32_t CLK_ADC_SELECTED = CLOCKS_BASE + 0x68;
// CLK_REF_CTRL.SRC: 0 rosc, 1 aux, 2 xosc. SELECTED (one-hot) shows the
// source the glitchless multiplexer has in use: bit SRC once the switch is done.
constexpr uint32_t CLK_REF_SRC_MASK = 3;
constexpr uint32_t CLK_REF_SRC_ROSC = 0;
constexpr uint32_t CLK_REF_SRC_XOSC = 2;
// CLK_SYS_CTRL.SRC (bit 0): 0 clk_ref, 1 aux; AUXSRC (bits 7:5): 0 pll_sys.
constexpr uint32_t CLK_SYS_SRC_MASK = 1;
constexpr uint32_t CLK_SYS_SRC_REF = 0;
constexpr uint32_t CLK_SYS_SRC_AUX = 1;
constexpr uint32_t selected(uint32_t src) { return 1u << src; }
// CLK_PERI_CTRL: ENABLE bit 11, AUXSRC (7:5) 0 = clk_sys.
constexpr uint32_t CLK_PERI_ENABLE = 1u << 11;
// CLK_ADC_CTRL: ENABLE bit 11, AUXSRC (7:5) 3 = xosc.
constexpr uint32_t CLK_ADC_ENABLE = 1u << 11;
constexpr uint32_t CLK_AUXSRC_LSB = 5;
constexpr uint32_t CLK_ADC_AUXSRC_XOSC = 3;
}  // namespace hw::clocks

namespace hw::watchdog {
constexpr uint32_t CTRL = WATCHDOG_BASE + 0x00;
constexpr uint32_t TICK = WATCHDOG_BASE + 0x2c;
constexpr uint32_t TICK_CYCLES_MASK = 0x1ff;
constexpr uint32_t TICK_ENABLE = 1u << 9;
constexpr uint32_t TICK_RUNNING = 1u << 10;
}  // namespace hw::watchdog
