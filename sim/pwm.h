// PWM: eight slices with their counters, fractional dividers, double-buffered
// TOP and CC, and the shared wrap interrupt (IRQ 4).
//
// A slice's counter is brought up to date lazily (sync) from the clk_sys
// cycles that have passed; an event is scheduled only for the next wrap of a
// slice whose interrupt is enabled, so a polled slice costs nothing between
// polls. The divider is fed with pulses: one per clk_sys cycle in the
// free-running mode. The B-input modes (level gate, rising, falling edges)
// feed it from the pin instead; they are an add-on that watches the pins and
// calls feed(), and declares itself with set_input_modes_supported().
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/block.h"
#include "sim/event_queue.h"

namespace sim {

class Pwm : public Block {
public:
    static constexpr unsigned kSlices = 8;
    static constexpr unsigned kIrq = 4;  // PWM_IRQ_WRAP

    struct Slice {
        uint32_t csr = 0;
        uint32_t div = 0x10;
        uint32_t ctr = 0;
        uint32_t cc = 0, cc_buffer = 0;          // in effect / as written
        uint32_t top = 0xffff, top_buffer = 0xffff;
        uint64_t synced_cycle = 0;  // clk_sys cycle the counter is brought up to
        uint32_t phase16 = 0;       // divider phase in 1/16 of a pulse
        uint64_t wraps = 0;         // wraps since reset
    };

    explicit Pwm(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;
    void reset() override;
    void clocks_changed() override;

    const Slice& slice(unsigned s) const { return slices_[s]; }
    bool enabled(unsigned s) const { return slices_[s].csr & 1u; }
    unsigned divmode(unsigned s) const { return (slices_[s].csr >> 4) & 3u; }
    // Brings slice s up to the current clk_sys cycle.
    void sync(unsigned s);
    // Feeds n pulses into slice s's fractional divider; the counter advances
    // once per DIV pulses and wraps at TOP (setting INTR, latching TOP and CC).
    void feed(unsigned s, uint64_t pulses);
    uint32_t intr() const { return intr_; }
    uint32_t ints() const { return (intr_ & inte_) | intf_; }
    void set_input_modes_supported(bool supported) { input_modes_ = supported; }

private:
    uint32_t div16(const Slice& sl) const;  // divisor in 1/16 (INT 0 counts as 256)
    void advance(unsigned s, uint64_t ticks);
    void sync_all();
    void reschedule(unsigned s);
    void reschedule_all();
    void update_irq();
    void write_csr(unsigned s, uint32_t value);

    std::array<Slice, kSlices> slices_{};
    uint32_t intr_ = 0;
    uint32_t inte_ = 0;
    uint32_t intf_ = 0;
    bool input_modes_ = false;
    uint32_t counting_ = 0;  // slices enabled in the free-running mode
    std::array<std::unique_ptr<Event>, kSlices> wrap_events_;
};

}  // namespace sim
