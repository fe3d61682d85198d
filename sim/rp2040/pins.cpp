#include "sim/rp2040/pins.h"

#include <algorithm>

#include "hw/regs/io.h"
#include "sim/core/errors.h"

namespace sim {

namespace {

constexpr unsigned kMaxSettleRounds = 1000;
constexpr unsigned kMaxIndexedListeners = 64;

// What a PinDriver's hold on a pin counts in the pin's Pins::drive_counts_
// (strong low, strong high, weak low, weak high from the lowest 16 bits).
constexpr uint64_t kHoldUnits[5] = {0, uint64_t{1}, uint64_t{1} << 16, uint64_t{1} << 32, uint64_t{1} << 48};
constexpr uint64_t kCountMask = 0xffff;

// (inverted, forced low, forced high) of an OUTOVER / OEOVER / INOVER field:
// 0 as is, 1 inverted, 2 low, 3 high.
inline void put_override(uint32_t bit, uint32_t over, uint32_t& inv, uint32_t& low, uint32_t& high) {
    over &= 3u;
    inv = over == 1 ? (inv | bit) : (inv & ~bit);
    low = over == 2 ? (low | bit) : (low & ~bit);
    high = over == 3 ? (high | bit) : (high & ~bit);
}

// An override applied: inverted, then kept where `pass` (not forced low), forced high.
inline uint32_t pass_override(uint32_t v, uint32_t inv, uint32_t pass, uint32_t high) { return ((v ^ inv) & pass) | high; }

inline void put_bit(uint32_t& mask, uint32_t bit, bool v) { mask = v ? (mask | bit) : (mask & ~bit); }

}  // namespace

Pins::Pins(bool shortcuts) : shortcuts_(shortcuts) {
    rebuild_listener_index();
    ctrl_.fill(hw::io_bank0::CTRL_RESET_VALUE);
    pad_.fill(hw::pads_bank0::RESET_VALUE);
    derive_all();
    update(kMask);
}

void Pins::derive(unsigned gpio) {
    const uint32_t bit = 1u << gpio;
    const uint32_t ctrl = ctrl_[gpio];
    const uint32_t pad = pad_[gpio];
    for (uint32_t& s : sel_) s &= ~bit;
    const unsigned func = ctrl & hw::io_bank0::CTRL_FUNCSEL_MASK;
    sel_[func] |= bit;
    put_bit(sel_out_, bit, func_out_[func] & bit);
    put_bit(sel_oe_, bit, func_oe_[func] & bit);
    put_override(bit, ctrl >> hw::io_bank0::CTRL_OUTOVER_LSB, out_inv_, out_low_, out_high_);
    put_override(bit, ctrl >> hw::io_bank0::CTRL_OEOVER_LSB, oe_inv_, oe_low_, oe_high_);
    put_override(bit, ctrl >> hw::io_bank0::CTRL_INOVER_LSB, in_inv_, in_low_, in_high_);
    const bool up = pad & hw::pads_bank0::PUE;
    const bool down = pad & hw::pads_bank0::PDE;
    put_bit(od_, bit, pad & hw::pads_bank0::OD);
    put_bit(ie_, bit, pad & hw::pads_bank0::IE);
    put_bit(pull_up_, bit, up && !down);
    put_bit(pull_down_, bit, down && !up);
    oe_off_ = oe_low_ | od_;
    oe_on_ = oe_high_ & ~od_;
    keep_ = ~(pull_up_ | pull_down_);
    out_pass_ = ~out_low_;
    oe_pass_ = ~oe_off_;
    in_pass_ = ~in_low_;
    out_flips_ = ~(out_low_ | out_high_);
    in_flips_ = ie_ & ~(in_low_ | in_high_);
}

inline void Pins::derive_drive(unsigned gpio) {
    const uint64_t c = drive_counts_[gpio];
    const uint32_t bit = 1u << gpio;
    // The deciding category is high when it is the second or the fourth count.
    put_bit(dev_, bit, c != 0);
    put_bit(dev_high_, bit, c != 0 && (__builtin_ctzll(c) & 16u) != 0);
}

inline bool Pins::strong_against_one(unsigned gpio, bool high) const {
    return (drive_counts_[gpio] & (high ? kCountMask : kCountMask << 16)) != 0;
}

uint32_t Pins::strong_against(uint32_t pins, uint32_t out) const {
    uint32_t against = 0;
    for (uint32_t p = pins; p != 0; p &= p - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(p));
        const uint64_t strong = (out >> i) & 1u ? drive_counts_[i] & kCountMask : drive_counts_[i] & (kCountMask << 16);
        if (strong != 0) against |= 1u << i;
    }
    return against;
}

