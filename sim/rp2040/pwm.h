// PWM: eight slices with their counters, fractional dividers, double-buffered
// TOP and CC, the B-input modes and the shared wrap interrupt (IRQ 4).
//
// A slice's counter is brought up to date lazily (sync) from what has passed
// since the last look; an event is scheduled only for the next wrap of a
// slice whose interrupt is enabled, so a polled slice costs nothing between
// polls. The divider is fed with pulses: one per clk_sys cycle in the
// free-running mode, one per clk_sys cycle while the B input is high in the
// level mode, one per rising (falling) edge of the B input in the edge modes.
//
// The B input of slice s is GPIO 2s+1 or 2s+17, whichever has the PWM
// function (FUNCSEL 4), through the pad's input enable, IO_BANK0 INOVER and
// CSR B_INV. A pin driven by a device through its level is followed by pin
// changes, which the block listens to only for the B pins of the slices that
// count their B input (listening starts and stops with such counting). A pin fed by a fast waveform (attach_edge_source, sim/core/edge_source.h)
// is counted from the waveform: the edges up to an instant are asked for, not
// delivered one by one, so a 50 MHz input costs nothing between looks. The
// input passes a two-cycle synchroniser: an edge is counted two clk_sys
// cycles after it arrives. The time of a look is the acting cycle
// (model_time.h), so a DMA transfer reads the counter of its own cycle.
//
// A free-running slice knows the cycle of its next wrap; a look that only
// needs the wrap flag (INTR, INTS, the wrap event) counts nothing before
// it, and the counter is brought up to the look when it is read or written.
// An edge-mode slice whose CSR and input path stay keeps its count: a look
// asks the waveform for its edges and feeds them (count_kept). The
// reference mode (set_shortcuts(false)) keeps neither: every look counts
// the slice up to the look, and every count works out the input path.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/core/block.h"
#include "sim/core/edge_source.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/pins.h"

namespace sim {

class Pwm : public Block, private PinListener, private EdgeSource::Listener {
public:
    static constexpr unsigned kSlices = 8;
    static constexpr unsigned kIrq = 4;  // PWM_IRQ_WRAP
    static constexpr unsigned kInputSyncCycles = 2;

    struct Slice {
        uint32_t csr = 0;
        uint32_t div = 0x10;
        uint32_t div16 = 16;        // DIV in 1/16 (INT 0 counts as 256), as the divider uses it
        uint32_t ctr = 0;
        uint32_t cc = 0, cc_buffer = 0;          // in effect / as written
        uint32_t top = 0xffff, top_buffer = 0xffff;
        uint64_t synced_cycle = 0;  // clk_sys cycle the counter is brought up to
        uint32_t phase16 = 0;       // divider phase in 1/16 of a pulse
        uint64_t wraps = 0;         // wraps since reset
    };

    explicit Pwm(Chip& chip);
    ~Pwm() override;
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;
    // INTR and INTS: a bit in mask changes only at its slice's next wrap.
    Picos stable_until(uint32_t offset, uint32_t mask) override;
    void reset() override;
    void clocks_changed() override;

    // Slice state as stored (TOP, CC and DIV as in effect and as written), as
    // of synced_cycle: sync(s) first for the counter of now.
    const Slice& slice(unsigned s) const { return slices_[s]; }
    bool enabled(unsigned s) const { return slices_[s].csr & 1u; }
    unsigned divmode(unsigned s) const { return (slices_[s].csr >> 4) & 3u; }
    // Brings slice s up to the acting cycle.
    void sync(unsigned s);
    // Feeds n pulses into slice s's fractional divider; the counter advances
    // once per DIV pulses and wraps at TOP (setting INTR, latching TOP and CC).
    void feed(unsigned s, uint64_t pulses);
    uint32_t intr() const { return intr_; }
    uint32_t ints() const { return (intr_ & inte_) | intf_; }

    // GPIO `gpio` carries the waveform `source` (nullptr: no longer).
    void attach_edge_source(unsigned gpio, EdgeSource* source);

    // Off (the reference mode): every look counts its slice up to the look,
    // and every count works out the input path afresh.
    void set_shortcuts(bool on);
    uint64_t shortcuts_taken() const { return kept_; }

private:
    // How slice s sees its B input right now.
    struct BInput {
        int gpio = -1;                   // the B pin with the PWM function, -1: none
        const EdgeSource* source = nullptr;
        bool constant = true;            // IE off or INOVER forcing a level: no edges
        bool constant_level = false;
        bool inverted = false;           // INOVER invert xor B_INV
    };
    struct InputState {
        const EdgeSource* source = nullptr;  // the waveform counted at the last sync
        bool falling = false;
        bool counts = false;                  // the last sync counted edges of `source`
        uint64_t synced_edges = 0;            // its edge count at the last sync
        bool level = false;                   // effective B level of a pin-fed input
    };

