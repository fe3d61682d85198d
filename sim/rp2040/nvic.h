// The Cortex-M0+ interrupt controller (NVIC) and the few SCB registers the
// firmware touches, in the private peripheral bus.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/block.h"

namespace sim {

// Interrupt state. Peripheral lines are levels; as on the NVIC, a line seen
// high while its interrupt is not active latches the pending bit, which stays
// set until the handler is entered or software clears it (ICPR). On handler
// return a line that is still high pends the interrupt again.
class Nvic {
public:
    static constexpr unsigned kIrqCount = 32;

    void set_line(unsigned irq, bool level) {
        if (level != line_levels_[irq]) {
            change_line(irq, level);  // models report their line at every look; most looks change nothing
        }
    }
    bool line(unsigned irq) const { return (lines_ >> irq) & 1u; }

    void enable(uint32_t mask);
    void disable(uint32_t mask);
    void set_pending(uint32_t mask);
    void clear_pending(uint32_t mask);
    uint32_t enabled() const { return enabled_; }
    uint32_t pending() const { return pending_; }
    uint32_t active() const { return active_; }
    uint32_t lines() const { return lines_; }

    // Priority byte as written (the M0+ keeps bits 7:6 only).
    void set_priority(unsigned irq, uint8_t value) {
        priority_[irq] = value & 0xc0;
        const uint32_t bit = 1u << irq;
        for (uint32_t& l : levels_) l &= ~bit;
        levels_[priority_[irq] >> 6] |= bit;
        update();
    }
    uint8_t priority(unsigned irq) const { return priority_[irq]; }

    // True when an enabled, pending interrupt has a higher priority than what
    // runs now (thread mode, or the active handlers).
    bool due() const { return next_ >= 0; }
    // The interrupt to take next: the highest priority, the lowest number among equals.
    int next() const { return next_; }

    void enter(unsigned irq);  // pending -> active
    void leave(unsigned irq);  // active -> inactive; a line still high pends again
    // Called with the new due() each time it changes: the chip folds it into
    // the one compare of its access path.
    void on_due_change(void (*notify)(void* context, bool due), void* context) {
        notify_ = notify;
        notify_context_ = context;
    }

    // The processor's reset: nothing enabled, pending or active, priorities 0;
    // the peripherals' lines stay as they are.
    void reset_core() {
        enabled_ = pending_ = active_ = 0;
        priority_.fill(0);
        levels_ = {~0u, 0, 0, 0};
        update();
    }

private:
    void update();
    int choose() const;  // the interrupt to take next, -1 for none
    void change_line(unsigned irq, bool level);

    uint32_t enabled_ = 0;
    uint32_t pending_ = 0;
    uint32_t active_ = 0;
    uint32_t lines_ = 0;
    // The same a byte each: the compare of set_line, which comes at every look of a model.
    std::array<bool, kIrqCount> line_levels_{};
    std::array<uint8_t, kIrqCount> priority_{};
    // The interrupts of each of the four priority levels (bits 7:6), highest first.
    std::array<uint32_t, 4> levels_{~0u, 0, 0, 0};
    int next_ = -1;
    void (*notify_)(void*, bool) = nullptr;
    void* notify_context_ = nullptr;
};

// NVIC ISER/ICER/ISPR/ICPR/IPR0..7, SCB CPUID and VTOR.
class Ppb : public Block {
public:
    explicit Ppb(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t vtor() const { return vtor_; }
    void reset_core() { vtor_ = 0; }

private:
    uint32_t vtor_ = 0;
};

}  // namespace sim