void Pins::derive_all() {
    for (unsigned i = 0; i < kCount; ++i) derive(i);
}

void Pins::set_ctrl(unsigned gpio, uint32_t value) {
    ctrl_[gpio] = value;
    derive(gpio);
    update(1u << gpio);
}

void Pins::set_pad(unsigned gpio, uint32_t value) {
    pad_[gpio] = value;
    derive(gpio);
    update(1u << gpio);
}

void Pins::reset_ctrl() {
    ctrl_.fill(hw::io_bank0::CTRL_RESET_VALUE);
    derive_all();
    update(kMask);
}

void Pins::reset_pads() {
    pad_.fill(hw::pads_bank0::RESET_VALUE);
    derive_all();
    update(kMask);
}

void Pins::set_function_outputs(unsigned func, uint32_t out, uint32_t oe) {
    out &= kMask;
    oe &= kMask;
    const uint32_t changed_oe = func_oe_[func] ^ oe;
    if (changed_oe == 0) {
        set_function_out(func, out);
        return;
    }
    const uint32_t changed = (func_out_[func] ^ out) | changed_oe;
    func_out_[func] = out;
    func_oe_[func] = oe;
    const uint32_t sel = sel_[func];
    sel_out_ = (sel_out_ & ~sel) | (out & sel);
    sel_oe_ = (sel_oe_ & ~sel) | (oe & sel);
    if ((changed & sel) == 0 && quiet()) {
        ++short_ways_;  // no pin selects the function: each comes out as it was
        return;
    }
    update(changed);
}

void Pins::set_function_out(unsigned func, uint32_t out) { out_changed(func, out & kMask); }

void Pins::set_sio_out(uint32_t out) { out_changed(kFuncSio, out); }

__attribute__((always_inline)) inline void Pins::out_changed(unsigned func, uint32_t out) {
    const uint32_t changed = func_out_[func] ^ out;
    if (changed == 0) return;
    func_out_[func] = out;
    const uint32_t seen = changed & sel_[func];
    sel_out_ ^= seen;
    if (seen == changed && (changed & (changed - 1)) == 0) {
        update_out_one(static_cast<unsigned>(__builtin_ctz(changed)), changed);
    } else if (seen != 0 || !quiet()) {
        update(changed);
    } else {
        ++short_ways_;  // no pin selects the function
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

void Pins::set_shortcuts(bool on) {
    shortcuts_ = on;
    rebuild_listener_index();  // without the index no one-pin path is taken
}

void Pins::listen(uint32_t mask, PinListener& listener, InputWatch* watch) {
    listeners_.push_back({mask & kMask, &listener, watch});
    rebuild_listener_index();
}

void Pins::unlisten(PinListener& listener) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const Listener& l) { return l.listener == &listener; }),
                     listeners_.end());
    rebuild_listener_index();
}

