// The virtual RP2040: the bus, virtual time, the event queue, interrupts and
// the peripheral models the firmware uses.
//
// Time runs in clk_sys cycles of whatever clk_sys is at the moment; the
// absolute time is kept in picoseconds, with the fractional part of the cycle
// length carried in 32 further bits so that long runs do not drift. Every
// register access costs a few cycles, so polling loops make progress; a
// wait for event skips ahead to the next scheduled event.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"
#include "sim/core/errors.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/nvic.h"

namespace sim {

class Resets;
class Vreg;
class Xosc;
class PllSys;
class Clocks;
class Watchdog;
class Timer;
class Pins;
class IoBank0;
class PadsBank0;
class Sio;
class Pwm;
class Uart;
class Dma;
class BusCtrl;
class Pio;
class Spi;
class Adc;

struct ChipOptions {
    unsigned access_cycles = 4;      // one register load or store, with the code around it
    unsigned wfe_cycles = 2;         // a WFE that returns at once
    unsigned dsb_cycles = 3;
    unsigned irq_entry_cycles = 16;  // exception entry on the M0+ (stacking, vector fetch)
    unsigned irq_exit_cycles = 12;
    uint64_t rosc_hz = 6'500'000;    // ring oscillator at reset (nominal)
    uint64_t xosc_hz = 12'000'000;   // the board's crystal
    // Off: the reference mode, the plain model with none of its shortcuts
    // (the skipped polls, the pins' one-pin paths, PIO0's look ahead, lag and
    // foreseen pushes, the PWM's kept counts, the DMA's foreseen DREQ
    // pulses). Every shortcut must give the same accesses, values and
    // instants as this mode does.
    bool shortcuts = true;
};

class Chip : public DevicePort {
public:
    explicit Chip(const ChipOptions& options = {});
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // --- What the firmware's hw:: calls do -------------------------------
    // Interrupts are taken before an access (what came due during its cycles)
    // and after it (what the access itself raised or unmasked), as the
    // processor takes them at the instruction boundaries on both sides of the
    // load or store.
    // When the access's step reaches the deadline (an event, the run end, a
    // due interrupt, the digest) the whole access goes out of line, so that
    // the inline part keeps nothing but the chip across the block's call.
    uint32_t read(uint32_t addr) {
        if (advance_fp(access_fp_, options_.access_cycles)) {
            return read_at_deadline(addr);
        }
        const uint32_t v = dispatch_read(addr);
        if (watch_ & kWatchIrq) {
            return take_interrupts_after(v);
        }
        return v;
    }
    void write(uint32_t addr, uint32_t value) {
        if (advance_fp(access_fp_, options_.access_cycles)) {
            write_at_deadline(addr, value);
            return;
        }
        dispatch_write(addr, value);
        if (watch_ & kWatchIrq) {
            take_interrupts();
        }
    }
    // A polling loop: reads addr until (value & mask) == want, one access
    // each, and returns the last value read. Polls that cannot read anything
    // else (the block promises the value until an instant, and no event or
    // run end comes first) pass as time only, at the same instants.
    uint32_t wait_until(uint32_t addr, uint32_t mask, uint32_t want);
    // WFE: returns at once (clearing it) if the event flag is set; otherwise
    // lets time pass, event by event, until an interrupt has been taken.
    void wait_for_event();
    void data_sync_barrier();
    // n cycles of instructions that touch no register (hw::cpu_cycles);
    // interrupts come in between, as they would.
    void spend_cycles(uint64_t n);
    // A 32-bit address in the SRAM window (0x20000000..) that maps back to p.
    uint32_t bus_address(const volatile void* p);

    // The chip the host's hw:: functions forward to.
    static Chip* current() { return current_; }
    void make_current() { current_ = this; }

    // --- For models of bus masters (DMA): no time passes, no interrupts ---
    uint32_t bus_read(uint32_t addr);
    void bus_write(uint32_t addr, uint32_t value);
    // Host memory behind a bus address handed out by bus_address(); size
    // bytes from there must lie inside the variable's window.
    void* host_address(uint32_t bus_addr, std::size_t size);

