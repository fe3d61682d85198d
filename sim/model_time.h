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

#include "sim/chip.h"
#include "sim/clock_units.h"

namespace sim {

// The first clk_sys cycle edge at or after t, at the current clk_sys
// frequency (t may lie before the chip's now).
uint64_t cycle_at_or_after(const Chip& chip, Picos t);
// The instant of clk_sys cycle edge c (c may lie before the chip's cycle count).
Picos time_of_cycle(const Chip& chip, uint64_t c);

class ActingAt {
public:
    ActingAt(const Chip& chip, uint64_t cycle);
    // The cycle is the first one at or after t.
    static ActingAt at_time(const Chip& chip, Picos t);
    ~ActingAt();
    ActingAt(const ActingAt&) = delete;
    ActingAt& operator=(const ActingAt&) = delete;

private:
    bool had_previous_;
    uint64_t previous_;
};

// The cycle the current action belongs to.
uint64_t acting_cycle(const Chip& chip);
// Its instant.
Picos acting_time(const Chip& chip);

}  // namespace sim