void Pins::rebuild_listener_index() {
    ++listeners_version_;
    pin_listeners_.fill(0);
    for (auto& v : by_pin_) v.clear();
    listened_ = 0;
    one_call_ = 0;
    listener_index_ = shortcuts_ && listeners_.size() <= kMaxIndexedListeners;
    busy_ = listener_index_ ? (busy_ & ~kUnindexed) : (busy_ | kUnindexed);
    if (!listener_index_) return;
    for (std::size_t k = 0; k < listeners_.size(); ++k) {
        for (uint32_t m = listeners_[k].mask; m != 0; m &= m - 1) {
            const unsigned pin = static_cast<unsigned>(__builtin_ctz(m));
            pin_listeners_[pin] |= uint64_t{1} << k;
            by_pin_[pin].push_back({listeners_[k].listener, listeners_[k].watch, k});
            listened_ |= 1u << pin;
        }
    }
    for (unsigned pin = 0; pin < kCount; ++pin) {
        // A lone listener, a lone watch, or a watch and then one listener without.
        const std::vector<PinEntry>& list = by_pin_[pin];
        if (list.empty() || list.size() > 2) continue;
        const PinEntry& first = list[0];
        const PinEntry& last = list.back();
        if (list.size() == 2 && (first.watch == nullptr || last.watch != nullptr)) continue;
        OnlyCall& c = only_[pin];
        c.lead = first.watch;
        c.lead_listener = first.listener;
        c.lead_index = first.index;
        c.lone_watch = list.size() == 1 && first.watch != nullptr;
        c.listener = c.lone_watch ? nullptr : last.listener;
        c.index = last.index;
        one_call_ |= 1u << pin;
    }
}

void Pins::add_driver(PinDriver* d) { drivers_.push_back(d); }

void Pins::remove_driver(PinDriver* d) {
    drivers_.erase(std::remove(drivers_.begin(), drivers_.end(), d), drivers_.end());
    drop_drives(*d, d->mask_);
    // Quietly: a device going away notifies nobody.
    resolve(kMask);
    if (!updating()) end_update();
}

void Pins::drop_drives(const PinDriver& d, uint32_t bits) {
    for (uint32_t b = bits & kMask; b != 0; b &= b - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(b));
        drive_counts_[i] -= kHoldUnits[d.hold_[i]];
        derive_drive(i);
    }
}

// --- The resolve ----------------------------------------------------------

// Every pin at once, from the masks of the configuration, the functions'
// outputs and the devices' drives: the chip's driver, else the pin's
// undriven level.
__attribute__((always_inline)) inline Pins::Resolved Pins::resolved() const {
    Resolved r;
    r.out_peri = sel_out_;
    r.oe_peri = sel_oe_;
    r.out = pass_override(r.out_peri, out_inv_, out_pass_, out_high_);
    r.oe = pass_override(r.oe_peri, oe_inv_, oe_pass_, oe_on_);  // OD wins over every enable
    r.level = (r.out & r.oe) | (~r.oe & undriven_levels());
    r.in = r.level & ie_;
    r.to_peri = pass_override(r.in, in_inv_, in_pass_, in_high_);
    return r;
}

// The pins of `mask` take what resolved() gives them.
__attribute__((always_inline)) inline void Pins::resolve(uint32_t mask) {
    uint32_t m = mask & kMask;
    if (m == 0) return;
    const Resolved r = resolved();
    // The chip driving against a device's strong drive: the pins below the
    // first such pin take their state, that pin and the ones above keep theirs.
    const uint32_t conflict = strong_against(r.oe & dev_ & m, r.out);
    if (conflict == 0 && stale_ == 0) {
        // Every pin outside `mask` has kept what it was resolved from (the
        // invariant): it comes out as it is, so the words are taken whole.
        out_from_peri_ = r.out_peri;
        oe_from_peri_ = r.oe_peri;
        out_to_pad_ = r.out;
        oe_to_pad_ = r.oe;
        levels_ = r.level;
        from_pad_ = r.in;
        to_peri_ = r.to_peri;
        return;
    }
    const uint32_t requested = m;
    if (conflict != 0) {
        m &= (1u << __builtin_ctz(conflict)) - 1u;
    }
    auto merge = [m](uint32_t& state, uint32_t v) { state = (state & ~m) | (v & m); };
    merge(out_from_peri_, r.out_peri);
    merge(oe_from_peri_, r.oe_peri);
    merge(out_to_pad_, r.out);
    merge(oe_to_pad_, r.oe);
    merge(levels_, r.level);
    merge(from_pad_, r.in);
    merge(to_peri_, r.to_peri);
    stale_ &= ~m;
    if (conflict != 0) {
        stale_ |= requested & ~m;
        conflict_at(static_cast<unsigned>(__builtin_ctz(conflict)), (r.out & conflict & (0u - conflict)) != 0);
    }
}