    // --- Time ------------------------------------------------------------
    Picos now() const { return now_ps_; }
    uint64_t cycles() const { return cycles_; }         // clk_sys cycles since power-up
    uint64_t sys_hz() const { return sys_hz_; }
    // The instant clk_sys cycle number `cycle` (>= cycles()) is reached at the current frequency.
    Picos time_at_cycle(uint64_t cycle) const {
        if (cycle <= cycles_) {
            return now_ps_;
        }
        const unsigned __int128 f = now_frac_ + static_cast<unsigned __int128>(cycle - cycles_) * period_fp_;
        return now_ps_ + static_cast<Picos>(f >> 32);
    }
    // The processor runs code that touches no register until t: events fire
    // in order and interrupts are taken as they come due.
    void idle_until(Picos t);
    void idle_for(Picos dt) { idle_until(now_ps_ + dt); }
    // From t on, the next access or wait throws RunEnd.
    void set_run_end(Picos t) {
        run_end_ = t;
        events_.set_limit(watch_ != 0 ? 0 : t);
    }
    Picos run_end() const { return run_end_; }
    EventQueue& events() { return events_; }
    const ChipOptions& options() const { return options_; }

    // --- Interrupts --------------------------------------------------------
    void set_irq_handler(unsigned irq, std::function<void()> handler);
    void set_irq_line(unsigned irq, bool level) { nvic_.set_line(irq, level); }
    Nvic& nvic() { return nvic_; }
    bool event_flag() const { return event_flag_; }
    // A reset of the processor alone, as a debugger's reset request makes it:
    // NVIC and VTOR back to their reset state, no handler active, the event
    // flag clear; every peripheral (RESETS, clocks, PLL, pins) keeps its
    // state. Called between runs of the firmware, not from inside one.
    void reset_core();
    uint64_t core_resets() const { return core_resets_; }
    unsigned handler_depth() const { return handler_depth_; }

    // --- Access digest ----------------------------------------------------
    // A hash of every access the processor makes (address, value, instant,
    // read or write): two runs that agree saw the same registers at the same
    // times. `all` covers every access; `waits` leaves out the polls of a
    // wait_until that did not end it, so it stays the same whether those
    // polls are made or skipped.
    struct Digest {
        uint64_t all = 0xcbf29ce484222325ull;
        uint64_t waits = 0xcbf29ce484222325ull;
        uint64_t accesses = 0;
    };
    void enable_digest() {
        watch_ |= kWatchDigest;
        events_.set_limit(0);
    }
    const Digest& digest() const { return digest_; }
    // Polls are made one by one (for checking the skip against the plain loop).
    void set_wait_skipping(bool on) { skip_waits_ = on; }
    uint64_t skipped_polls() const { return skipped_polls_; }
    // How often each kind of shortcut was taken; every count stays 0 in the
    // reference mode. A new shortcut counts itself here and has its switch
    // in ChipOptions::shortcuts.
    struct ShortcutCount {
        const char* kind;
        uint64_t taken;
    };
    std::vector<ShortcutCount> shortcuts_taken() const;

    // --- Trace points ------------------------------------------------------
    // hw::trace_point() of the firmware: no time passes; every handler sees
    // the point (its number in hw::TracePoint), and the chip counts them.
    void add_trace_handler(std::function<void(unsigned point)> handler) {
        trace_handlers_.push_back(std::move(handler));
    }
    void trace(unsigned point);
    uint64_t trace_count(unsigned point) const { return point < trace_counts_.size() ? trace_counts_[point] : 0; }

    // --- Blocks ------------------------------------------------------------
    // Maps a block at its base address (APB 0x40.., AHB 0x50.., SIO, PPB).
    void attach(Block& block);
    // Creates a block owned by the chip and maps it.
    template <class T, class... Args>
    T& install(Args&&... args) {
        auto p = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& ref = *p;
        owned_.push_back(std::move(p));
        attach(ref);
        return ref;
    }
    const std::vector<Block*>& blocks() const { return blocks_; }

