#include "sim/rp2040/clocks.h"

#include "hw/regs/clocks.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"

namespace sim {

namespace {
constexpr uint64_t kMHz = 1'000'000;
}  // namespace

// --- VREG_AND_CHIP_RESET ------------------------------------------------------

Vreg::Vreg(Chip& chip) : Block(chip, "VREG_AND_CHIP_RESET", hw::VREG_AND_CHIP_RESET_BASE, 0) {}

uint32_t Vreg::read(uint32_t offset) {
    switch (offset) {
        case 0x0:
            return vreg_ | (chip_.now() >= rok_at_ ? hw::vreg::VREG_ROK : 0);
        case 0x4:
            return bod_;
        case 0x8:
            return 1u << 8;  // CHIP_RESET: HAD_POR, the chip came up from power-on
        default:
            unmodelled();
    }
}

void Vreg::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case 0x0: {
            const uint32_t v = value & 0xf3;  // VSEL 7:4, HIZ 1, EN 0
            if (!(v & hw::vreg::VREG_EN) || (v & hw::vreg::VREG_HIZ)) {
                throw SimError("VREG " + hex32(value) + " switches the core regulator off");
            }
            if ((v ^ vreg_) & hw::vreg::VREG_VSEL_MASK) {
                rok_at_ = chip_.now() + kSettle;
            }
            vreg_ = v;
            return;
        }
        case 0x4:
            bod_ = value & 0xf1;  // VSEL 7:4, EN 0
            return;
        case 0x8:
            return;  // CHIP_RESET: the flags are read-only here
        default:
            unmodelled();
    }
}

// --- XOSC -------------------------------------------------------------------------

Xosc::Xosc(Chip& chip)
    : Block(chip, "XOSC", hw::XOSC_BASE, 0),
      hz_(chip.options().xosc_hz),
      stable_event_(chip.events(), [this](Picos) {
          if (enabled_ && !stable_) {
              chip_.change_clocks([this] { stable_ = true; });
          }
      }) {}

Picos Xosc::startup_time() const {
    const uint64_t delay = startup_ & 0x3fff;
    const uint64_t x4 = (startup_ >> 20) & 1u ? 4 : 1;
    return periods_to_ps_ceil(delay * 256 * x4, hz_);
}

uint32_t Xosc::read(uint32_t offset) {
    switch (offset) {
        case 0x00:
            return ctrl_;
        case 0x04: {
            uint32_t s = (ctrl_ & 0xfff) >= 0xaa0 && (ctrl_ & 0xfff) <= 0xaa3 ? (ctrl_ & 3u) : 0;
            if (enabled_) s |= hw::xosc::STATUS_ENABLED;
            if (badwrite_) s |= 1u << 24;
            if (stable_) s |= hw::xosc::STATUS_STABLE;
            return s;
        }
        case 0x0c:
            return startup_;
        case 0x1c: {
            if (!stable_) return count_;
            const uint64_t gone = ps_to_periods(chip_.now() - count_written_, hz_);
            return gone >= count_ ? 0 : static_cast<uint32_t>(count_ - gone);
        }
        default:
            unmodelled();
    }
}

void Xosc::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case 0x00: {
            const uint32_t range = value & 0xfff;
            const uint32_t enable = (value >> hw::xosc::CTRL_ENABLE_LSB) & 0xfff;
            if (range < 0xaa0 || range > 0xaa3) {
                badwrite_ = true;
            }
            if (enable != hw::xosc::CTRL_ENABLE_VALUE && enable != hw::xosc::CTRL_DISABLE_VALUE) {
                badwrite_ = true;
            }
            ctrl_ = value & 0xffffff;
            if (enable == hw::xosc::CTRL_ENABLE_VALUE && !enabled_) {
                enabled_ = true;
                stable_event_.schedule_at(chip_.now() + startup_time());
            } else if (enable == hw::xosc::CTRL_DISABLE_VALUE && enabled_) {
                stable_event_.cancel();
                chip_.change_clocks([this] {
                    enabled_ = false;
                    stable_ = false;
                });
            }
            return;
        }
        case 0x04:
            if (value & (1u << 24)) badwrite_ = false;  // BADWRITE: write 1 to clear
            return;
        case 0x0c:
            startup_ = value & 0x103fff;  // X4 20, DELAY 13:0
            return;
        case 0x1c:
            count_ = value & 0xff;
            count_written_ = chip_.now();
            return;
        default:
            unmodelled();
    }
}

// --- PLL_SYS ------------------------------------------------------------------------

PllSys::PllSys(Chip& chip)
    : Block(chip, "PLL_SYS", hw::PLL_SYS_BASE, hw::resets::PLL_SYS),
      lock_event_(chip.events(), [this](Picos) {
          if (vco_hz() != 0) {
              chip_.change_clocks([this] { locked_ = true; });
          }
      }) {}