void Pins::conflict_at(unsigned gpio, bool high) {
    report_conflict("GPIO " + std::to_string(gpio) + ": the chip drives it " + (high ? "high" : "low") +
                    " while a device on the board drives it " + (high ? "low" : "high"));
}

void Pins::report_conflict(const std::string& what) {
    ++conflicts_;
    stale_ |= pending_;  // left unresolved: taken pin by pin until they are resolved again
    pending_ = 0;
    drive_pending_ = 0;
    end_update();
    throw DriveConflict("drive conflict: " + what);
}

// The invariant (pins.h), checked after every update of the reference mode.
void Pins::check_settled() const {
    const Resolved r = resolved();
    uint32_t wrong = (r.out_peri ^ out_from_peri_) | (r.oe_peri ^ oe_from_peri_) | (r.out ^ out_to_pad_) |
                     (r.oe ^ oe_to_pad_) | (r.level ^ levels_) | (r.in ^ from_pad_) | (r.to_peri ^ to_peri_);
    for (unsigned i = 0; i < kCount; ++i) {
        const uint64_t c = drive_counts_[i];
        const bool high = c != 0 && (__builtin_ctzll(c) & 16u) != 0;
        if (((dev_ >> i) & 1u) != (c != 0) || ((dev_high_ >> i) & 1u) != high) wrong |= 1u << i;
    }
    wrong = (wrong & kMask & ~stale_) | pending_;
    if (wrong != 0) {
        throw SimError("the pins are not what their resolve gives (GPIO " + std::to_string(__builtin_ctz(wrong)) +
                       ") after an update");
    }
}

// --- The update -------------------------------------------------------------

// Ends the update however it is left.
struct Pins::UpdateScope {
    explicit UpdateScope(Pins& p) : pins(p) { pins.begin_update(); }
    ~UpdateScope() { pins.end_update(); }
    Pins& pins;
};

__attribute__((noinline)) void Pins::update(uint32_t mask) {
    pending_ |= mask & kMask;
    drive_pending_ &= ~mask;
    if (updating()) {
        return;  // the outer update settles it
    }
    {
        UpdateScope scope(*this);
        settle(0);
    }
    if (!shortcuts_) check_settled();
}

// Resolves and notifies until nothing is pending (`rounds` done already).
// A round of one pin calls the listeners from the pin's own list; when only
// the devices' drives on that pin changed and the chip does not drive it,
// the pin takes its undriven level without the resolve. The reference mode
// (no listener index) takes every round the general way.
void Pins::settle(unsigned rounds) {
    while (pending_ != 0) {
        if (++rounds > kMaxSettleRounds) {
            throw SimError("the pins do not settle (devices keep changing each other's lines)");
        }
        const uint32_t m = pending_;
        const bool drive_only = drive_pending_ == m;
        pending_ = 0;
        drive_pending_ = 0;
        const uint32_t old_levels = levels_;
        const uint32_t old_oe = oe_to_pad_;
        if ((m & (m - 1)) == 0 && stale_ == 0 && listener_index_) {
            ++short_ways_;
            if (drive_only && (oe_to_pad_ & m) == 0) {
                if (((undriven_levels() ^ old_levels) & m) == 0) continue;
                follow_level(m);
            } else {
                resolve(m);
                if ((((levels_ ^ old_levels) | (oe_to_pad_ ^ old_oe)) & m) == 0) continue;
            }
            call_listeners_of(static_cast<unsigned>(__builtin_ctz(m)));
            continue;
        }
        resolve(m);
        const uint32_t changed = ((levels_ ^ old_levels) | (oe_to_pad_ ^ old_oe)) & m;
        if (changed != 0) notify(changed, 0);
    }
}