    // RESETS bits of the blocks that are out of reset (RESET_DONE).
    uint32_t ready_mask() const { return ready_mask_; }
    void set_ready_mask(uint32_t mask) {
        if (mask != ready_mask_) {
            change_ready_mask(mask);
        }
    }

    // Every change of a clock source, multiplexer or divider goes through
    // here: blocks see clocks_changing(), then the change, then clk_sys and
    // the other clocks are recomputed and blocks see clocks_changed().
    template <class F>
    void change_clocks(F&& mutate) {
        for (Block* b : blocks_) b->clocks_changing();
        mutate();
        recompute_clocks();
        for (Block* b : blocks_) b->clocks_changed();
    }

    // The access in progress (for error messages of the blocks).
    uint32_t access_address() const { return access_ & ~1u; }
    bool access_is_write() const { return access_ & 1u; }

    Resets& resets() { return *resets_; }
    Vreg& vreg() { return *vreg_; }
    Xosc& xosc() { return *xosc_; }
    PllSys& pll_sys() { return *pll_sys_; }
    Clocks& clocks() { return *clocks_; }
    Watchdog& watchdog() { return *watchdog_; }
    Timer& timer() { return *timer_; }
    Pins& pins() { return *pins_; }
    IoBank0& io_bank0() { return *io_bank0_; }
    PadsBank0& pads_bank0() { return *pads_bank0_; }
    Sio& sio() { return *sio_block_; }
    Pwm& pwm() { return *pwm_; }
    Uart& uart() { return *uart_; }
    Dma& dma() { return *dma_; }
    Pio& pio0() { return *pio0_; }
    Spi& spi1() { return *spi1_; }
    Adc& adc() { return *adc_; }
    Ppb& ppb() { return *ppb_block_; }

private:
    // The devices' view of the chip (sim/core/device_port.h, defined in chip_port.cpp).
    Picos port_now() const override;
    Picos port_acting_time() const override;
    ActingState port_begin_acting(Picos t) override;
    void port_end_acting(ActingState saved) override;
    Pins& port_pins() override;
    EventQueue& port_events() override;
    void port_attach_spi(SpiPeer* peer, unsigned sck, unsigned mosi, unsigned miso) override;
    void port_sync_spi() override;
    void port_attach_edge_source(unsigned gpio, EdgeSource* source) override;
    void port_set_analog_source(unsigned input, const AnalogSource* source) override;
    void port_set_serial_sink(std::function<void(uint8_t, Picos)> sink) override;
    void port_send_serial(const std::string& bytes) override;

