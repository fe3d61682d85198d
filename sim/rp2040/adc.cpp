#include "sim/rp2040/adc.h"

#include <algorithm>

#include "hw/regs/adc.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/pins.h"

namespace sim {

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::ADC_BASE; }
constexpr uint32_t kInte = 0x18;
constexpr uint32_t kIntf = 0x1c;
constexpr uint32_t kInts = 0x20;
constexpr uint32_t kIntr = 0x14;
constexpr uint32_t kErrSticky = 1u << 10;
constexpr uint32_t kRrobinMask = 0x1fu << hw::adc::CS_RROBIN_LSB;
constexpr uint32_t kCsWritable = 0x001f700f;  // RROBIN, AINSEL, START_MANY, START_ONCE, TS_EN, EN
constexpr uint32_t kAnalogPins = 0xfu << Adc::kFirstGpio;
}  // namespace

Adc::Adc(Chip& chip) : Block(chip, "ADC", hw::ADC_BASE, hw::resets::ADC) {
    chip.pins().listen(kAnalogPins, *this);
}

void Adc::reset() {
    cs_ = div_ = fcs_ = 0;
    up_at_ = kNever;
    result_ = 0;
    running_ = once_ = false;
    levels_.clear();
}

uint16_t Adc::convert(unsigned input) const {
    if (input >= kInputs) return 0;
    if (input == 4) return (cs_ & hw::adc::CS_TS_EN) ? kTemperatureCode : 0;
    if (sources_[input] != nullptr) {
        const uint16_t c = sources_[input]->adc_code(chip_.now());
        return c > 4095 ? 4095 : c;
    }
    return chip_.pins().level(kFirstGpio + input) ? 4095 : 0;
}

void Adc::set_source(unsigned input, const AnalogSource* source) {
    sources_[input] = source;
    input_changed();
}

void Adc::pin_changed(unsigned) { input_changed(); }

void Adc::input_changed() {
    bring_up_to_now();  // conversions ended so far sampled the value before the change
    const uint16_t code = convert((cs_ >> hw::adc::CS_AINSEL_LSB) & 7u);
    if (!levels_.empty() && levels_.back().code == code) return;
    const Picos now = chip_.now();
    if (!levels_.empty() && levels_.back().from == now) {
        levels_.back().code = code;
    } else {
        levels_.push_back({now, code});
    }
}

uint16_t Adc::sampled(Picos t) const {
    uint16_t code = levels_.empty() ? 0 : levels_.front().code;
    for (const Level& l : levels_) {
        if (l.from > t) break;
        code = l.code;
    }
    return code;
}

void Adc::forget_before(Picos t) {
    // Keep the entry in force at t and everything after it.
    std::size_t keep = 0;
    while (keep + 1 < levels_.size() && levels_[keep + 1].from <= t) ++keep;
    levels_.erase(levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(keep));
}

bool Adc::enabled() const { return (cs_ & hw::adc::CS_EN) && chip_.clocks().adc_hz() != 0; }

bool Adc::powered_up() const { return up_at_ != kNever && chip_.now() >= up_at_; }

Picos Adc::conversion_ps() const { return periods_to_ps(kConversionCycles, chip_.clocks().adc_hz()); }

Picos Adc::period_ps() const {
    if (div_ == 0) return conversion_ps();
    // DIV: INT in bits 23:8, FRAC in bits 7:0; the period is 1 + INT + FRAC/256 cycles.
    const uint64_t period_256 = 256u + div_;
    const Picos paced = static_cast<Picos>(static_cast<unsigned __int128>(period_256) * kPsPerS /
                                           (256u * chip_.clocks().adc_hz()));
    return std::max(paced, conversion_ps());
}

void Adc::bring_up_to_now() {
    const Picos now = chip_.now();
    Picos latest = kNever;  // sample instant of the newest conversion ended by now
    if (once_ && now >= once_start_ + once_conversion_) {
        once_ = false;
        latest = once_start_;
    }
    if (running_ && now >= run_start_ + run_conversion_) {
        const Picos k = (now - run_start_ - run_conversion_) / run_period_;
        const Picos start = run_start_ + k * run_period_;
        if (latest == kNever || start > latest) latest = start;
    }
    if (latest != kNever) {
        result_ = sampled(latest);
        forget_before(latest);
    }
}