// Calls the listeners from listeners_[from] on of the pins `changed`.
void Pins::notify(uint32_t changed, std::size_t from) {
    if (!listener_index_) {
        for (std::size_t k = from; k < listeners_.size(); ++k) {
            const Listener l = listeners_[k];
            if ((changed & l.mask) == 0 || !wanted(l)) continue;
            for (uint32_t c = changed & l.mask; c != 0; c &= c - 1) {
                l.listener->pin_changed(static_cast<unsigned>(__builtin_ctz(c)));
            }
        }
        return;
    }
    // The listeners of the changed pins in the order they registered,
    // each for its pins in ascending order.
    auto listeners_of = [this](uint32_t pins) {
        uint64_t l = 0;
        for (uint32_t c = pins; c != 0; c &= c - 1) l |= pin_listeners_[static_cast<unsigned>(__builtin_ctz(c))];
        return l;
    };
    uint64_t todo = from >= 64 ? 0 : listeners_of(changed) & ~((uint64_t{1} << from) - 1);
    while (todo != 0) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(todo));
        todo &= todo - 1;
        const uint64_t version = listeners_version_;
        const Listener& l = listeners_[k];
        if (!wanted(l)) continue;
        PinListener* const listener = l.listener;  // the vector may grow in the calls
        for (uint32_t c = changed & l.mask; c != 0; c &= c - 1) {
            listener->pin_changed(static_cast<unsigned>(__builtin_ctz(c)));
        }
        if (listeners_version_ != version) {
            // A listener came or went meanwhile: the ones after this place, as they stand now.
            if (!listener_index_) {
                notify(changed, k + 1);
                return;
            }
            todo = listeners_of(changed) & ~((uint64_t{2} << k) - 1);
        }
    }
}

// notify(1u << gpio, 0), from the pin's own list.
inline void Pins::call_listeners_of(unsigned gpio) {
    const uint64_t version = listeners_version_;
    for (const PinEntry& e : by_pin_[gpio]) {
        if (e.watch != nullptr && !watch_wants(*e.watch)) continue;
        const std::size_t index = e.index;  // the list may be rebuilt in the call
        e.listener->pin_changed(gpio);
        if (listeners_version_ != version) {
            // A listener came or went meanwhile: the ones after this place, as they stand now.
            notify(1u << gpio, index + 1);
            break;
        }
    }
}

// --- The one-pin paths --------------------------------------------------------
// While no update is under way, the invariant holds: a change of one input of
// one pin moves only what follows from that input, and what the resolve would
// write elsewhere stays as it is. Each path takes the general update when an
// update is under way or the reference mode is on (quiet() is false then).

// A device's drive on the pin changed: the chip's side is as it was.
inline void Pins::drive_changed(unsigned gpio, uint64_t remove, uint64_t add) {
    drive_counts_[gpio] = drive_counts_[gpio] - remove + add;
    derive_drive(gpio);
    const uint32_t bit = 1u << gpio;
    if (!quiet()) {
        if (busy_ == kUpdating) {
            // Inside an update that is otherwise quiet: the outer update settles
            // it, as pending for its drives alone unless it is pending for more.
            if ((pending_ & ~drive_pending_ & bit) == 0) drive_pending_ |= bit;
            pending_ |= bit;
        } else {
            update(bit);
        }
        return;
    }
    ++short_ways_;
    if ((oe_to_pad_ & bit) != 0) {
        // The chip's driver decides the level; a strong drive against it is
        // the resolve's to report.
        if (strong_against_one(gpio, out_to_pad_ & bit)) update(bit);
        return;
    }
    if (((undriven_levels() ^ levels_) & bit) == 0) return;
    follow_level(bit);
    notify_one(gpio);
}