uint64_t PllSys::vco_hz() const {
    const uint64_t ref = chip_.xosc().output_hz();
    const unsigned rd = refdiv();
    const unsigned fb = fbdiv();
    if (ref == 0 || rd == 0 || fb < 16 || fb > 320 || !vco_powered()) {
        return 0;
    }
    const uint64_t vco = ref * fb / rd;
    if (ref / rd < 5 * kMHz || vco < 750 * kMHz || vco > 1600 * kMHz) {
        return 0;
    }
    return vco;
}

uint64_t PllSys::output_hz() const {
    if (cs_ & hw::pll::CS_BYPASS) {
        return chip_.xosc().output_hz();
    }
    const unsigned pd1 = (prim_ >> hw::pll::PRIM_POSTDIV1_LSB) & 7u;
    const unsigned pd2 = (prim_ >> hw::pll::PRIM_POSTDIV2_LSB) & 7u;
    if (!locked_ || (pwr_ & hw::pll::PWR_POSTDIVPD) || pd1 == 0 || pd2 == 0) {
        return 0;
    }
    return vco_hz() / (pd1 * pd2);
}

uint32_t PllSys::read(uint32_t offset) {
    switch (offset) {
        case hw::pll::CS:
            return cs_ | (locked_ ? hw::pll::CS_LOCK : 0);
        case hw::pll::PWR:
            return pwr_;
        case hw::pll::FBDIV_INT:
            return fbdiv_;
        case hw::pll::PRIM:
            return prim_;
        default:
            unmodelled();
    }
}

void PllSys::relock() {
    lock_event_.cancel();
    if (locked_) {
        chip_.change_clocks([this] { locked_ = false; });
    }
    if (vco_hz() != 0) {
        lock_event_.schedule_at(chip_.now() + kLockTime);
    }
}

void PllSys::check_not_in_use(const char* what) const {
    if (chip_.clocks().sys_uses_pll()) {
        throw SimError(std::string("PLL_SYS ") + what + " changed while clk_sys runs from it" +
                       " (switch clk_sys to clk_ref first and wait for CLK_SYS_SELECTED)");
    }
}

void PllSys::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case hw::pll::CS: {
            const uint32_t v = value & (hw::pll::CS_REFDIV_MASK | hw::pll::CS_BYPASS);
            if (v != cs_) check_not_in_use("CS");
            const bool loop_changed = (v ^ cs_) & hw::pll::CS_REFDIV_MASK;
            chip_.change_clocks([&] { cs_ = v; });  // BYPASS switches the output at once
            if (loop_changed) relock();
            return;
        }
        case hw::pll::PWR: {
            const uint32_t v = value & 0x2d;  // VCOPD 5, POSTDIVPD 3, DSMPD 2, PD 0
            if (v != pwr_) check_not_in_use("PWR");
            const bool loop_changed = (v ^ pwr_) & (hw::pll::PWR_PD | hw::pll::PWR_VCOPD);
            chip_.change_clocks([&] { pwr_ = v; });
            if (loop_changed) relock();
            return;
        }
        case hw::pll::FBDIV_INT: {
            const uint32_t v = value & hw::pll::FBDIV_INT_MASK;
            const bool loop_changed = v != fbdiv_;
            if (loop_changed) check_not_in_use("FBDIV_INT");
            fbdiv_ = v;
            if (loop_changed) relock();
            return;
        }
        case hw::pll::PRIM:
            // The post dividers sit behind the VCO: the loop stays locked,
            // but the output steps at once, glitching whatever runs from it.
            if ((value & 0x77000) != prim_) check_not_in_use("PRIM (post dividers)");
            chip_.change_clocks([&] { prim_ = value & 0x77000; });
            return;
        default:
            unmodelled();
    }
}

void PllSys::reset() {
    check_not_in_use("reset");
    lock_event_.cancel();
    chip_.change_clocks([this] {
        cs_ = 1;
        pwr_ = hw::pll::PWR_RESET_VALUE;
        fbdiv_ = 0;
        prim_ = hw::pll::PRIM_RESET_VALUE;
        locked_ = false;
    });
}

void PllSys::clocks_changed() {
    // The reference (XOSC) came or went.
    if (locked_ && vco_hz() == 0) {
        relock();
    } else if (!locked_ && !lock_event_.pending() && vco_hz() != 0) {
        lock_event_.schedule_at(chip_.now() + kLockTime);
    }
}