    // Counter steps from ctr to the next wrap (through TOP), and the divider
    // pulses that make them: phase16 + 16 p >= steps * div16.
    static uint64_t steps_to_wrap(const Slice& sl) { return ((sl.top - sl.ctr) & 0xffffu) + 1; }
    static uint64_t pulses_to_wrap(const Slice& sl) {
        return (steps_to_wrap(sl) * sl.div16 - sl.phase16 + 15) / 16;  // phase16 < div16
    }
    // The paths of read() (apart, see read()) and write().
    [[gnu::noinline]] uint32_t read_ints();
    [[gnu::noinline]] uint32_t read_ctr(unsigned s);
    [[gnu::noinline]] uint32_t read_other(uint32_t offset);
    void write_slice(unsigned s, uint32_t reg, uint32_t value);
    void write_intr(uint32_t value);
    void write_other(uint32_t offset, uint32_t value);
    void advance(unsigned s, uint64_t ticks);
    [[gnu::noinline, gnu::cold]] void feed_wide(unsigned s, uint64_t pulses);  // beyond 2^59 pulses
    // Brings slice s to the acting cycle as far as its wrap flag and the
    // latching of TOP and CC go: a free-running slice before its next wrap
    // only notes the look. flags_only: the wraps of a slice whose flag is up
    // and whose buffers are in effect may wait too.
    void look(unsigned s, bool flags_only = false);
    void look_at(unsigned s, uint64_t now, bool flags_only);
    void look_all(uint32_t mask, uint32_t full);  // look(s, !(full & 1u << s)) for each slice of mask
    void look_past_wrap(unsigned s, bool flags_only);
    // Counts slice s up to cycle c (>= what it was looked at): a free-running
    // slice here, the others in count_input_to.
    void count_to(unsigned s, uint64_t c);
    void count_input_to(unsigned s, uint64_t c);
    // The kept count of an edge-mode slice whose CSR and path stay: false
    // when count_input_to() has to count.
    bool count_kept(unsigned s, uint64_t c);
    // Recomputes wrap_cycle_[s] from the slice's state.
    void refresh_wrap(unsigned s);
    // The cycle of the next wrap of a free-running slice: kept in
    // wrap_cycle_, worked out in the reference mode.
    uint64_t free_wrap_cycle(unsigned s) const {
        return wrap_cycle_[s] != 0 ? wrap_cycle_[s] : slices_[s].synced_cycle + pulses_to_wrap(slices_[s]);
    }
    void sync_all();
    void reschedule(unsigned s);
    struct NextWrap {
        uint64_t cycle;  // kNoCycle: not at a known cycle
        Instant edge;    // the waveform's edge that makes it (never: none)
        bool unknown;    // with a pin change
    };
    NextWrap next_wrap(unsigned s) const;
    void reschedule_all();
    void update_irq();
    void write_csr(unsigned s, uint32_t value);
    void update_counting(unsigned s);
    void listen_to_inputs();  // the pin changes of the B pins of input_counting_
    BInput b_input(unsigned s) const;
    // b_input(s), kept from the last time the registers it comes from (both
    // B pins' IO_BANK0 CTRL and pad) read the same; the block's own part
    // (CSR B_INV, the waveforms) drops the kept one when it changes.
    const BInput& input_path(unsigned s);
    void forget_paths() {
        for (PathKey& k : path_keys_) k.valid = false;
        edge_counting_ = 0;
    }
    // The kept path of slice s still holds (what input_path() checks first).
    bool path_holds(unsigned s) const;
    bool b_level(const BInput& in) const;  // effective level of a pin-fed input
    // The instant whose edges the counter has seen at clk_sys cycle c.
    Picos input_time(uint64_t c) const;
    // Brings the edge-count anchor of slice s to cycle c without counting.
    void reanchor(unsigned s, uint64_t c);
    void pin_changed(unsigned gpio) override;
    void waveform_changed(Picos from) override;

    std::array<Slice, kSlices> slices_{};
    // The latest cycle each slice was looked at; a look for an earlier
    // instant sees this one's state.
    std::array<uint64_t, kSlices> looked_{};
    // A free-running slice: the cycle of its next wrap from synced_cycle on.
    // A stopped one: never. Other modes: 0 (every look counts).
    std::array<uint64_t, kSlices> wrap_cycle_{};
    uint32_t wrap_pending_ = 0;  // slices whose wrap event may be queued
    mutable uint64_t sync_hz_ = 0;  // clk_sys of sync_ps_
    mutable Picos sync_ps_ = 0;     // the synchroniser's delay at sync_hz_
    std::array<InputState, kSlices> inputs_{};
    struct PathKey {
        bool valid = false;
        uint32_t ctrl1 = 0, pad1 = 0, ctrl2 = 0, pad2 = 0;
    };
    std::array<PathKey, kSlices> path_keys_{};
    std::array<BInput, kSlices> paths_{};
    // Slices whose last count found an edge mode counting a waveform on the
    // kept path, with the InputState of that count: while the CSR, the
    // waveforms and the path stay, a count asks the waveform and feeds, and
    // nothing more. A CSR write, reset() and forget_paths() drop the bit.
    uint32_t edge_counting_ = 0;
    std::array<EdgeSource*, Pins::kCount> sources_{};
    uint32_t intr_ = 0;
    uint32_t inte_ = 0;
    uint32_t intf_ = 0;
    uint32_t counting_ = 0;      // slices enabled in the free-running mode
    uint32_t input_counting_ = 0;  // slices enabled in a B-input mode
    uint32_t listened_ = 0;        // the pins whose changes this block is called for
    bool shortcuts_ = true;
    uint64_t kept_ = 0;  // counts left for later or taken the kept way
    std::array<std::unique_ptr<Event>, kSlices> wrap_events_;
};

}  // namespace sim
