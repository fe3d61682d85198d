// The instant a model's action belongs to.
//
// Events fire at the first register access or wait after their time, so the
// chip's clock may be a few cycles past the instant an event stands for. A
// model that acts for an earlier instant (a device changing a pin at an input
// edge, the DMA reading a register at the cycle of its transfer) opens an
// ActingAt scope; lazily computed blocks (counters, state machines) ask
// acting_cycle() instead of the chip's clock, so the value they produce is
// the one of that instant. Without a scope the instant is the chip's now.
//
// Only one chip runs at a time in a thread (Chip::current), so the scope is
// thread-wide.
#pragma once
#include <cstdint>

#include "sim/core/clock_units.h"
#include "sim/rp2040/chip.h"

namespace sim {

// The state of the innermost ActingAt scope of the thread.
namespace acting_detail {
inline thread_local bool active = false;
inline thread_local uint64_t cycle = 0;
}  // namespace acting_detail

// The first clk_sys cycle edge at or after t, at the current clk_sys
// frequency (t may lie before the chip's now).
uint64_t cycle_at_or_after(const Chip& chip, Picos t);
// The instant of clk_sys cycle edge c (c may lie before the chip's cycle count).
inline Picos time_of_cycle(const Chip& chip, uint64_t c) {
    if (c >= chip.cycles()) {
        return chip.time_at_cycle(c);
    }
    const uint64_t n = chip.cycles() - c;
    const Picos back = n < 1000000 ? n * kPsPerS / chip.sys_hz() : periods_to_ps(n, chip.sys_hz());
    return back >= chip.now() ? 0 : chip.now() - back;
}

class ActingAt {
public:
    ActingAt(const Chip&, uint64_t cycle) : had_previous_(acting_detail::active), previous_(acting_detail::cycle) {
        acting_detail::active = true;
        acting_detail::cycle = cycle;
    }
    // The cycle is the first one at or after t.
    static ActingAt at_time(const Chip& chip, Picos t) { return ActingAt(chip, cycle_at_or_after(chip, t)); }
    ~ActingAt() {
        acting_detail::active = had_previous_;
        acting_detail::cycle = previous_;
    }
    ActingAt(const ActingAt&) = delete;
    ActingAt& operator=(const ActingAt&) = delete;

private:
    bool had_previous_;
    uint64_t previous_;
};

// The cycle the current action belongs to.
inline uint64_t acting_cycle(const Chip& chip) { return acting_detail::active ? acting_detail::cycle : chip.cycles(); }
// Its instant.
inline Picos acting_time(const Chip& chip) {
    return acting_detail::active ? time_of_cycle(chip, acting_detail::cycle) : chip.now();
}

}  // namespace sim
