#include "sim/rp2040/resets.h"

#include <algorithm>

#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"

namespace sim {

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::RESETS_BASE; }
}  // namespace

Resets::Resets(Chip& chip)
    : Block(chip, "RESETS", hw::RESETS_BASE, 0), done_event_(chip.events(), [this](Picos when) { on_done(when); }) {
    done_at_.fill(kNever);
    chip_.set_ready_mask(~reset_ & kAll);
}

uint32_t Resets::read(uint32_t offset) {
    switch (offset) {
        case off(hw::resets::RESET):
            return reset_;
        case off(hw::resets::WDSEL):
            return wdsel_;
        case off(hw::resets::RESET_DONE):
            return done_;
        default:
            unmodelled();
    }
}

void Resets::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::resets::RESET):
            apply(value & kAll);
            return;
        case off(hw::resets::WDSEL):
            wdsel_ = value & kAll;
            return;
        case off(hw::resets::RESET_DONE):
            return;  // read-only
        default:
            unmodelled();
    }
}

void Resets::apply(uint32_t new_reset) {
    const uint32_t entering = new_reset & ~reset_;
    const uint32_t leaving = reset_ & ~new_reset;
    reset_ = new_reset;
    done_ &= ~reset_;
    chip_.set_ready_mask(done_ | ~kAll);
    for (unsigned i = 0; i < done_at_.size(); ++i) {
        const uint32_t bit = 1u << i;
        if (entering & bit) {
            done_at_[i] = kNever;
        } else if (leaving & bit) {
            done_at_[i] = chip_.now() + kDoneDelay;
        }
    }
    if (entering) {
        for (Block* b : chip_.blocks()) {
            if (b->reset_bit() & entering) {
                b->reset();
            }
        }
    }
    schedule_done();
}

void Resets::schedule_done() {
    const Picos next = *std::min_element(done_at_.begin(), done_at_.end());
    if (next == kNever) {
        done_event_.cancel();
    } else {
        done_event_.schedule_at(next);
    }
}

void Resets::on_done(Picos when) {
    uint32_t newly = 0;
    for (unsigned i = 0; i < done_at_.size(); ++i) {
        if (done_at_[i] <= when) {
            done_at_[i] = kNever;
            newly |= 1u << i;
        }
    }
    done_ |= newly;
    chip_.set_ready_mask(done_ | ~kAll);
    for (Block* b : chip_.blocks()) {
        if (b->reset_bit() & newly) {
            b->released();
        }
    }
    schedule_done();
}

}  // namespace sim