    // While an interrupt is due or the digest is on the event queue's limit
    // is 0, so that the one deadline compare of a step also catches them; the
    // limit is the run end otherwise.
    static void nvic_due_changed(void* chip, bool due) {
        Chip& c = *static_cast<Chip*>(chip);
        c.watch_ = static_cast<uint8_t>((c.watch_ & ~kWatchIrq) | (due ? kWatchIrq : 0u));
        c.events_.set_limit(c.watch_ != 0 ? 0 : c.run_end_);
    }
    // The next event or the run end, whichever comes first.
    Picos next_stop() const { return std::min(events_.next_time(), run_end_); }
    // Advances time by n clk_sys cycles (n small); fires due events and ends the run.
    void advance_cycles(unsigned n) {
        if (advance_fp(uint64_t{n} * period_fp_, n)) {
            on_deadline();
        }
    }
    // The same with the n cycles' length in 2^-32 ps given; true when the
    // deadline (the next event, the run end, a due interrupt) is reached.
    bool advance_fp(uint64_t span_fp, unsigned n) {
        const uint64_t f = uint64_t{now_frac_} + span_fp;
        now_ps_ += f >> 32;
        now_frac_ = static_cast<uint32_t>(f);
        cycles_ += n;
        return now_ps_ >= events_.deadline();
    }
    // One processor step: n cycles, then any interrupt that has come due.
    void step(unsigned n) {
        if (advance_fp(uint64_t{n} * period_fp_, n)) {
            on_step_deadline();
        }
    }
    // The step of one register access.
    void step_access() {
        if (advance_fp(access_fp_, options_.access_cycles)) {
            on_step_deadline();
        }
    }
    void on_deadline();
    void on_step_deadline();  // on_deadline(), then the interrupts that are due
    uint32_t read_at_deadline(uint32_t addr);
    void write_at_deadline(uint32_t addr, uint32_t value);
    uint32_t take_interrupts_after(uint32_t value);  // returns value, so that the caller need not keep it
    void note_access(uint32_t addr, uint32_t value, bool write, bool in_waits);
    unsigned char* sram_word(uint32_t addr);
    // Skips the polls of a wait that would read a value promised until `stable`.
    void skip_polls(Picos stable);
    [[gnu::noinline]] void skip_polls_wide(Picos ahead);  // more than 2^30 ps, or a slow clk_sys
    // To the first clk_sys edge at or after t.
    void skip_to(Picos t) {
        if (t <= now_ps_) {
            return;
        }
        const Picos ahead = t - now_ps_;
        if (ahead >= (Picos{1} << 30) || !period_fp_small_) {
            skip_to_wide(ahead);
            return;
        }
        // The usual skip to the next event: the arithmetic in 64 bits.
        const uint64_t need = (ahead << 32) - now_frac_;
        const uint64_t n = (need + period_fp_ - 1) / period_fp_;
        const uint64_t f = now_frac_ + n * period_fp_;
        now_ps_ += f >> 32;
        now_frac_ = static_cast<uint32_t>(f);
        cycles_ += n;
    }
    [[gnu::noinline]] void skip_to_wide(Picos ahead);
    void take_interrupts();
    void recompute_clocks();
    // One 4 KiB page of the register space: the block behind it, the offset
    // of the page's first byte inside the block (alias bits removed), and the
    // alias its address bits select. `fast` is the block when a plain access
    // may go straight to it (no alias, the block out of reset), else nullptr.
    struct Page {
        Block* fast = nullptr;
        uint32_t offset_base = 0;
        uint32_t reset_bit = 0;
        Block* block = nullptr;
        Alias alias = Alias::Normal;
    };
    static constexpr unsigned kPagesPerRegion = 0x500;  // AHB: 5 slots of 1 MiB
    // The fast pages, hashed by address: a slot holds the page address it
    // stands for, so that one compare of the address (its alignment bits
    // included) tells whether the inline path may take it, and what to add
    // to the address for the offset in the block. The hash keeps the first
    // page of every block (APB, AHB, SIO) and the NVIC's apart. The blocks
    // stand in an array of their own, so that both index by the slot number
    // alone.
    struct FastSlot {
        uint32_t tag = kNoPage;  // page address; kNoPage matches no address
        uint32_t delta = 0;      // offset in the block minus the address
    };
    static constexpr uint32_t kNoPage = 0xffffffffu;
    static constexpr unsigned kFastSlots = 1024;
    // Multiplicative: the top 10 bits of page number x an odd constant (one
    // picked so that the pages above land on slots of their own; chip.cpp checks it).
    static constexpr unsigned fast_slot(uint32_t addr) { return ((addr >> 12) * 0xf4bea973u) >> 22; }
    static_assert(kFastSlots == 1u << 10);
    static constexpr bool fast_slots_apart();
    // A plain access to a mapped, aligned register of a running block: the
    // slot decides (true, the block and offset set); everything else
    // (errors, atomic aliases, blocks in reset) returns false and takes decode().
    bool fast_block(uint32_t addr, bool write, Block*& block, uint32_t& offset) {
        access_ = addr | (write ? 1u : 0u);  // aligned when the slot matches
        const unsigned i = fast_slot(addr);
        const FastSlot f = fast_[i];
        if ((addr & 0xfffff003u) != f.tag) {
            return false;
        }
        offset = addr + f.delta;
        block = fast_blocks_[i];
        return true;
    }
    uint32_t dispatch_read(uint32_t addr) {
        Block* b;
        uint32_t offset;
        if (fast_block(addr, false, b, offset)) {
            return b->read(offset);
        }
        return slow_read(addr);
    }
    void dispatch_write(uint32_t addr, uint32_t value) {
        Block* b;
        uint32_t offset;
        if (fast_block(addr, true, b, offset)) {
            b->write(offset, value);
            return;
        }
        slow_write(addr, value);
    }
    Block* decode(uint32_t addr, bool write, uint32_t& offset, Alias& alias);
    uint32_t slow_read(uint32_t addr);
    void slow_write(uint32_t addr, uint32_t value);
    void map_pages(Block& block);
    void change_ready_mask(uint32_t mask);
    // Enters the fast path of every page of the block from its alias and reset state.
    void refresh_fast(const Block& block);
    // Fills the slots from the pages' fast blocks, the lower address first.
    void fill_fast_slots();