// --- CLOCKS ------------------------------------------------------------------------

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::CLOCKS_BASE; }
constexpr uint32_t kEnable = 1u << 11;
constexpr uint32_t kKill = 1u << 10;
unsigned auxsrc(uint32_t ctrl) { return (ctrl >> 5) & 7u; }
// 2-bit integer dividers (clk_ref, clk_adc): 0 divides by 4.
uint64_t div2bit(uint32_t div) {
    const uint32_t i = (div >> 8) & 3u;
    return i == 0 ? 4 : i;
}
}  // namespace

Clocks::Clocks(Chip& chip)
    : Block(chip, "CLOCKS", hw::CLOCKS_BASE, 0), switch_event_(chip.events(), [this](Picos) { on_switch(); }) {}

uint32_t Clocks::read(uint32_t offset) {
    switch (offset) {
        case off(hw::clocks::CLK_REF_CTRL):
            return ref_ctrl_;
        case off(hw::clocks::CLK_REF_DIV):
            return ref_div_;
        case off(hw::clocks::CLK_REF_SELECTED):
            return 1u << ref_sel_;
        case off(hw::clocks::CLK_SYS_CTRL):
            return sys_ctrl_;
        case off(hw::clocks::CLK_SYS_DIV):
            return sys_div_;
        case off(hw::clocks::CLK_SYS_SELECTED):
            return 1u << sys_sel_;
        case off(hw::clocks::CLK_PERI_CTRL):
            return peri_ctrl_;
        case off(hw::clocks::CLK_PERI_SELECTED):
        case off(hw::clocks::CLK_ADC_SELECTED):
            return 1;  // no glitchless multiplexer: always reads 1
        case off(hw::clocks::CLK_ADC_CTRL):
            return adc_ctrl_;
        case off(hw::clocks::CLK_ADC_DIV):
            return adc_div_;
        default:
            unmodelled();
    }
}

void Clocks::write(uint32_t offset, uint32_t value) {
    uint32_t* reg = nullptr;
    uint32_t mask = 0;
    switch (offset) {
        case off(hw::clocks::CLK_REF_CTRL):
            reg = &ref_ctrl_;
            mask = 0x63;  // AUXSRC 6:5, SRC 1:0
            break;
        case off(hw::clocks::CLK_REF_DIV):
            reg = &ref_div_;
            mask = 0x300;  // INT 9:8
            break;
        case off(hw::clocks::CLK_SYS_CTRL):
            reg = &sys_ctrl_;
            mask = 0xe1;  // AUXSRC 7:5, SRC 0
            break;
        case off(hw::clocks::CLK_SYS_DIV):
            reg = &sys_div_;
            mask = 0xffffffff;  // INT 31:8, FRAC 7:0
            break;
        case off(hw::clocks::CLK_PERI_CTRL):
            reg = &peri_ctrl_;
            mask = 0xce0;  // ENABLE 11, KILL 10, AUXSRC 7:5
            break;
        case off(hw::clocks::CLK_ADC_CTRL):
            reg = &adc_ctrl_;
            mask = 0x130ce0;  // NUDGE 20, PHASE 17:16, ENABLE 11, KILL 10, AUXSRC 7:5
            break;
        case off(hw::clocks::CLK_ADC_DIV):
            reg = &adc_div_;
            mask = 0x300;
            break;
        case off(hw::clocks::CLK_REF_SELECTED):
        case off(hw::clocks::CLK_SYS_SELECTED):
        case off(hw::clocks::CLK_PERI_SELECTED):
        case off(hw::clocks::CLK_ADC_SELECTED):
            return;  // read-only
        default:
            unmodelled();
    }
    const uint32_t v = value & mask;
    // The auxiliary multiplexers are not glitchless: changing one while its
    // output is the selected source glitches the clock.
    if (reg == &ref_ctrl_ && ref_sel_ == 1 && auxsrc(v) != auxsrc(ref_ctrl_)) {
        throw SimError("CLK_REF_CTRL AUXSRC changed while clk_ref runs from it (glitch)");
    }
    if (reg == &sys_ctrl_ && sys_sel_ == 1 && auxsrc(v) != auxsrc(sys_ctrl_)) {
        throw SimError("CLK_SYS_CTRL AUXSRC changed while clk_sys runs from it (glitch)");
    }
    chip_.change_clocks([&] { *reg = v; });
    if (reg == &ref_ctrl_ || reg == &sys_ctrl_) {
        schedule_switch();
    }
}

uint64_t Clocks::ref_source_hz(unsigned src) const {
    switch (src) {
        case 0:
            return chip_.options().rosc_hz;
        case 2:
            return chip_.xosc().output_hz();
        default:
            return 0;  // aux sources (pll_usb, gpin) are not modelled
    }
}

