#include "sim/pwm.h"

#include "hw/regs/pwm.h"
#include "hw/regs/resets.h"
#include "sim/chip.h"

namespace sim {

namespace {
constexpr uint32_t kSliceStride = 0x14;
constexpr uint32_t off(uint32_t addr) { return addr - hw::PWM_BASE; }
constexpr uint32_t kCsrStored = 0x3f;  // DIVMODE 5:4, B_INV, A_INV, PH_CORRECT, EN
}  // namespace

Pwm::Pwm(Chip& chip) : Block(chip, "PWM", hw::PWM_BASE, hw::resets::PWM) {
    for (unsigned s = 0; s < kSlices; ++s) {
        wrap_events_[s] = std::make_unique<Event>(chip.events(), [this, s](Picos) {
            sync(s);
            update_irq();
            reschedule(s);
        });
    }
}

uint32_t Pwm::div16(const Slice& sl) const {
    const uint32_t i = (sl.div >> 4) & 0xff;
    return (i == 0 ? 256u * 16u : i * 16u) + (sl.div & 0xf);
}

void Pwm::advance(unsigned s, uint64_t ticks) {
    Slice& sl = slices_[s];
    if (ticks == 0) {
        return;
    }
    const uint64_t to_wrap = ((sl.top - sl.ctr) & 0xffffu) + 1;
    if (ticks < to_wrap) {
        sl.ctr = static_cast<uint32_t>(sl.ctr + ticks) & 0xffffu;
        return;
    }
    // The wrap sets the flag and loads the buffered TOP and CC.
    ticks -= to_wrap;
    sl.top = sl.top_buffer;
    sl.cc = sl.cc_buffer;
    const uint64_t period = uint64_t{sl.top} + 1;
    sl.wraps += 1 + ticks / period;
    sl.ctr = static_cast<uint32_t>(ticks % period);
    intr_ |= 1u << s;
}

void Pwm::feed(unsigned s, uint64_t pulses) {
    Slice& sl = slices_[s];
    const unsigned __int128 t = sl.phase16 + static_cast<unsigned __int128>(pulses) * 16;
    const uint32_t d = div16(sl);
    sl.phase16 = static_cast<uint32_t>(t % d);
    advance(s, static_cast<uint64_t>(t / d));
}

void Pwm::sync(unsigned s) {
    Slice& sl = slices_[s];
    const uint64_t now = chip_.cycles();
    if (enabled(s) && divmode(s) == hw::pwm::DIVMODE_FREE && now > sl.synced_cycle) {
        feed(s, now - sl.synced_cycle);
    }
    sl.synced_cycle = now;
}

void Pwm::sync_all() {
    // Stopped slices and the input modes do not count with clk_sys.
    for (uint32_t m = counting_; m != 0; m &= m - 1) {
        sync(static_cast<unsigned>(__builtin_ctz(m)));
    }
}

void Pwm::reschedule(unsigned s) {
    Event& e = *wrap_events_[s];
    const uint32_t bit = 1u << s;
    if (!enabled(s) || divmode(s) != hw::pwm::DIVMODE_FREE || !(inte_ & bit) || (intr_ & bit)) {
        e.cancel();
        return;
    }
    Slice& sl = slices_[s];
    sync(s);
    const uint64_t to_wrap = ((sl.top - sl.ctr) & 0xffffu) + 1;
    const uint64_t need16 = to_wrap * div16(sl) - sl.phase16;  // > 0: phase16 < div16
    const uint64_t pulses = (need16 + 15) / 16;
    e.schedule_at(chip_.time_at_cycle(sl.synced_cycle + pulses));
}

void Pwm::reschedule_all() {
    for (unsigned s = 0; s < kSlices; ++s) {
        reschedule(s);
    }
}

void Pwm::update_irq() { chip_.set_irq_line(kIrq, ints() != 0); }

void Pwm::clocks_changed() { reschedule_all(); }

void Pwm::reset() {
    for (unsigned s = 0; s < kSlices; ++s) {
        wrap_events_[s]->cancel();
        slices_[s] = Slice{};
        slices_[s].synced_cycle = chip_.cycles();
    }
    intr_ = inte_ = intf_ = 0;
    counting_ = 0;
    update_irq();
}

void Pwm::write_csr(unsigned s, uint32_t value) {
    if (value & hw::pwm::CSR_PH_CORRECT) {
        throw UnmodelledAccess(chip_.access_address(), true, "PWM phase-correct mode");
    }
    if (value & (hw::pwm::CSR_PH_ADV | hw::pwm::CSR_PH_RET)) {
        throw UnmodelledAccess(chip_.access_address(), true, "PWM phase advance/retard");
    }
    const unsigned mode = (value & hw::pwm::CSR_DIVMODE_MASK) >> hw::pwm::CSR_DIVMODE_LSB;
    if (mode != hw::pwm::DIVMODE_FREE && !input_modes_) {
        throw UnmodelledAccess(chip_.access_address(), true,
                               "PWM slice " + std::to_string(s) + " DIVMODE " + std::to_string(mode));
    }
    sync(s);
    Slice& sl = slices_[s];
    const bool was_running = enabled(s);
    sl.csr = value & kCsrStored;
    const uint32_t bit = 1u << s;
    counting_ = (enabled(s) && divmode(s) == hw::pwm::DIVMODE_FREE) ? (counting_ | bit) : (counting_ & ~bit);
    if (was_running && !enabled(s)) {
        // Stopped: writes to TOP and CC take effect at once again.
        sl.top = sl.top_buffer;
        sl.cc = sl.cc_buffer;
    }
}

uint32_t Pwm::peek(uint32_t offset) {
    if (offset < kSlices * kSliceStride) {
        const unsigned s = offset / kSliceStride;
        switch (offset % kSliceStride) {
            case 0x00:
                return slices_[s].csr;
            case 0x04:
                return slices_[s].div;
            case 0x08:
                sync(s);
                return slices_[s].ctr;
            case 0x0c:
                return slices_[s].cc_buffer;
            default:
                return slices_[s].top_buffer;
        }
    }
    switch (offset) {
        case off(hw::pwm::EN): {
            uint32_t en = 0;
            for (unsigned s = 0; s < kSlices; ++s) {
                en |= uint32_t{enabled(s)} << s;
            }
            return en;
        }
        case off(hw::pwm::INTR):
            sync_all();
            return intr_;
        case off(hw::pwm::INTE):
            return inte_;
        case off(hw::pwm::INTF):
            return intf_;
        case off(hw::pwm::INTS):
            sync_all();
            return ints();
        default:
            unmodelled();
    }
}

uint32_t Pwm::read(uint32_t offset) {
    const uint32_t v = peek(offset);
    // A read can reveal a wrap that the lazy counter has only now counted.
    update_irq();
    return v;
}

void Pwm::write(uint32_t offset, uint32_t value) {
    if (offset < kSlices * kSliceStride) {
        const unsigned s = offset / kSliceStride;
        Slice& sl = slices_[s];
        sync(s);
        switch (offset % kSliceStride) {
            case 0x00:
                write_csr(s, value);
                break;
            case 0x04:
                sl.div = value & 0xfff;  // INT 11:4, FRAC 3:0
                break;
            case 0x08:
                sl.ctr = value & 0xffff;
                break;
            case 0x0c:
                sl.cc_buffer = value;
                if (!enabled(s)) sl.cc = value;  // double-buffered only while running
                break;
            default:
                sl.top_buffer = value & 0xffff;
                if (!enabled(s)) sl.top = sl.top_buffer;
                break;
        }
        update_irq();
        reschedule(s);
        return;
    }
    switch (offset) {
        case off(hw::pwm::EN):
            for (unsigned s = 0; s < kSlices; ++s) {
                write_csr(s, (slices_[s].csr & ~hw::pwm::CSR_EN) | ((value >> s) & 1u));
            }
            break;
        case off(hw::pwm::INTR):
            sync_all();
            intr_ &= ~(value & 0xff);  // write 1 to clear
            break;
        case off(hw::pwm::INTE):
            sync_all();
            inte_ = value & 0xff;
            break;
        case off(hw::pwm::INTF):
            intf_ = value & 0xff;
            break;
        case off(hw::pwm::INTS):
            return;  // read-only
        default:
            unmodelled();
    }
    update_irq();
    reschedule_all();
}

}  // namespace sim
