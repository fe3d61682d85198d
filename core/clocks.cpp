// Clocks and time base: regulator, crystal, PLL and the system clock, the
// turbo switch, the 1 ms TIMER tick and the busy waits.
#include "core/clocks.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

uint32_t F_xtal = 12000000;
volatile uint8_t adc_flag = 0;

namespace {
constexpr uint32_t TICK_US = 1000;
constexpr uint32_t KURZ_WARTEN_TAKTE = 1001 * 8;
}  // namespace

// Uncalibrated settling pause: 1001 passes of load, decrement, store, branch,
// 8 cycles each on the M0+ (LDR 2, SUBS 1, STR 2, CMP 1, taken BNE 2): about
// 60 us at 132.6 MHz.
void kurz_warten() {
    volatile uint32_t zaehler = 1000;
    while (zaehler-- != 0) {
    }
    hw::cpu_cycles(KURZ_WARTEN_TAKTE);
}

namespace {

// The glitchless multiplexers switch a few cycles after the write; nothing
// that relies on the new source may happen before SELECTED shows it.
void waehle_clk_sys(uint32_t src) {
    if (src == hw::clocks::CLK_SYS_SRC_AUX) {
        hw::set_bits(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_MASK);
    } else {
        hw::clear_bits(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_MASK);
    }
    while (hw::read(hw::clocks::CLK_SYS_SELECTED) != hw::clocks::selected(src)) {
    }
}

void waehle_clk_ref(uint32_t src) {
    hw::write(hw::clocks::CLK_REF_CTRL, src);
    while (hw::read(hw::clocks::CLK_REF_SELECTED) != hw::clocks::selected(src)) {
    }
}

// After a reset of the processor alone (a debugger's reset request) the
// clocks are as the last run left them: clk_sys on PLL_SYS, clk_ref on the
// crystal. Take both back to where the boot ROM leaves them after power-up
// (clk_sys from clk_ref, clk_ref from the ring oscillator) and put the PLL
// through reset, so that the set-up below starts from the same state after
// either kind of reset. After power-up every step here changes nothing.
void takt_grundzustand() {
    waehle_clk_sys(hw::clocks::CLK_SYS_SRC_REF);
    waehle_clk_ref(hw::clocks::CLK_REF_SRC_ROSC);
    hw::set_bits(hw::resets::RESET, hw::resets::PLL_SYS);
}

}  // namespace

