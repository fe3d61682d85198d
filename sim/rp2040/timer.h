// WATCHDOG (its tick generator only) and TIMER, the 64-bit microsecond
// counter with four alarms.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/core/event_queue.h"

namespace sim {

class Watchdog : public Block {
public:
    explicit Watchdog(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;

    // One tick every tick_cycles() clk_ref cycles while enabled.
    uint32_t tick_cycles() const { return tick_ & 0x1ff; }
    bool tick_enabled() const { return (tick_ >> 9) & 1u; }

private:
    uint32_t tick_ = 0x200;  // ENABLE, CYCLES 0: no ticks until CYCLES is set
};

class Timer : public Block {
public:
    explicit Timer(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;  // TIMELR without the latch
    void reset() override;
    void released() override;
    void clocks_changing() override;
    void clocks_changed() override;

    uint64_t count() const { return count_at(chip_now()); }  // the 64-bit time now
    bool counting() const { return rate_ok_; }
    uint32_t intr() const { return intr_; }
    uint32_t ints() const { return (intr_ & inte_) | intf_; }
    uint32_t armed() const { return armed_; }

private:
    Picos chip_now() const;
    uint64_t count_at(Picos t) const;
    Picos time_of_count(uint64_t c) const;  // first instant with count_at() >= c
    void rebase();
    void invalidate() { cache_from_ = kNever; cache_to_ = 0; }
    void load_rate();
    void schedule_alarm(unsigned i);
    void reschedule_alarms();
    void update_irq();

    bool in_reset_ = true;
    bool rate_ok_ = false;
    uint64_t ref_hz_ = 0;
    uint32_t tick_cycles_ = 0;
    uint64_t base_count_ = 0;
    Picos base_t_ = 0;
    // The count between two ticks, so that polling within one microsecond
    // needs no division: valid for cache_from_ <= t < cache_to_.
    mutable uint64_t cache_count_ = 0;
    mutable Picos cache_from_ = kNever;
    mutable Picos cache_to_ = 0;

    uint32_t timelw_ = 0;
    uint32_t latched_high_ = 0;
    std::array<uint32_t, 4> alarm_{};
    uint32_t armed_ = 0;
    uint32_t intr_ = 0;
    uint32_t inte_ = 0;
    uint32_t intf_ = 0;
    uint32_t dbgpause_ = 6;  // DBG0, DBG1: paused while a debugger halts a core
    uint32_t pause_ = 0;
    std::array<std::unique_ptr<Event>, 4> alarm_events_;
};

}  // namespace sim
