#include "sim/rp2040/timer.h"

#include "hw/regs/clocks.h"
#include "hw/regs/resets.h"
#include "hw/regs/timer.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"

namespace sim {

// --- WATCHDOG ---------------------------------------------------------------------

Watchdog::Watchdog(Chip& chip) : Block(chip, "WATCHDOG", hw::WATCHDOG_BASE, 0) {}

uint32_t Watchdog::read(uint32_t offset) {
    switch (offset) {
        case hw::watchdog::CTRL - hw::WATCHDOG_BASE:
            return 0x07000000;  // PAUSE_DBG0/DBG1/JTAG, the watchdog itself stopped
        case hw::watchdog::TICK - hw::WATCHDOG_BASE:
            return tick_ | (tick_enabled() ? hw::watchdog::TICK_RUNNING : 0);
        default:
            unmodelled();
    }
}

void Watchdog::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case hw::watchdog::TICK - hw::WATCHDOG_BASE:
            chip_.change_clocks([&] { tick_ = value & 0x3ff; });  // ENABLE 9, CYCLES 8:0
            return;
        default:
            unmodelled();  // the watchdog counter and its scratch registers are not modelled
    }
}

// --- TIMER ------------------------------------------------------------------------

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::TIMER_BASE; }
constexpr uint32_t kDbgPause = 0x2c;
constexpr uint32_t kPause = 0x30;
}  // namespace

Timer::Timer(Chip& chip) : Block(chip, "TIMER", hw::TIMER_BASE, hw::resets::TIMER) {
    for (unsigned i = 0; i < alarm_events_.size(); ++i) {
        alarm_events_[i] = std::make_unique<Event>(chip.events(), [this, i](Picos) {
            const uint32_t bit = 1u << i;
            if (armed_ & bit) {
                armed_ &= ~bit;
                intr_ |= bit;
                update_irq();
            }
        });
    }
}

Picos Timer::chip_now() const { return chip_.now(); }

uint64_t Timer::count_at(Picos t) const {
    if (!rate_ok_ || t <= base_t_) {
        return base_count_;
    }
    if (t >= cache_from_ && t < cache_to_) {
        return cache_count_;
    }
    const unsigned __int128 num = static_cast<unsigned __int128>(t - base_t_) * ref_hz_;
    const unsigned __int128 den = static_cast<unsigned __int128>(tick_cycles_) * kPsPerS;
    const uint64_t c = base_count_ + static_cast<uint64_t>(num / den);
    cache_count_ = c;
    cache_from_ = time_of_count(c);
    cache_to_ = time_of_count(c + 1);
    return c;
}

Picos Timer::time_of_count(uint64_t c) const {
    if (!rate_ok_) {
        return kNever;
    }
    if (c <= base_count_) {
        return base_t_;
    }
    const unsigned __int128 num =
        static_cast<unsigned __int128>(c - base_count_) * tick_cycles_ * kPsPerS;
    return base_t_ + static_cast<Picos>((num + ref_hz_ - 1) / ref_hz_);
}

void Timer::rebase() {
    const Picos now = chip_.now();
    base_count_ = count_at(now);
    base_t_ = now;
    invalidate();
}

void Timer::load_rate() {
    invalidate();
    ref_hz_ = chip_.clocks().ref_hz();
    tick_cycles_ = chip_.watchdog().tick_cycles();
    rate_ok_ = !in_reset_ && chip_.watchdog().tick_enabled() && tick_cycles_ != 0 && ref_hz_ != 0 &&
               (pause_ & 1u) == 0;
}

void Timer::schedule_alarm(unsigned i) {
    Event& e = *alarm_events_[i];
    if (!(armed_ & (1u << i)) || !rate_ok_) {
        e.cancel();
        return;
    }
    const Picos now = chip_.now();
    const uint64_t c = count_at(now);
    const uint32_t delta = alarm_[i] - static_cast<uint32_t>(c);
    // Equal now: the comparator matches at once.
    e.schedule_at(delta == 0 ? now : time_of_count(c + delta));
}

void Timer::reschedule_alarms() {
    for (unsigned i = 0; i < alarm_.size(); ++i) {
        schedule_alarm(i);
    }
}