// The selected function's output on the pin changed, its enable did not.
inline void Pins::update_out_one(unsigned gpio, uint32_t bit) {
    if (!quiet()) {
        update(bit);
        return;
    }
    ++short_ways_;
    if ((bit & out_flips_ & in_flips_ & oe_to_pad_ & ~dev_) != 0) {
        // The chip drives it alone, and output, level and input flip through.
        out_from_peri_ ^= bit;
        out_to_pad_ ^= bit;
        levels_ ^= bit;
        from_pad_ ^= bit;
        to_peri_ ^= bit;
        notify_one(gpio);
        return;
    }
    const uint32_t out = pass_override(sel_out_, out_inv_, out_pass_, out_high_);
    // The chip drives the pin, and OUTOVER does not force it: the level follows.
    const bool follows = (oe_to_pad_ & (out ^ out_to_pad_) & bit) != 0;
    if (follows && strong_against_one(gpio, out & bit)) {
        update(bit);  // against a device's strong drive: the resolve reports it
        return;
    }
    out_from_peri_ = sel_out_;
    out_to_pad_ = out;
    if (!follows) return;  // an output nobody sees, or one OUTOVER forces
    follow_level(bit);
    notify_one(gpio);
}

// The level of the pin flipped: the input side follows.
inline void Pins::follow_level(uint32_t bit) {
    levels_ ^= bit;
    if ((in_flips_ & bit) != 0) {
        from_pad_ ^= bit;
        to_peri_ ^= bit;
    } else {
        from_pad_ = levels_ & ie_;
        to_peri_ = pass_override(from_pad_, in_inv_, in_pass_, in_high_);
    }
}

// The pin changed: its listeners, then what they set off. A pin with one
// call to make (only_) makes it without the walk over its list.
inline void Pins::notify_one(unsigned gpio) {
    const uint32_t bit = 1u << gpio;
    if ((one_call_ & bit) != 0) {
        const OnlyCall& c = only_[gpio];
        if (c.lead == nullptr || !watch_wants(*c.lead)) {
            if (c.listener != nullptr) call_only(gpio, c.listener, c.index);
        } else if (c.lone_watch) {
            call_only(gpio, c.lead_listener, c.lead_index);
        } else {
            changed_one(gpio);
        }
        return;
    }
    if ((listened_ & bit) != 0) changed_one(gpio);
}

// changed_one() when the pin's list comes down to one call.
__attribute__((noinline)) void Pins::call_only(unsigned gpio, PinListener* listener, std::size_t index) {
    const uint64_t version = listeners_version_;
    begin_update();
    try {
        listener->pin_changed(gpio);
        // A listener came or went meanwhile: the ones after this place, as they stand now.
        if (listeners_version_ != version) notify(1u << gpio, index + 1);
        if (pending_ != 0) settle(1);
    } catch (...) {
        end_update();
        throw;
    }
    busy_ &= ~kUpdating;
}

__attribute__((noinline)) void Pins::changed_one(unsigned gpio) {
    begin_update();
    try {
        call_listeners_of(gpio);
        if (pending_ != 0) settle(1);
    } catch (...) {
        end_update();
        throw;
    }
    busy_ &= ~kUpdating;  // settled: nothing pending, nothing stale (a conflict throws)
}

PinDriver::PinDriver(Pins& pins) : pins_(pins) { pins_.add_driver(this); }

PinDriver::~PinDriver() { pins_.remove_driver(this); }

void PinDriver::drive(unsigned gpio, bool level, Strength strength) {
    const uint8_t hold =
        static_cast<uint8_t>((strength == Strength::Strong ? kStrongLowHold : kWeakLowHold) + (level ? 1 : 0));
    const uint8_t before = hold_[gpio];
    if (before == hold) {
        return;
    }
    hold_[gpio] = hold;
    mask_ |= 1u << gpio;
    pins_.drive_changed(gpio, kHoldUnits[before], kHoldUnits[hold]);
}

void PinDriver::release(unsigned gpio) {
    const uint8_t before = hold_[gpio];
    if (before == kNoHold) {
        return;
    }
    hold_[gpio] = kNoHold;
    mask_ &= ~(1u << gpio);
    pins_.drive_changed(gpio, kHoldUnits[before], 0);
}

void PinDriver::release_all() {
    const uint32_t m = mask_;
    if (m == 0) {
        return;
    }
    pins_.drop_drives(*this, m);
    hold_.fill(kNoHold);
    mask_ = 0;
    pins_.update(m);
}

}  // namespace sim