    ChipOptions options_;
    EventQueue events_;
    Nvic nvic_;

    Picos now_ps_ = 0;
    uint32_t now_frac_ = 0;   // 2^-32 ps
    uint64_t cycles_ = 0;
    uint64_t sys_hz_ = 0;
    uint64_t period_fp_ = 0;  // clk_sys period in 2^-32 ps
    uint64_t access_fp_ = 0;  // options_.access_cycles periods in 2^-32 ps
    // Below 2^62: the skips' arithmetic fits 64 bits (for a skip of less than 2^30 ps).
    bool period_fp_small_ = false;
    bool access_fp_small_ = false;
    Picos run_end_ = kNever;

    uint32_t access_ = 0;  // address of the access in progress, bit 0 set for a write
    bool event_flag_ = false;
    // A due interrupt (what an access has to look at after the block's part), the digest.
    static constexpr uint8_t kWatchIrq = 1;
    static constexpr uint8_t kWatchDigest = 2;
    uint8_t watch_ = 0;
    bool skip_waits_ = true;
    uint64_t skipped_polls_ = 0;
    Digest digest_;
    unsigned handler_depth_ = 0;
    uint64_t core_resets_ = 0;
    uint32_t ready_mask_ = 0;
    std::array<std::function<void()>, Nvic::kIrqCount> handlers_;
    std::array<void (*)(), Nvic::kIrqCount> plain_handlers_{};  // the handler when it is a plain function
    std::vector<std::function<void(unsigned)>> trace_handlers_;
    std::vector<uint64_t> trace_counts_;

    // Region of the top address nibble in pages_: APB, AHB, SIO, PPB.
    static constexpr int kRegionOf[16] = {-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, 2, 3, -1};
    std::vector<Page> pages_ = std::vector<Page>(4 * kPagesPerRegion);
    std::array<FastSlot, kFastSlots> fast_{};
    std::array<Block*, kFastSlots> fast_blocks_{};
    std::array<Block*, 28> apb_{};  // 0x40000000 + 16 KiB * i
    std::array<Block*, 5> ahb_{};   // 0x50000000 + 1 MiB * i
    Block* sio_ = nullptr;
    Block* ppb_ = nullptr;
    std::vector<Block*> blocks_;
    std::vector<std::unique_ptr<Block>> owned_;

    std::vector<uintptr_t> sram_windows_;  // host base address of each 4 KiB bus window

    std::unique_ptr<Pins> pins_;
    Resets* resets_ = nullptr;
    Vreg* vreg_ = nullptr;
    Xosc* xosc_ = nullptr;
    PllSys* pll_sys_ = nullptr;
    Clocks* clocks_ = nullptr;
    Watchdog* watchdog_ = nullptr;
    Timer* timer_ = nullptr;
    IoBank0* io_bank0_ = nullptr;
    PadsBank0* pads_bank0_ = nullptr;
    Sio* sio_block_ = nullptr;
    Pwm* pwm_ = nullptr;
    Uart* uart_ = nullptr;
    Dma* dma_ = nullptr;
    Pio* pio0_ = nullptr;
    Spi* spi1_ = nullptr;
    Adc* adc_ = nullptr;
    Ppb* ppb_block_ = nullptr;

    static Chip* current_;
};

}  // namespace sim