// Regulator at 1.30 V, 12 MHz crystal, PLL_SYS at the largest multiple of
// 600 kHz not above the wanted SystemCoreClock, clk_sys and clk_peri from the
// PLL, clk_ref and clk_adc from the crystal.
void init_clock() {
    takt_grundzustand();

    hw::set_bits(hw::vreg::VREG, hw::vreg::VREG_VSEL_MASK);  // VSEL = 0b1111: 1.30 V
    while (!(hw::read(hw::vreg::VREG) & hw::vreg::VREG_ROK)) {
    }
    kurz_warten();

    hw::write(hw::xosc::CTRL, hw::xosc::CTRL_FREQ_RANGE_1_15MHZ);
    hw::write(hw::xosc::STARTUP, 100);  // 100 x 256 crystal cycles
    hw::set_bits(hw::xosc::CTRL, hw::xosc::CTRL_ENABLE_VALUE << hw::xosc::CTRL_ENABLE_LSB);
    while (!(hw::read(hw::xosc::STATUS) & hw::xosc::STATUS_STABLE)) {
    }

    hw::unreset_and_wait(hw::resets::PLL_SYS);
    hw::write(hw::pll_sys::CS, 2);  // REFDIV = 2: 6 MHz into the phase comparator
    hw::write(hw::pll_sys::FBDIV_INT, (SystemCoreClock * 4) / (F_xtal / 5));
    hw::write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (2u << hw::pll::PRIM_POSTDIV2_LSB));
    SystemCoreClock = (hw::read(hw::pll_sys::FBDIV_INT) & hw::pll::FBDIV_INT_MASK) * (F_xtal / 2) / 10;
    hw::clear_bits(hw::pll_sys::PWR, hw::pll::PWR_PD | hw::pll::PWR_VCOPD);
    while (!(hw::read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
    hw::clear_bits(hw::pll_sys::PWR, hw::pll::PWR_POSTDIVPD);

    waehle_clk_ref(hw::clocks::CLK_REF_SRC_XOSC);
    // AUXSRC is 0 (pll_sys) from reset on and is never changed: only the
    // glitchless SRC switch moves clk_sys onto the PLL.
    waehle_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    hw::write(hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_PERI_ENABLE);  // from clk_sys
    hw::write(hw::clocks::CLK_ADC_CTRL, hw::clocks::CLK_ADC_ENABLE |
                                            (hw::clocks::CLK_ADC_AUXSRC_XOSC << hw::clocks::CLK_AUXSRC_LSB));

    hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
}

// Post divider 2 from 2 to 1: clk_sys doubles to 265.2 MHz. The post
// dividers step their output at once, so clk_sys (and the flash interface
// with it) runs from clk_ref, the crystal's 12 MHz, while PRIM changes.
void set_turbo_mode() {
    waehle_clk_sys(hw::clocks::CLK_SYS_SRC_REF);
    hw::write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    SystemCoreClock = SystemCoreClock * 2;
    while (!(hw::read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
    waehle_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
}

// 1 us time base from clk_ref and a 1 ms alarm interrupt at the lowest priority.
void init_timer() {
    hw::unreset_and_wait(hw::resets::TIMER);
    // Priority first: an interrupt that is enabled is taken at the priority
    // it has at that moment. The PPB takes word accesses only, so the byte
    // is read-modify-written.
    const uint32_t ipr = hw::nvic::ipr(hw::nvic::TIMER_IRQ_0);
    const uint32_t shift = hw::nvic::ipr_shift(hw::nvic::TIMER_IRQ_0);
    hw::write(ipr, (hw::read(ipr) & ~(0xffu << shift)) | (hw::nvic::PRIORITY_LOWEST << shift));
    hw::write(hw::nvic::ISER, 1u << hw::nvic::TIMER_IRQ_0);
    hw::write(hw::watchdog::TICK, (F_xtal / 1000000) | hw::watchdog::TICK_ENABLE);  // 12 clk_ref per us
    hw::write(hw::timer::TIMELW, 0);  // TIMELW first, TIMEHW commits the 64-bit time
    hw::write(hw::timer::TIMEHW, 0);
    hw::write(hw::timer::ALARM0, hw::read(hw::timer::TIMELR) + TICK_US);
    hw::write(hw::timer::INTE, hw::timer::ALARM_0);
}

// The next tick is due 1 ms after this moment, so the latency adds to the period.
extern "C" HW_SRAM_CODE void TIMER_IRQ_0_IRQHandler() {
    hw::write(hw::timer::INTR, hw::timer::ALARM_0);
    hw::write(hw::timer::ALARM0, hw::read(hw::timer::TIMELR) + TICK_US);
    adc_flag = 1;
}

// In SRAM: the key scan in the 1 ms tick waits with it too.
HW_SRAM_CODE void delay_us(uint32_t n) {
    constexpr unsigned SLICE = 1;
    hw::unreset_and_wait(hw::resets::PWM);
    // TOP is double-buffered while the slice runs: written into a running slice
    // (the previous delay left it running) it would take effect only at the
    // next wrap, which may come at once and cut the delay short. Stopped, the
    // slice takes TOP at once and restarts from 0.
    hw::write(hw::pwm::csr(SLICE), 0);
    hw::write(hw::pwm::top(SLICE), 70);  // a short first period
    hw::write(hw::pwm::ctr(SLICE), 0);
    hw::write(hw::pwm::csr(SLICE), hw::pwm::CSR_EN);  // free-running, divider 1
    // One division per call: without a divider in the core it costs about 45
    // cycles, and the key scan waits here inside the interrupt.
    const uint32_t top_us = SystemCoreClock / 1000000;
    // Buffered now, so it takes effect at the first wrap: every later period
    // is one microsecond, at any clock.
    hw::write(hw::pwm::top(SLICE), top_us);
    for (uint32_t i = 0; i <= n; ++i) {
        hw::write(hw::pwm::INTR, hw::pwm::slice_bit(SLICE));  // clear the wrap flag
        hw::wait_until(hw::pwm::INTR, hw::pwm::slice_bit(SLICE), hw::pwm::slice_bit(SLICE));
        hw::write(hw::pwm::top(SLICE), top_us);  // (TOP + 1) cycles = 1 us
    }
}