uint64_t Clocks::sys_source_hz(unsigned src) const {
    if (src == 0) {
        return ref_hz_;
    }
    switch (auxsrc(sys_ctrl_)) {
        case 0:
            return chip_.pll_sys().output_hz();
        case 2:
            return chip_.options().rosc_hz;
        case 3:
            return chip_.xosc().output_hz();
        default:
            return 0;
    }
}

// A glitchless multiplexer whose SRC changed lets the old clock run out for a
// few of its cycles, then takes the new one after a few of the new one's.
void Clocks::schedule_switch() {
    const unsigned ref_want = ref_ctrl_ & 3u;
    const unsigned sys_want = sys_ctrl_ & 1u;
    if (ref_want == ref_sel_ && sys_want == sys_sel_) {
        switch_event_.cancel();
        return;
    }
    uint64_t old_hz = 0;
    uint64_t new_hz = 0;
    if (sys_want != sys_sel_) {
        old_hz = sys_hz_;
        new_hz = sys_source_hz(sys_want);
        if (new_hz == 0) {
            throw SimError("clk_sys switched to " + std::string(sys_want ? "its auxiliary source" : "clk_ref") +
                           ", which has no clock: the glitchless multiplexer never completes");
        }
    } else {
        old_hz = ref_hz_;
        new_hz = ref_source_hz(ref_want) / div2bit(ref_div_);
        if (new_hz == 0) {
            throw SimError("clk_ref switched to a source without a clock");
        }
    }
    switch_event_.schedule_at(chip_.now() + periods_to_ps_ceil(kSwitchCycles, old_hz) +
                              periods_to_ps_ceil(kSwitchCycles, new_hz));
}

void Clocks::on_switch() {
    chip_.change_clocks([this] {
        ref_sel_ = ref_ctrl_ & 3u;
        sys_sel_ = sys_ctrl_ & 1u;
    });
}

bool Clocks::sys_uses_pll() const {
    return sys_sel_ == 1 && auxsrc(sys_ctrl_) == 0;
}

bool Clocks::sys_uses_xosc() const {
    return (sys_sel_ == 1 && auxsrc(sys_ctrl_) == 3) || (sys_sel_ == 0 && ref_sel_ == 2);
}

std::string Clocks::ref_source() const {
    switch (ref_sel_) {
        case 0:
            return "rosc";
        case 2:
            return "xosc";
        default:
            return "clk_ref aux (not modelled)";
    }
}

std::string Clocks::sys_source() const {
    if (sys_sel_ == 0) {
        return "clk_ref (" + ref_source() + ")";
    }
    switch (auxsrc(sys_ctrl_)) {
        case 0:
            return "pll_sys";
        case 2:
            return "rosc";
        case 3:
            return "xosc";
        default:
            return "clk_sys aux " + std::to_string(auxsrc(sys_ctrl_)) + " (not modelled)";
    }
}

void Clocks::recompute() {
    const uint64_t rosc = chip_.options().rosc_hz;
    const uint64_t xosc = chip_.xosc().output_hz();
    const uint64_t pll = chip_.pll_sys().output_hz();

    ref_hz_ = ref_source_hz(ref_sel_) / div2bit(ref_div_);

    uint64_t sys_src = 0;
    if (sys_sel_ == 0) {
        sys_src = ref_hz_;
    } else {
        switch (auxsrc(sys_ctrl_)) {
            case 0:
                sys_src = pll;
                break;
            case 2:
                sys_src = rosc;
                break;
            case 3:
                sys_src = xosc;
                break;
            default:
                sys_src = 0;
                break;
        }
    }
    uint64_t sys_div = sys_div_;  // 24.8 fixed point
    if ((sys_div >> 8) == 0) {
        sys_div |= uint64_t{1} << 32;  // INT 0 divides by 2^24
    }
    sys_hz_ = static_cast<uint64_t>(static_cast<unsigned __int128>(sys_src) * 256 / sys_div);

    peri_hz_ = 0;
    if ((peri_ctrl_ & kEnable) && !(peri_ctrl_ & kKill)) {
        switch (auxsrc(peri_ctrl_)) {
            case 0:
                peri_hz_ = sys_hz_;
                break;
            case 1:
                peri_hz_ = pll;
                break;
            case 3:
                peri_hz_ = rosc;
                break;
            case 4:
                peri_hz_ = xosc;
                break;
            default:
                break;
        }
    }

    adc_hz_ = 0;
    if ((adc_ctrl_ & kEnable) && !(adc_ctrl_ & kKill)) {
        uint64_t src = 0;
        switch (auxsrc(adc_ctrl_)) {
            case 1:
                src = pll;
                break;
            case 2:
                src = rosc;
                break;
            case 3:
                src = xosc;
                break;
            default:
                break;
        }
        adc_hz_ = src / div2bit(adc_div_);
    }
}

}  // namespace sim
