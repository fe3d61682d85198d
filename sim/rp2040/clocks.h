// The clock sources and generators: regulator (VREG_AND_CHIP_RESET), crystal
// oscillator (XOSC), PLL_SYS and CLOCKS (clk_ref, clk_sys, clk_peri, clk_adc).
#pragma once
#include <cstdint>
#include <string>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/core/event_queue.h"

namespace sim {

class Vreg : public Block {
public:
    // Regulation is lost for this long after VSEL changes.
    static constexpr Picos kSettle = 10 * kPsPerUs;

    explicit Vreg(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    unsigned vsel() const { return (vreg_ >> 4) & 0xf; }

private:
    uint32_t vreg_ = 0xb1;  // EN, VSEL 0b1011 = 1.10 V
    uint32_t bod_ = 0x91;
    Picos rok_at_ = 0;
};

class Xosc : public Block {
public:
    explicit Xosc(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;

    // The oscillator's output; none until STABLE.
    uint64_t output_hz() const { return stable_ ? hz_ : 0; }
    bool enabled() const { return enabled_; }
    bool stable() const { return stable_; }
    // Start-up time for the current STARTUP register.
    Picos startup_time() const;

private:
    uint64_t hz_;
    uint32_t ctrl_ = 0;
    uint32_t startup_ = 0xc4;
    bool enabled_ = false;
    bool stable_ = false;
    bool badwrite_ = false;
    uint32_t count_ = 0;
    Picos count_written_ = 0;
    Event stable_event_;
};

class PllSys : public Block {
public:
    static constexpr Picos kLockTime = 20 * kPsPerUs;

    explicit PllSys(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;
    void clocks_changed() override;

    uint64_t vco_hz() const;     // 0 when the configuration cannot lock
    uint64_t output_hz() const;  // 0 unless locked and the post dividers are powered
    bool locked() const { return locked_; }

private:
    unsigned refdiv() const { return cs_ & 0x3f; }
    unsigned fbdiv() const { return fbdiv_ & 0xfff; }
    bool vco_powered() const { return (pwr_ & (1u << 0 | 1u << 5)) == 0; }  // PD, VCOPD clear
    // Starts (or restarts) locking after a change of the loop or its power.
    void relock();
    // A change of the dividers or the power while clk_sys runs from this PLL
    // glitches clk_sys (and the flash interface with it): it stops the run.
    void check_not_in_use(const char* what) const;

    uint32_t cs_ = 1;
    uint32_t pwr_ = 0x2d;
    uint32_t fbdiv_ = 0;
    uint32_t prim_ = 0x77000;
    bool locked_ = false;
    Event lock_event_;
};

class Clocks : public Block {
public:
    // The glitchless multiplexers of clk_ref and clk_sys switch after this
    // many cycles of the old source and then of the new one; SELECTED shows
    // the source in use, so software waits for it after a change of SRC.
    static constexpr unsigned kSwitchCycles = 2;

    explicit Clocks(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    // CLOCKS is never reset on this board; a processor-only reset keeps it.

    // Called by the chip inside change_clocks(): frequencies from the sources.
    void recompute();
    uint64_t ref_hz() const { return ref_hz_; }
    uint64_t sys_hz() const { return sys_hz_; }
    uint64_t peri_hz() const { return peri_hz_; }
    uint64_t adc_hz() const { return adc_hz_; }
    std::string sys_source() const;  // for messages: "pll_sys", "clk_ref (xosc)", ...
    // clk_sys (or clk_ref feeding it) runs from PLL_SYS now.
    bool sys_uses_pll() const;
    bool sys_uses_xosc() const;
    // The source each glitchless multiplexer has in use (what SELECTED shows).
    unsigned ref_selected() const { return ref_sel_; }
    unsigned sys_selected() const { return sys_sel_; }

private:
    std::string ref_source() const;
    uint64_t ref_source_hz(unsigned src) const;
    uint64_t sys_source_hz(unsigned src) const;
    void schedule_switch();
    void on_switch();

    uint32_t ref_ctrl_ = 0;
    uint32_t ref_div_ = 0x100;
    uint32_t sys_ctrl_ = 0;
    uint32_t sys_div_ = 0x100;
    uint32_t peri_ctrl_ = 0;
    uint32_t adc_ctrl_ = 0;
    uint32_t adc_div_ = 0x100;
    uint64_t ref_hz_ = 0;
    uint64_t sys_hz_ = 0;
    uint64_t peri_hz_ = 0;
    uint64_t adc_hz_ = 0;
    unsigned ref_sel_ = 0;  // SRC in use: 0 rosc, 1 aux, 2 xosc
    unsigned sys_sel_ = 0;  // 0 clk_ref, 1 aux
    Event switch_event_;
};

}  // namespace sim
