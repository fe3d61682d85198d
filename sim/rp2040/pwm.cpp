#include "sim/rp2040/pwm.h"

#include <algorithm>

#include "hw/regs/io.h"
#include "hw/regs/pwm.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/model_time.h"

namespace sim {

namespace {
constexpr uint64_t kNoCycle = ~uint64_t{0};
constexpr uint32_t kSliceStride = 0x14;
constexpr uint32_t off(uint32_t addr) { return addr - hw::PWM_BASE; }
constexpr uint32_t kCsrStored = 0x3f;  // DIVMODE 5:4, B_INV, A_INV, PH_CORRECT, EN

// The B pins of slice s: GPIO 2s+1 and 2s+17.
constexpr uint32_t b_pins(unsigned s) { return (0x20002u << (2 * s)) & 0x3fffffffu; }

unsigned slice_of_b_pin(unsigned gpio) { return (gpio >> 1) & 7u; }

uint32_t div16_of(uint32_t div) {
    const uint32_t i = (div >> 4) & 0xff;
    return (i == 0 ? 256u * 16u : i * 16u) + (div & 0xf);
}
}  // namespace

Pwm::Pwm(Chip& chip) : Block(chip, "PWM", hw::PWM_BASE, hw::resets::PWM), shortcuts_(chip.options().shortcuts) {
    for (unsigned s = 0; s < kSlices; ++s) {
        wrap_events_[s] = std::make_unique<Event>(chip.events(), [this, s](Picos) {
            look(s);
            update_irq();
            reschedule(s);
        });
    }
    listen_to_inputs();
}

// The chip's pins are gone by now (the chip owns them and its blocks); only
// the waveforms still hold this block as a listener.
Pwm::~Pwm() {
    for (unsigned g = 0; g < Pins::kCount; ++g) {
        if (sources_[g] != nullptr) {
            EdgeSource* src = sources_[g];
            std::replace(sources_.begin(), sources_.end(), src, static_cast<EdgeSource*>(nullptr));
            src->remove_listener(*this);
        }
    }
}


// Inline: most looks end at the comparison.
inline __attribute__((always_inline)) void Pwm::look_at(unsigned s, uint64_t now, bool flags_only) {
    if (now > looked_[s]) {
        looked_[s] = now;  // an action for an earlier instant comes late: it sees this look
    }
    if (looked_[s] >= wrap_cycle_[s]) {
        look_past_wrap(s, flags_only);  // a wrap since the last count
    }
}

inline __attribute__((always_inline)) void Pwm::look(unsigned s, bool flags_only) {
    look_at(s, acting_cycle(chip_), flags_only);
}

// The slices of mask, all for the acting cycle (which none of their looks
// moves): those of `full` fully, the others for their flags only.
inline __attribute__((always_inline)) void Pwm::look_all(uint32_t mask, uint32_t full) {
    if (mask != 0) {
        const uint64_t now = acting_cycle(chip_);
        for (uint32_t m = mask; m != 0; m &= m - 1) {
            const unsigned s = static_cast<unsigned>(__builtin_ctz(m));
            look_at(s, now, (full & (1u << s)) == 0);
        }
    }
}

void Pwm::advance(unsigned s, uint64_t ticks) {
    Slice& sl = slices_[s];
    if (ticks == 0) {
        return;
    }
    const uint64_t to_wrap = steps_to_wrap(sl);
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
    const uint32_t d = sl.div16;
    if (d == 16) {  // DIV 1.0: a tick per pulse, the phase stays
        advance(s, pulses);
        return;
    }
    if (pulses < (uint64_t{1} << 59)) {  // the usual case: 64 bits hold it, no 128-bit division
        const uint64_t t = sl.phase16 + pulses * 16;
        sl.phase16 = static_cast<uint32_t>(t % d);
        advance(s, t / d);
        return;
    }
    feed_wide(s, pulses);
}

void Pwm::feed_wide(unsigned s, uint64_t pulses) {
    Slice& sl = slices_[s];
    const uint32_t d = sl.div16;
    const unsigned __int128 t = sl.phase16 + static_cast<unsigned __int128>(pulses) * 16;
    sl.phase16 = static_cast<uint32_t>(t % d);
    advance(s, static_cast<uint64_t>(t / d));
}

Picos Pwm::input_time(uint64_t c) const {
    const Picos t = time_of_cycle(chip_, c);
    if (chip_.sys_hz() != sync_hz_) {
        sync_hz_ = chip_.sys_hz();
        sync_ps_ = periods_to_ps(kInputSyncCycles, sync_hz_);
    }
    return t > sync_ps_ ? t - sync_ps_ : 0;
}

Pwm::BInput Pwm::b_input(unsigned s) const {
    BInput in;
    const Pins& pins = chip_.pins();
    for (unsigned g : {2 * s + 1, 2 * s + 17}) {
        if (g < Pins::kCount && (pins.ctrl(g) & hw::io_bank0::CTRL_FUNCSEL_MASK) == hw::io_bank0::FUNC_PWM) {
            in.gpio = static_cast<int>(g);
            break;
        }
    }
    const bool b_inv = slices_[s].csr & hw::pwm::CSR_B_INV;
    if (in.gpio < 0) {
        in.constant_level = b_inv;  // no pin selected: the input reads 0
        return in;
    }
    const unsigned g = static_cast<unsigned>(in.gpio);
    in.source = sources_[g];
    const unsigned inover = (pins.ctrl(g) & hw::io_bank0::CTRL_INOVER_MASK) >> hw::io_bank0::CTRL_INOVER_LSB;
    if (!(pins.pad(g) & hw::pads_bank0::IE)) {
        in.constant_level = (inover == 1 || inover == 3) != b_inv;  // the pad gives 0
    } else if (inover >= 2) {
        in.constant_level = (inover == 3) != b_inv;
    } else {
        in.constant = false;
        in.inverted = (inover == 1) != b_inv;
    }
    return in;
}

inline bool Pwm::path_holds(unsigned s) const {
    const PathKey& k = path_keys_[s];
    const Pins& pins = chip_.pins();
    const unsigned g1 = 2 * s + 1, g2 = 2 * s + 17;
    const uint32_t c2 = g2 < Pins::kCount ? pins.ctrl(g2) : 0, p2 = g2 < Pins::kCount ? pins.pad(g2) : 0;
    return k.valid && k.ctrl1 == pins.ctrl(g1) && k.pad1 == pins.pad(g1) && k.ctrl2 == c2 && k.pad2 == p2;
}

inline const Pwm::BInput& Pwm::input_path(unsigned s) {
    if (!path_holds(s)) {
        const Pins& pins = chip_.pins();
        const unsigned g1 = 2 * s + 1, g2 = 2 * s + 17;
        const uint32_t c2 = g2 < Pins::kCount ? pins.ctrl(g2) : 0, p2 = g2 < Pins::kCount ? pins.pad(g2) : 0;
        path_keys_[s] = PathKey{shortcuts_, pins.ctrl(g1), pins.pad(g1), c2, p2};  // the reference keeps none
        paths_[s] = b_input(s);
        edge_counting_ &= ~(1u << s);  // the next count looks at the new path
    }
    return paths_[s];
}

bool Pwm::b_level(const BInput& in) const {
    if (in.constant) return in.constant_level;
    return chip_.pins().level(static_cast<unsigned>(in.gpio)) != in.inverted;
}

void Pwm::reanchor(unsigned s, uint64_t c) {
    InputState& st = inputs_[s];
    const BInput in = b_input(s);
    st.source = in.source;
    st.falling = (divmode(s) == hw::pwm::DIVMODE_FALL) != in.inverted;
    st.counts = in.source != nullptr && !in.constant;
    st.synced_edges = st.counts ? in.source->count(input_time(c), st.falling) : 0;
    st.level = in.source != nullptr ? false : b_level(in);
}

void Pwm::look_past_wrap(unsigned s, bool flags_only) {
    // A free-running slice whose flag is up and whose buffered TOP and CC are
    // in effect: further wraps change nothing a flag shows, they are counted
    // when the counter is needed.
    const Slice& sl = slices_[s];
    if (flags_only && wrap_cycle_[s] != 0 && (intr_ & (1u << s)) && sl.top_buffer == sl.top && sl.cc_buffer == sl.cc) {
        ++kept_;
        return;
    }
    count_to(s, looked_[s]);
}

void Pwm::sync(unsigned s) {
    const uint64_t now = acting_cycle(chip_);
    if (now > looked_[s]) {
        looked_[s] = now;
    }
    count_to(s, looked_[s]);
}

void Pwm::refresh_wrap(unsigned s) {
    const Slice& sl = slices_[s];
    if (!shortcuts_ || (enabled(s) && divmode(s) != hw::pwm::DIVMODE_FREE)) {
        wrap_cycle_[s] = 0;  // every look counts
    } else if (!enabled(s)) {
        wrap_cycle_[s] = kNoCycle;  // counts nothing
    } else {
        wrap_cycle_[s] = sl.synced_cycle + pulses_to_wrap(sl);  // the looks before it count nothing
        ++kept_;
    }
}

void Pwm::count_to(unsigned s, uint64_t now) {
    Slice& sl = slices_[s];
    if (now <= sl.synced_cycle) {
        return;
    }
    if (counting_ & (1u << s)) {
        feed(s, now - sl.synced_cycle);  // free-running: a pulse per cycle
        sl.synced_cycle = now;
        refresh_wrap(s);
        return;
    }
    if (!count_kept(s, now)) {
        count_input_to(s, now);
    }
}

// The kept count: what count_input_to() does in an edge mode when nothing
// changed since its last count.
inline __attribute__((always_inline)) bool Pwm::count_kept(unsigned s, uint64_t now) {
    if (!(edge_counting_ & (1u << s)) || !path_holds(s)) {
        return false;
    }
    InputState& st = inputs_[s];
    const uint64_t e = st.source->count(input_time(now), st.falling);
    if (e > st.synced_edges) feed(s, e - st.synced_edges);
    st.synced_edges = e;
    slices_[s].synced_cycle = now;
    ++kept_;
    return true;
}

void Pwm::count_input_to(unsigned s, uint64_t now) {
    Slice& sl = slices_[s];
    if (input_counting_ & (1u << s)) {
        const unsigned mode = divmode(s);
        const BInput& in = input_path(s);
        InputState& st = inputs_[s];
        if (in.source != nullptr && !in.constant) {
            if (mode == hw::pwm::DIVMODE_LEVEL) {
                throw SimError("PWM slice " + std::to_string(s) +
                               ": level-gated counting of a fast waveform is not modelled");
            }
            const bool falling = (mode == hw::pwm::DIVMODE_FALL) != in.inverted;
            const uint64_t e = in.source->count(input_time(now), falling);
            if (st.counts && st.source == in.source && st.falling == falling && e > st.synced_edges) {
                feed(s, e - st.synced_edges);
            }
            // A changed input path (function, override) starts counting afresh.
            st.source = in.source;
            st.falling = falling;
            st.counts = true;
            st.synced_edges = e;
            if (shortcuts_) edge_counting_ |= 1u << s;
        } else {
            st.counts = false;
            edge_counting_ &= ~(1u << s);
            // Pin-fed: edges arrive through pin_changed(); the level mode counts here.
            if (mode == hw::pwm::DIVMODE_LEVEL && st.level) {
                feed(s, now - sl.synced_cycle);
            }
        }
    }
    sl.synced_cycle = now;  // a stopped slice counts nothing
}

void Pwm::sync_all() {
    // Stopped slices count nothing; the wrap flags are what is needed.
    look_all(counting_ | input_counting_, 0);
}

void Pwm::update_counting(unsigned s) {
    const uint32_t bit = 1u << s;
    const bool on = enabled(s);
    const bool free = divmode(s) == hw::pwm::DIVMODE_FREE;
    counting_ = (on && free) ? (counting_ | bit) : (counting_ & ~bit);
    input_counting_ = (on && !free) ? (input_counting_ | bit) : (input_counting_ & ~bit);
    listen_to_inputs();
}

void Pwm::listen_to_inputs() {
    // Only a slice counting its B input looks at pin changes, whichever of
    // its two pins has the PWM function (pin_changed asks that at the
    // change), so the pins of the other slices need not call this block.
    uint32_t mask = 0;
    for (uint32_t m = input_counting_; m != 0; m &= m - 1) {
        mask |= b_pins(static_cast<unsigned>(__builtin_ctz(m)));
    }
    if (mask == listened_) {
        return;
    }
    Pins& pins = chip_.pins();
    if (listened_ != 0) pins.unlisten(*this);
    if (mask != 0) pins.listen(mask, *this);
    listened_ = mask;
}

void Pwm::set_shortcuts(bool on) {
    shortcuts_ = on;
    forget_paths();
    for (unsigned s = 0; s < kSlices; ++s) refresh_wrap(s);
}

void Pwm::attach_edge_source(unsigned gpio, EdgeSource* source) {
    if (gpio >= Pins::kCount || sources_[gpio] == source) {
        return;
    }
    const unsigned s = slice_of_b_pin(gpio);
    const bool b_pin = (gpio & 1u) != 0;
    if (b_pin) sync(s);  // the old input's edges up to now
    EdgeSource* old = sources_[gpio];
    sources_[gpio] = source;
    forget_paths();
    if (old != nullptr && std::find(sources_.begin(), sources_.end(), old) == sources_.end()) {
        old->remove_listener(*this);
    }
    if (source != nullptr && std::count(sources_.begin(), sources_.end(), source) == 1) {
        source->add_listener(*this);
    }
    if (b_pin) {
        reanchor(s, acting_cycle(chip_));
        reschedule(s);
    }
}

void Pwm::pin_changed(unsigned gpio) {
    const unsigned s = slice_of_b_pin(gpio);
    if (!(input_counting_ & (1u << s))) {
        return;  // stopped or free-running: the B input is not looked at
    }
    const BInput in = input_path(s);
    if (in.gpio != static_cast<int>(gpio) || in.source != nullptr) {
        return;  // not this slice's input, or counted from the waveform
    }
    sync(s);  // the level mode counts up to here with the old level
    InputState& st = inputs_[s];
    const bool level = b_level(in);
    if (level == st.level) {
        return;
    }
    st.level = level;
    const unsigned mode = divmode(s);
    if ((mode == hw::pwm::DIVMODE_RISE && level) || (mode == hw::pwm::DIVMODE_FALL && !level)) {
        feed(s, 1);
    }
    update_irq();
    reschedule(s);
}

void Pwm::waveform_changed(Picos) {
    for (uint32_t m = input_counting_; m != 0; m &= m - 1) {
        reschedule(static_cast<unsigned>(__builtin_ctz(m)));
    }
}

// The next wrap of enabled slice s from its state as last counted: at a
// clk_sys cycle (a free-running slice, or the level mode while a pin-fed
// input is high), when a waveform's edge is seen, or (unknown) with a pin change.
Pwm::NextWrap Pwm::next_wrap(unsigned s) const {
    const unsigned mode = divmode(s);
    if (mode == hw::pwm::DIVMODE_FREE) return {free_wrap_cycle(s), kNeverInstant, false};
    const Slice& sl = slices_[s];
    const InputState& st = inputs_[s];
    const uint64_t pulses = pulses_to_wrap(sl);
    if (mode == hw::pwm::DIVMODE_LEVEL && st.level && !st.counts) return {sl.synced_cycle + pulses, kNeverInstant, false};
    if (mode == hw::pwm::DIVMODE_LEVEL || !st.counts || st.source == nullptr) return {kNoCycle, kNeverInstant, true};
    return {kNoCycle, st.source->time_of_edge(st.synced_edges + pulses, st.falling), false};
}

void Pwm::reschedule(unsigned s) {
    Event& e = *wrap_events_[s];
    const uint32_t bit = 1u << s;
    if (!enabled(s) || !(inte_ & bit) || (intr_ & bit)) {
        e.cancel();
        wrap_pending_ &= ~bit;
        return;
    }
    wrap_pending_ |= bit;
    look(s);
    if (divmode(s) == hw::pwm::DIVMODE_FREE) {
        // Queued already for this instant: left as it is.
        const Picos t = chip_.time_at_cycle(free_wrap_cycle(s));
        if (!e.pending() || e.time() != t) e.schedule_at(t);
        return;
    }
    const NextWrap w = next_wrap(s);
    if (w.cycle != kNoCycle) {
        e.schedule_at(chip_.time_at_cycle(w.cycle));
    } else if (w.edge.never()) {
        e.cancel();  // none to come, or (pin-fed) it comes with a pin change
    } else {
        const Picos seen = w.edge.ceil() + periods_to_ps_ceil(kInputSyncCycles, chip_.sys_hz());
        e.schedule_at(std::max(seen, chip_.now()));
    }
}

Picos Pwm::stable_until(uint32_t offset, uint32_t mask) {
    if (offset != off(hw::pwm::INTR) && offset != off(hw::pwm::INTS)) {
        return 0;
    }
    if (offset == off(hw::pwm::INTS)) {
        mask &= inte_ & ~intf_;  // forced bits never change by themselves, disabled ones read 0
    }
    Picos until = kNever;
    // Not looked at, stopped, or set until written: left out.
    for (uint32_t m = mask & (counting_ | input_counting_) & ~intr_ & 0xffu; m != 0; m &= m - 1) {
        const unsigned s = static_cast<unsigned>(__builtin_ctz(m));
        look(s);
        const NextWrap w = next_wrap(s);
        if (w.unknown) return 0;  // a pin-fed input: no promise
        if (w.cycle != kNoCycle) {
            until = std::min(until, chip_.time_at_cycle(w.cycle));
        } else if (!w.edge.never()) {
            until = std::min(until, w.edge.ps);  // seen no earlier than this
        }
    }
    return until;
}

void Pwm::reschedule_all() {
    // Without its interrupt enabled a slice has no wrap event to move.
    for (uint32_t m = (inte_ | wrap_pending_) & 0xffu; m != 0; m &= m - 1) {
        reschedule(static_cast<unsigned>(__builtin_ctz(m)));
    }
}

void Pwm::update_irq() { chip_.set_irq_line(kIrq, ints() != 0); }

void Pwm::clocks_changed() { reschedule_all(); }

void Pwm::reset() {
    for (unsigned s = 0; s < kSlices; ++s) {
        wrap_events_[s]->cancel();
        slices_[s] = Slice{};
        slices_[s].synced_cycle = chip_.cycles();
        looked_[s] = chip_.cycles();
        refresh_wrap(s);
    }
    wrap_pending_ = 0;
    forget_paths();  // and edge_counting_
    intr_ = inte_ = intf_ = 0;
    counting_ = 0;
    input_counting_ = 0;
    listen_to_inputs();
    for (unsigned s = 0; s < kSlices; ++s) {
        reanchor(s, chip_.cycles());
    }
    update_irq();
}

void Pwm::write_csr(unsigned s, uint32_t value) {
    if (value & hw::pwm::CSR_PH_CORRECT) {
        throw UnmodelledAccess(chip_.access_address(), true, "PWM phase-correct mode");
    }
    if (value & (hw::pwm::CSR_PH_ADV | hw::pwm::CSR_PH_RET)) {
        throw UnmodelledAccess(chip_.access_address(), true, "PWM phase advance/retard");
    }
    sync(s);
    Slice& sl = slices_[s];
    const bool was_running = enabled(s);
    sl.csr = value & kCsrStored;
    path_keys_[s].valid = false;  // B_INV
    edge_counting_ &= ~(1u << s);
    update_counting(s);
    if (input_counting_ & (1u << s)) {
        // Only a slice counting its B input keeps the input's state; it is
        // taken afresh at the CSR write that starts such counting.
        reanchor(s, std::max(acting_cycle(chip_), sl.synced_cycle));
    }
    if (was_running && !enabled(s)) {
        // Stopped: writes to TOP and CC take effect at once again.
        sl.top = sl.top_buffer;
        sl.cc = sl.cc_buffer;
    }
    refresh_wrap(s);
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
            // Only the slices whose wrap can show here need to be up to date.
            look_all((counting_ | input_counting_) & inte_, 0);
            return ints();
        default:
            unmodelled();
    }
}

