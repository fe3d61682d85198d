#include "sim/pins.h"

#include <algorithm>

#include "hw/regs/io.h"
#include "sim/errors.h"

namespace sim {

namespace {

// OUTOVER / OEOVER / INOVER: 0 as is, 1 inverted, 2 low, 3 high.
inline bool override_bit(bool v, uint32_t over) {
    switch (over & 3u) {
        case 0:
            return v;
        case 1:
            return !v;
        case 2:
            return false;
        default:
            return true;
    }
}

constexpr unsigned kMaxSettleRounds = 1000;

}  // namespace

Pins::Pins() {
    ctrl_.fill(hw::io_bank0::CTRL_RESET_VALUE);
    pad_.fill(hw::pads_bank0::RESET_VALUE);
    update(kMask);
}

void Pins::set_ctrl(unsigned gpio, uint32_t value) {
    ctrl_[gpio] = value;
    update(1u << gpio);
}

void Pins::set_pad(unsigned gpio, uint32_t value) {
    pad_[gpio] = value;
    update(1u << gpio);
}

void Pins::reset_ctrl() {
    ctrl_.fill(hw::io_bank0::CTRL_RESET_VALUE);
    update(kMask);
}

void Pins::reset_pads() {
    pad_.fill(hw::pads_bank0::RESET_VALUE);
    update(kMask);
}

void Pins::set_function_outputs(unsigned func, uint32_t out, uint32_t oe) {
    const uint32_t changed = ((func_out_[func] ^ out) | (func_oe_[func] ^ oe)) & kMask;
    func_out_[func] = out & kMask;
    func_oe_[func] = oe & kMask;
    if (changed) {
        update(changed);
    }
}

void Pins::set_function_output(unsigned func, unsigned gpio, bool out, bool oe) {
    const uint32_t bit = 1u << gpio;
    set_function_outputs(func, out ? (func_out_[func] | bit) : (func_out_[func] & ~bit),
                         oe ? (func_oe_[func] | bit) : (func_oe_[func] & ~bit));
}

bool Pins::driven(unsigned gpio, const PinDriver* except) const {
    if (chip_drives(gpio)) {
        return true;
    }
    for (const PinDriver* d : drivers_) {
        if (d != except && d->driving(gpio) && d->strong(gpio)) {
            return true;
        }
    }
    return false;
}

uint32_t Pins::status(unsigned gpio) const {
    auto bit = [gpio](uint32_t mask, unsigned pos) { return ((mask >> gpio) & 1u) << pos; };
    return bit(out_from_peri_, 8) | bit(out_to_pad_, 9) | bit(oe_from_peri_, 12) | bit(oe_to_pad_, 13) |
           bit(from_pad_, 17) | bit(to_peri_, 19);
}

void Pins::listen(uint32_t mask, PinListener& listener) { listeners_.push_back({mask & kMask, &listener}); }

void Pins::unlisten(PinListener& listener) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const Listener& l) { return l.listener == &listener; }),
                     listeners_.end());
}

void Pins::add_driver(PinDriver* d) { drivers_.push_back(d); }

void Pins::remove_driver(PinDriver* d) {
    drivers_.erase(std::remove(drivers_.begin(), drivers_.end(), d), drivers_.end());
    // Quietly: a device going away notifies nobody.
    aggregate_drivers();
    resolve(kMask);
}

void Pins::aggregate_drivers() {
    strong_low_ = strong_high_ = weak_low_ = weak_high_ = 0;
    for (const PinDriver* d : drivers_) {
        const uint32_t strong = d->mask_ & d->strong_;
        const uint32_t weak = d->mask_ & ~d->strong_;
        strong_low_ |= strong & ~d->high_;
        strong_high_ |= strong & d->high_;
        weak_low_ |= weak & ~d->high_;
        weak_high_ |= weak & d->high_;
    }
}

void Pins::drivers_changed(uint32_t mask) {
    aggregate_drivers();
    update(mask);
}

