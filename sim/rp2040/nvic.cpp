#include "sim/rp2040/nvic.h"

#include "hw/regs/nvic.h"
#include "sim/rp2040/chip.h"

namespace sim {

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::PPB_BASE; }
constexpr uint32_t kCpuid = 0xed00;
constexpr uint32_t kCpuidValue = 0x410cc601;  // Cortex-M0+ r0p1
}  // namespace

void Nvic::change_line(unsigned irq, bool level) {
    const uint32_t bit = 1u << irq;
    line_levels_[irq] = level;
    if (level) {
        lines_ |= bit;
        if (!(pending_ & bit)) {
            pending_ |= bit;  // level seen high while inactive, or a rising edge while active
            update();
        }
    } else {
        lines_ &= ~bit;  // what is pending stays: nothing due changes
    }
}

void Nvic::enable(uint32_t mask) {
    enabled_ |= mask;
    update();
}

void Nvic::disable(uint32_t mask) {
    enabled_ &= ~mask;
    update();
}

void Nvic::set_pending(uint32_t mask) {
    pending_ |= mask;
    update();
}

void Nvic::clear_pending(uint32_t mask) {
    pending_ &= ~mask;
    pending_ |= lines_ & ~active_ & mask;  // a line still high pends again at once
    update();
}

void Nvic::enter(unsigned irq) {
    const uint32_t bit = 1u << irq;
    pending_ &= ~bit;
    active_ |= bit;
    update();
}

void Nvic::leave(unsigned irq) {
    const uint32_t bit = 1u << irq;
    active_ &= ~bit;
    if (lines_ & bit) {
        pending_ |= bit;
    }
    update();
}

void Nvic::update() {
    const bool was_due = next_ >= 0;
    next_ = choose();
    if (notify_ != nullptr && (next_ >= 0) != was_due) {
        notify_(notify_context_, next_ >= 0);
    }
}

// Level by level from the highest: a handler active at a level keeps out
// everything from there down; the first level with a candidate gives the
// lowest-numbered of them.
int Nvic::choose() const {
    const uint32_t candidates = pending_ & enabled_;
    if (candidates == 0) {
        return -1;
    }
    if (active_ == 0 && (candidates & (candidates - 1)) == 0) {
        return __builtin_ctz(candidates);  // one candidate in thread mode: the usual raise
    }
    for (const uint32_t level : levels_) {
        if (active_ & level) {
            return -1;
        }
        if (candidates & level) {
            return __builtin_ctz(candidates & level);
        }
    }
    return -1;
}

Ppb::Ppb(Chip& chip) : Block(chip, "PPB", hw::PPB_BASE, 0, false) {}

uint32_t Ppb::read(uint32_t offset) {
    Nvic& n = chip_.nvic();
    switch (offset) {
        case off(hw::nvic::ISER):
        case off(hw::nvic::ICER):
            return n.enabled();
        case off(hw::nvic::ISPR):
        case off(hw::nvic::ICPR):
            return n.pending();
        case kCpuid:
            return kCpuidValue;
        case off(hw::scb::VTOR):
            return vtor_;
        default:
            break;
    }
    if (offset >= off(hw::nvic::IPR0) && offset < off(hw::nvic::IPR0) + 32) {
        const unsigned first = (offset - off(hw::nvic::IPR0));
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k) {
            v |= uint32_t{n.priority(first + k)} << (8 * k);
        }
        return v;
    }
    unmodelled();
}

void Ppb::write(uint32_t offset, uint32_t value) {
    Nvic& n = chip_.nvic();
    switch (offset) {
        case off(hw::nvic::ISER):
            n.enable(value);
            return;
        case off(hw::nvic::ICER):
            n.disable(value);
            return;
        case off(hw::nvic::ISPR):
            n.set_pending(value);
            return;
        case off(hw::nvic::ICPR):
            n.clear_pending(value);
            return;
        case off(hw::scb::VTOR):
            vtor_ = value & 0xffffff00u;
            return;
        default:
            break;
    }
    if (offset >= off(hw::nvic::IPR0) && offset < off(hw::nvic::IPR0) + 32) {
        const unsigned first = (offset - off(hw::nvic::IPR0));
        for (unsigned k = 0; k < 4; ++k) {
            n.set_priority(first + k, static_cast<uint8_t>(value >> (8 * k)));
        }
        return;
    }
    unmodelled();
}

}  // namespace sim