// read() only picks the path: the wrap handler's INTS read and the DMA's CTR
// read are functions of their own, so that they save no registers that only
// the others need (callgrind, one simulated second: 311 M host instructions
// instead of 314 M at 10 MHz, 76 M instead of 78 M at 1 kHz).
uint32_t Pwm::read(uint32_t offset) {
    if (offset == off(hw::pwm::INTS)) return read_ints();
    if (offset < kSlices * kSliceStride && offset % kSliceStride == 0x08) return read_ctr(offset / kSliceStride);
    return read_other(offset);
}

uint32_t Pwm::read_ints() {
    look_all((counting_ | input_counting_) & inte_, 0);  // what peek() does
    const uint32_t v = ints();
    chip_.set_irq_line(kIrq, v != 0);
    return v;
}

uint32_t Pwm::read_ctr(unsigned s) {
    sync(s);
    update_irq();
    return slices_[s].ctr;
}

uint32_t Pwm::read_other(uint32_t offset) {
    const uint32_t v = peek(offset);
    // A read can reveal a wrap that the lazy counter has only now counted.
    update_irq();
    return v;
}

void Pwm::write(uint32_t offset, uint32_t value) {
    if (offset < kSlices * kSliceStride) {
        write_slice(offset / kSliceStride, offset % kSliceStride, value);
        return;
    }
    if (offset == off(hw::pwm::INTR)) {
        write_intr(value);
        return;
    }
    write_other(offset, value);
}