void Pins::resolve(uint32_t mask) {
    for (uint32_t m = mask & kMask; m != 0; m &= m - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
        const uint32_t bit = 1u << i;
        const uint32_t ctrl = ctrl_[i];
        const uint32_t pad = pad_[i];
        const unsigned func = ctrl & hw::io_bank0::CTRL_FUNCSEL_MASK;
        const bool out_peri = func_out_[func] & bit;
        const bool oe_peri = func_oe_[func] & bit;
        const bool out = override_bit(out_peri, ctrl >> hw::io_bank0::CTRL_OUTOVER_LSB);
        bool oe = override_bit(oe_peri, ctrl >> hw::io_bank0::CTRL_OEOVER_LSB);
        if (pad & hw::pads_bank0::OD) {
            oe = false;  // output disable wins over every output enable
        }

        bool level = (levels_ & bit) != 0;  // kept by the bus keeper or a floating input
        if (oe) {
            level = out;
            if ((out ? strong_low_ : strong_high_) & bit) {
                report_conflict("GPIO " + std::to_string(i) + ": the chip drives it " + (out ? "high" : "low") +
                                " while a device on the board drives it " + (out ? "low" : "high"));
            }
        } else if (strong_low_ & bit) {
            level = false;
        } else if (strong_high_ & bit) {
            level = true;
        } else if (weak_low_ & bit) {
            level = false;
        } else if (weak_high_ & bit) {
            level = true;
        } else {
            const bool up = pad & hw::pads_bank0::PUE;
            const bool down = pad & hw::pads_bank0::PDE;
            if (up != down) {
                level = up;
            }
        }
        const bool in = (pad & hw::pads_bank0::IE) ? level : false;
        const bool to_peri = override_bit(in, ctrl >> hw::io_bank0::CTRL_INOVER_LSB);

        auto put = [bit](uint32_t& mask_ref, bool v) { mask_ref = v ? (mask_ref | bit) : (mask_ref & ~bit); };
        put(out_from_peri_, out_peri);
        put(oe_from_peri_, oe_peri);
        put(out_to_pad_, out);
        put(oe_to_pad_, oe);
        put(levels_, level);
        put(from_pad_, in);
        put(to_peri_, to_peri);
    }
}

void Pins::report_conflict(const std::string& what) {
    ++conflicts_;
    updating_ = false;
    pending_ = 0;
    throw DriveConflict("drive conflict: " + what);
}

void Pins::update(uint32_t mask) {
    pending_ |= mask & kMask;
    if (updating_) {
        return;  // the outer update settles it
    }
    updating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};
    unsigned rounds = 0;
    while (pending_ != 0) {
        if (++rounds > kMaxSettleRounds) {
            throw SimError("the pins do not settle (devices keep changing each other's lines)");
        }
        const uint32_t m = pending_;
        pending_ = 0;
        const uint32_t old_levels = levels_;
        const uint32_t old_oe = oe_to_pad_;
        resolve(m);
        const uint32_t changed = ((levels_ ^ old_levels) | (oe_to_pad_ ^ old_oe)) & m;
        if (changed == 0) {
            continue;
        }
        for (std::size_t k = 0; k < listeners_.size(); ++k) {
            const Listener l = listeners_[k];
            for (uint32_t c = changed & l.mask; c != 0; c &= c - 1) {
                l.listener->pin_changed(static_cast<unsigned>(__builtin_ctz(c)));
            }
        }
    }
}

PinDriver::PinDriver(Pins& pins) : pins_(pins) { pins_.add_driver(this); }

PinDriver::~PinDriver() { pins_.remove_driver(this); }

void PinDriver::drive(unsigned gpio, bool level, Strength strength) {
    const uint32_t bit = 1u << gpio;
    const uint32_t high = level ? (high_ | bit) : (high_ & ~bit);
    const uint32_t strong = strength == Strength::Strong ? (strong_ | bit) : (strong_ & ~bit);
    if ((mask_ & bit) && high == high_ && strong == strong_) {
        return;
    }
    mask_ |= bit;
    high_ = high;
    strong_ = strong;
    pins_.drivers_changed(bit);
}

void PinDriver::release(unsigned gpio) {
    const uint32_t bit = 1u << gpio;
    if (!(mask_ & bit)) {
        return;
    }
    mask_ &= ~bit;
    pins_.drivers_changed(bit);
}

void PinDriver::release_all() {
    const uint32_t m = mask_;
    if (m == 0) {
        return;
    }
    mask_ = 0;
    pins_.drivers_changed(m);
}

}  // namespace sim