void Timer::update_irq() {
    const uint32_t s = ints();
    for (unsigned i = 0; i < 4; ++i) {
        chip_.set_irq_line(i, (s >> i) & 1u);  // TIMER_IRQ_0..3
    }
}

void Timer::clocks_changing() { rebase(); }

void Timer::clocks_changed() {
    load_rate();
    reschedule_alarms();
}

void Timer::reset() {
    in_reset_ = true;
    base_count_ = 0;
    base_t_ = chip_.now();
    invalidate();
    timelw_ = 0;
    latched_high_ = 0;
    alarm_.fill(0);
    armed_ = 0;
    intr_ = 0;
    inte_ = 0;
    intf_ = 0;
    dbgpause_ = 6;
    pause_ = 0;
    load_rate();
    reschedule_alarms();
    update_irq();
}

void Timer::released() {
    in_reset_ = false;
    base_t_ = chip_.now();
    invalidate();
    load_rate();
    reschedule_alarms();
}

uint32_t Timer::peek(uint32_t offset) {
    if (offset == off(hw::timer::TIMELR)) {
        return static_cast<uint32_t>(count());
    }
    return read(offset);
}

uint32_t Timer::read(uint32_t offset) {
    switch (offset) {
        case off(hw::timer::TIMEHR):
            return latched_high_;
        case off(hw::timer::TIMELR): {
            const uint64_t c = count();
            latched_high_ = static_cast<uint32_t>(c >> 32);  // reading TIMELR latches TIMEHR
            return static_cast<uint32_t>(c);
        }
        case off(hw::timer::ALARM0):
        case off(hw::timer::ALARM1):
        case off(hw::timer::ALARM2):
        case off(hw::timer::ALARM3):
            return alarm_[(offset - off(hw::timer::ALARM0)) / 4];
        case off(hw::timer::ARMED):
            return armed_;
        case off(hw::timer::TIMERAWH):
            return static_cast<uint32_t>(count() >> 32);
        case off(hw::timer::TIMERAWL):
            return static_cast<uint32_t>(count());
        case kDbgPause:
            return dbgpause_;
        case kPause:
            return pause_;
        case off(hw::timer::INTR):
            return intr_;
        case off(hw::timer::INTE):
            return inte_;
        case off(hw::timer::INTF):
            return intf_;
        case off(hw::timer::INTS):
            return ints();
        case off(hw::timer::TIMEHW):
        case off(hw::timer::TIMELW):
            return 0;  // write-only
        default:
            unmodelled();
    }
}

void Timer::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::timer::TIMELW):
            timelw_ = value;  // takes effect with the TIMEHW write
            return;
        case off(hw::timer::TIMEHW):
            base_count_ = (uint64_t{value} << 32) | timelw_;
            base_t_ = chip_.now();
            invalidate();
            reschedule_alarms();
            return;
        case off(hw::timer::ALARM0):
        case off(hw::timer::ALARM1):
        case off(hw::timer::ALARM2):
        case off(hw::timer::ALARM3): {
            const unsigned i = (offset - off(hw::timer::ALARM0)) / 4;
            alarm_[i] = value;
            armed_ |= 1u << i;  // writing the alarm arms it
            schedule_alarm(i);
            return;
        }
        case off(hw::timer::ARMED):
            armed_ &= ~(value & 0xf);  // write 1 to disarm
            reschedule_alarms();
            return;
        case kDbgPause:
            dbgpause_ = value & 6u;
            return;
        case kPause:
            rebase();
            pause_ = value & 1u;
            load_rate();
            reschedule_alarms();
            return;
        case off(hw::timer::INTR):
            intr_ &= ~(value & 0xf);  // write 1 to clear
            update_irq();
            return;
        case off(hw::timer::INTE):
            inte_ = value & 0xf;
            update_irq();
            return;
        case off(hw::timer::INTF):
            intf_ = value & 0xf;
            update_irq();
            return;
        case off(hw::timer::TIMEHR):
        case off(hw::timer::TIMELR):
        case off(hw::timer::TIMERAWH):
        case off(hw::timer::TIMERAWL):
        case off(hw::timer::INTS):
            return;  // read-only
        default:
            unmodelled();
    }
}

}  // namespace sim