void Pwm::write_slice(unsigned s, uint32_t reg, uint32_t value) {
    Slice& sl = slices_[s];
    if (reg >= 0x0c) {
        look(s);  // CC, TOP: buffered; only the wraps before now take the old values
    } else {
        sync(s);
    }
    switch (reg) {
        case 0x00:
            write_csr(s, value);
            break;
        case 0x04:
            sl.div = value & 0xfff;  // INT 11:4, FRAC 3:0
            sl.div16 = div16_of(sl.div);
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
    refresh_wrap(s);
    update_irq();
    reschedule(s);
}

void Pwm::write_intr(uint32_t value) {
    // The slices being cleared and those that drive the interrupt line
    // are brought up to now; the others count on lazily to the same result.
    // A flag being cleared needs its slice's wraps counted first.
    look_all((counting_ | input_counting_) & ((value & 0xffu) | inte_), value);
    // A free-running slice whose flag stays down has counted no wrap
    // here: its wrap event stays where it was placed. Cleared flags
    // place theirs, raised ones cancel theirs.
    const uint32_t moved = (value & 0xff) | intr_ | input_counting_;
    intr_ &= ~(value & 0xff);  // write 1 to clear
    update_irq();
    for (uint32_t m = (inte_ | wrap_pending_) & moved & 0xffu; m != 0; m &= m - 1) {
        reschedule(static_cast<unsigned>(__builtin_ctz(m)));
    }
}

void Pwm::write_other(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::pwm::EN):
            for (unsigned s = 0; s < kSlices; ++s) {
                write_csr(s, (slices_[s].csr & ~hw::pwm::CSR_EN) | ((value >> s) & 1u));
            }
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