uint32_t Adc::read(uint32_t offset) {
    switch (offset) {
        case off(hw::adc::CS): {
            bring_up_to_now();
            const bool busy = once_ || (running_ && (chip_.now() - run_start_) % run_period_ < run_conversion_);
            return cs_ | ((enabled() && powered_up() && !busy) ? hw::adc::CS_READY : 0u);
        }
        case off(hw::adc::RESULT):
            bring_up_to_now();
            return result_;
        case off(hw::adc::FCS):
            return fcs_;
        case off(hw::adc::DIV):
            return div_;
        case kIntr:
        case kInte:
        case kIntf:
        case kInts:
            return 0;
        default:
            unmodelled();  // the result FIFO
    }
}

void Adc::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::adc::CS): {
            if (value & kRrobinMask) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC round robin");
            }
            bring_up_to_now();
            const bool was_on = (cs_ & hw::adc::CS_EN) != 0;
            cs_ = (cs_ & kErrSticky & ~value) | (value & kCsWritable & ~hw::adc::CS_START_ONCE);
            input_changed();  // another input, or the temperature sensor switched
            const Picos now = chip_.now();
            if (!(cs_ & hw::adc::CS_EN)) {
                up_at_ = kNever;
            } else if (!was_on) {
                const uint64_t hz = chip_.clocks().adc_hz();
                up_at_ = hz == 0 ? kNever : now + periods_to_ps_ceil(kPowerUpCycles, hz);
            }
            const bool many = (cs_ & hw::adc::CS_START_MANY) != 0;
            const bool starts = (many && !running_) || ((value & hw::adc::CS_START_ONCE) && !many && !once_);
            if ((cs_ & hw::adc::CS_EN) && starts && !powered_up()) ++starts_before_ready_;
            if (!enabled()) {
                running_ = once_ = false;
                return;
            }
            if (many && !running_) {
                running_ = true;
                run_start_ = now;
                run_period_ = period_ps();
                run_conversion_ = conversion_ps();
            } else if (!many) {
                running_ = false;
            }
            if ((value & hw::adc::CS_START_ONCE) && !many && !once_) {
                once_ = true;
                once_start_ = now;
                once_conversion_ = conversion_ps();
            }
            return;
        }
        case off(hw::adc::FCS):
            if (value & 1u) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC result FIFO");
            }
            fcs_ = value;
            return;
        case off(hw::adc::DIV):
            bring_up_to_now();
            div_ = value & 0xffffffu;
            if (running_) {  // the divider restarts
                run_start_ = chip_.now();
                run_period_ = period_ps();
            }
            return;
        case kInte:
        case kIntf:
            if (value != 0) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC FIFO interrupt");
            }
            return;
        case off(hw::adc::RESULT):
        case kIntr:
        case kInts:
            return;  // read-only
        default:
            unmodelled();
    }
}

void Adc::clocks_changing() { bring_up_to_now(); }

void Adc::clocks_changed() {
    // Conversions go on at the new clk_adc from here (START_MANY set while
    // the clock was off starts them now); without it they stop.
    if (chip_.clocks().adc_hz() == 0) {
        running_ = once_ = false;
        if (!powered_up()) up_at_ = kNever;  // the power-up needs the clock
        return;
    }
    if ((cs_ & hw::adc::CS_EN) && up_at_ == kNever) {
        up_at_ = chip_.now() + periods_to_ps_ceil(kPowerUpCycles, chip_.clocks().adc_hz());
    }
    if (running_ || (enabled() && (cs_ & hw::adc::CS_START_MANY))) {
        running_ = true;
        run_start_ = chip_.now();
        run_period_ = period_ps();
        run_conversion_ = conversion_ps();
    }
    if (once_) {
        once_start_ = chip_.now();
        once_conversion_ = conversion_ps();
    }
}

}  // namespace sim
