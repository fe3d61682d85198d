#include "sim/rp2040/chip.h"

#include <algorithm>

#include "hw/regs/base.h"
#include "sim/rp2040/adc.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/dma.h"
#include "sim/rp2040/gpio.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/pio.h"
#include "sim/rp2040/pwm.h"
#include "sim/rp2040/resets.h"
#include "sim/rp2040/spi.h"
#include "sim/rp2040/timer.h"
#include "sim/rp2040/uart.h"

namespace sim {

Chip* Chip::current_ = nullptr;

namespace {
constexpr uint64_t kMaxSkippedPolls = uint64_t{1} << 24;  // keeps the products in range
constexpr uint32_t kApbBase = 0x40000000;
constexpr uint32_t kAhbBase = 0x50000000;
constexpr uint32_t kSioSize = 0x1000;
constexpr uint32_t kPpbSize = 0x10000;
constexpr uint32_t kSramWindow = 0x1000;  // bytes of bus address space per mapped variable
constexpr std::size_t kSramWindows = (hw::SRAM_END - hw::SRAM_BASE) / kSramWindow;
// The bytes of register space a block's base maps: 16 KiB (four alias pages)
// on APB and AHB, 4 KiB of SIO, 64 KiB of PPB.
uint32_t page_span(uint32_t base) { return base == hw::SIO_BASE ? kSioSize : base == hw::PPB_BASE ? kPpbSize : 0x4000; }
}  // namespace

// The first page of every APB and AHB slot, SIO's page and the PPB's pages
// take slots of their own, so that no block pushes another one's accesses
// off the inline path.
constexpr bool Chip::fast_slots_apart() {
    uint32_t pages[28 + 5 + 1 + 16] = {};
    unsigned n = 0;
    for (uint32_t i = 0; i < 28; ++i) pages[n++] = kApbBase + 0x4000 * i;
    for (uint32_t i = 0; i < 5; ++i) pages[n++] = kAhbBase + 0x100000 * i;
    pages[n++] = hw::SIO_BASE;
    for (uint32_t i = 0; i < 16; ++i) pages[n++] = hw::PPB_BASE + 0x1000 * i;
    for (unsigned a = 0; a < n; ++a) {
        for (unsigned b = a + 1; b < n; ++b) {
            if (fast_slot(pages[a]) == fast_slot(pages[b])) return false;
        }
    }
    return true;
}

// The reference mode (ChipOptions::shortcuts off) reaches every block with
// shortcuts before it acts: the pins, PWM and DMA take it from the options,
// PIO0 at once after its creation.
Chip::Chip(const ChipOptions& options) : options_(options), skip_waits_(options.shortcuts) {
    nvic_.on_due_change(&Chip::nvic_due_changed, this);
    pins_ = std::make_unique<Pins>(options.shortcuts);
    resets_ = &install<Resets>();
    vreg_ = &install<Vreg>();
    xosc_ = &install<Xosc>();
    pll_sys_ = &install<PllSys>();
    clocks_ = &install<Clocks>();
    watchdog_ = &install<Watchdog>();
    timer_ = &install<Timer>();
    io_bank0_ = &install<IoBank0>();
    pads_bank0_ = &install<PadsBank0>();
    sio_block_ = &install<Sio>();
    pwm_ = &install<Pwm>();
    uart_ = &install<Uart>();
    dma_ = &install<Dma>();
    install<BusCtrl>();
    pio0_ = &install<Pio>();
    pio0_->set_shortcuts(options.shortcuts);
    pio0_->connect_dma(dma_);
    for (unsigned n = 0; n < 4; ++n) {
        dma_->connect_dreq(treq::kPio0Tx0 + n, pio0_);
        dma_->connect_dreq(treq::kPio0Rx0 + n, pio0_);
    }
    uart_->connect_dma(dma_);
    dma_->connect_dreq(treq::kUart1Rx, uart_);
    spi1_ = &install<Spi>();
    adc_ = &install<Adc>();
    ppb_block_ = &install<Ppb>();
    // Power-up: clk_ref and clk_sys run from the ring oscillator.
    change_clocks([] {});
}

Chip::~Chip() {
    if (current_ == this) {
        current_ = nullptr;
    }
}

void Chip::attach(Block& block) {
    const uint32_t base = block.base();
    Block** slot = nullptr;
    if ((base >> 28) == 0x4 && ((base - kApbBase) >> 14) < apb_.size()) {
        slot = &apb_[(base - kApbBase) >> 14];
    } else if ((base >> 28) == 0x5 && ((base - kAhbBase) >> 20) < ahb_.size()) {
        slot = &ahb_[(base - kAhbBase) >> 20];
    } else if (base == hw::SIO_BASE) {
        slot = &sio_;
    } else if (base == hw::PPB_BASE) {
        slot = &ppb_;
    }
    if (slot == nullptr) {
        throw SimError(std::string("no bus slot for block ") + block.name() + " at " + hex32(base));
    }
    if (*slot != nullptr) {
        throw SimError(std::string("block ") + block.name() + " maps onto " + (*slot)->name());
    }
    *slot = &block;
    blocks_.push_back(&block);
    map_pages(block);
}

// The pages decode() resolves to this block, each with the offset and alias
// it gives: 16 KiB (four alias pages) on APB and AHB, 4 KiB of SIO, 64 KiB of PPB.
void Chip::map_pages(Block& block) {
    const uint32_t base = block.base();
    const uint32_t span = page_span(base);
    for (uint32_t a = base; a - base < span; a += 0x1000) {
        uint32_t offset = 0;
        Alias alias = Alias::Normal;
        const uint32_t ready = ready_mask_;
        ready_mask_ = ~0u;  // decode() checks the reset state, which refresh_fast() follows
        Block* b = decode(a, false, offset, alias);
        ready_mask_ = ready;
        const int r = kRegionOf[a >> 28];
        const uint32_t i = (a >> 12) & 0xffffu;
        if (b != &block || r < 0 || i >= kPagesPerRegion) {
            throw SimError(std::string("block ") + block.name() + " has no page at " + hex32(a));
        }
        pages_[static_cast<unsigned>(r) * kPagesPerRegion + i] = Page{nullptr, offset, b->reset_bit(), b, alias};
    }
    refresh_fast(block);
    fill_fast_slots();
}

void Chip::refresh_fast(const Block& block) {
    const uint32_t base = block.base();
    const uint32_t span = page_span(base);
    const bool running = (block.reset_bit() & ~ready_mask_) == 0;
    for (uint32_t a = base; a - base < span; a += 0x1000) {
        Page& p = pages_[static_cast<unsigned>(kRegionOf[a >> 28]) * kPagesPerRegion + ((a >> 12) & 0xffffu)];
        p.fast = running && p.alias == Alias::Normal ? p.block : nullptr;
    }
}

void Chip::fill_fast_slots() {
    static_assert(fast_slots_apart());
    fast_.fill(FastSlot{});
    fast_blocks_.fill(nullptr);
    constexpr uint32_t kRegionBase[4] = {kApbBase, kAhbBase, hw::SIO_BASE, hw::PPB_BASE};
    for (unsigned r = 0; r < 4; ++r) {
        for (uint32_t i = 0; i < kPagesPerRegion; ++i) {
            const Page& p = pages_[r * kPagesPerRegion + i];
            if (p.fast == nullptr) {
                continue;
            }
            const uint32_t addr = (kRegionBase[r] & 0xf0000000u) | (i << 12);
            const unsigned k = fast_slot(addr);
            if (fast_[k].tag == kNoPage) {
                fast_[k] = FastSlot{addr, p.offset_base - addr};
                fast_blocks_[k] = p.fast;
            }
        }
    }
}

// Blocks entering or leaving reset change which of their pages the inline path may take.
void Chip::change_ready_mask(uint32_t mask) {
    const uint32_t changed = mask ^ ready_mask_;
    ready_mask_ = mask;
    for (const Block* b : blocks_) {
        if (b->reset_bit() & changed) {
            refresh_fast(*b);
        }
    }
    fill_fast_slots();
}

// --- Bus ------------------------------------------------------------------

Block* Chip::decode(uint32_t addr, bool write, uint32_t& offset, Alias& alias) {
    access_ = addr | (write ? 1u : 0u);
    Block* b = nullptr;
    switch (addr >> 28) {
        case 0x4: {
            const uint32_t i = (addr - kApbBase) >> 14;
            if (i < apb_.size()) {
                b = apb_[i];
            }
            offset = addr & 0x3fff;
            break;
        }
        case 0x5: {
            const uint32_t i = (addr - kAhbBase) >> 20;
            if (i < ahb_.size() && (addr & 0xfc000) == 0) {
                b = ahb_[i];
            }
            offset = addr & 0x3fff;
            break;
        }
        case 0xd:
            if (addr - hw::SIO_BASE < kSioSize) {
                b = sio_;
                offset = addr - hw::SIO_BASE;
            }
            break;
        case 0xe:
            if (addr - hw::PPB_BASE < kPpbSize) {
                b = ppb_;
                offset = addr - hw::PPB_BASE;
            }
            break;
        default:
            break;
    }
    if (b == nullptr) {
        throw UnmodelledAccess(addr, write);
    }
    if (addr & 3u) {
        throw UnmodelledAccess(addr, write, "unaligned");
    }
    if (b->reset_bit() & ~ready_mask_) {
        throw BlockInReset(b->name(), addr, write);
    }
    alias = Alias::Normal;
    if (b->has_aliases()) {
        alias = static_cast<Alias>((offset >> 12) & 3u);
        offset &= 0xfff;
    }
    return b;
}

uint32_t Chip::slow_read(uint32_t addr) {
    uint32_t offset = 0;
    Alias alias = Alias::Normal;
    Block* b = decode(addr, false, offset, alias);
    if (alias != Alias::Normal) {
        throw UnmodelledAccess(addr, false, "read through an atomic alias");
    }
    return b->read(offset);
}

void Chip::slow_write(uint32_t addr, uint32_t value) {
    uint32_t offset = 0;
    Alias alias = Alias::Normal;
    Block* b = decode(addr, true, offset, alias);
    if (alias == Alias::Normal) {
        b->write(offset, value);
    } else {
        b->write_alias(offset, alias, value);
    }
}

uint32_t Chip::wait_until(uint32_t addr, uint32_t mask, uint32_t want) {
    for (;;) {
        step_access();
        uint32_t offset = 0;
        Block* b = nullptr;
        if (!fast_block(addr, false, b, offset)) {
            Alias alias = Alias::Normal;
            b = decode(addr, false, offset, alias);
            if (alias != Alias::Normal) {
                throw UnmodelledAccess(addr, false, "read through an atomic alias");
            }
        }
        const uint32_t v = b->read(offset);
        const bool done = (v & mask) == want;
        if (watch_ & kWatchDigest) {
            note_access(addr, v, false, done);
        }
        if (nvic_.due()) {
            take_interrupts();
            if (done) {
                return v;
            }
            continue;  // the handler may have changed what the next poll reads
        }
        if (done) {
            return v;
        }
        if (skip_waits_) {
            skip_polls(b->stable_until(offset, mask));
        }
    }
}

// The polls that would come before `stable` (and before the next event and
// the run end, so that nothing fires and no interrupt comes due) read the
// same value: they pass as their cycles only. Poll k reads at
// now + floor((frac + k * access * period) / 2^32), exactly as k steps would.
inline void Chip::skip_polls(Picos stable) {
    const Picos limit = std::min(stable, next_stop());
    if (limit <= now_ps_) {
        return;
    }
    const Picos ahead = limit - now_ps_;
    if (ahead >= (Picos{1} << 30) || !access_fp_small_) {
        skip_polls_wide(ahead);
        return;
    }
    // The usual short wait: the arithmetic in 64 bits.
    const uint64_t p = access_fp_;
    const uint64_t room = (ahead << 32) - now_frac_;
    const uint64_t n = (room + p - 1) / p;
    if (n <= 1) {
        return;
    }
    const uint64_t polls = n - 1 > kMaxSkippedPolls ? kMaxSkippedPolls : n - 1;
    const uint64_t f = now_frac_ + polls * p;
    now_ps_ += f >> 32;
    now_frac_ = static_cast<uint32_t>(f);
    cycles_ += polls * options_.access_cycles;
    skipped_polls_ += polls;
}

void Chip::skip_polls_wide(Picos ahead) {
    const unsigned __int128 per_poll = static_cast<unsigned __int128>(options_.access_cycles) * period_fp_;
    const unsigned __int128 room = (static_cast<unsigned __int128>(ahead) << 32) - now_frac_;
    const unsigned __int128 n = (room + per_poll - 1) / per_poll;
    if (n <= 1) {
        return;
    }
    const uint64_t polls = n - 1 > kMaxSkippedPolls ? kMaxSkippedPolls : static_cast<uint64_t>(n - 1);
    const unsigned __int128 f = now_frac_ + polls * per_poll;
    now_ps_ += static_cast<Picos>(f >> 32);
    now_frac_ = static_cast<uint32_t>(f);
    cycles_ += polls * options_.access_cycles;
    skipped_polls_ += polls;
}

std::vector<Chip::ShortcutCount> Chip::shortcuts_taken() const {
    return {{"polls", skipped_polls_},
            {"pins", pins_->shortcuts_taken()},
            {"pwm", pwm_->shortcuts_taken()},
            {"dma", dma_->shortcuts_taken()},
            {"pio", pio0_->shortcuts_taken()}};
}

void Chip::note_access(uint32_t addr, uint32_t value, bool write, bool in_waits) {
    auto mix = [](uint64_t h, uint64_t x) {
        for (int i = 0; i < 8; ++i) {
            h = (h ^ ((x >> (8 * i)) & 0xff)) * 0x100000001b3ull;
        }
        return h;
    };
    const uint64_t a = (uint64_t{addr} << 1) | (write ? 1u : 0u);
    digest_.all = mix(mix(mix(digest_.all, a), value), now_ps_);
    if (in_waits) {
        digest_.waits = mix(mix(mix(digest_.waits, a), value), now_ps_);
    }
    ++digest_.accesses;
}

void Chip::data_sync_barrier() { step(options_.dsb_cycles); }

void Chip::spend_cycles(uint64_t n) {
    // In steps of a register access, so that events and interrupts are not late.
    while (n > 0) {
        const unsigned s = n < options_.access_cycles ? static_cast<unsigned>(n) : options_.access_cycles;
        step(s);
        n -= s;
    }
}

void Chip::wait_for_event() {
    step(options_.wfe_cycles);
    for (;;) {
        if (event_flag_) {
            event_flag_ = false;
            return;
        }
        const Picos next = events_.next_time();
        if (next == kNever) {
            throw Deadlock("deadlock: the processor waits for an event, but no interrupt is pending and "
                           "nothing is scheduled (NVIC enabled " + hex32(nvic_.enabled()) + ", pending " +
                           hex32(nvic_.pending()) + ")");
        }
        skip_to(std::min(next, run_end_));
        if (now_ps_ >= events_.deadline()) {
            on_deadline();
        }
        if (nvic_.due()) {
            take_interrupts();
        }
    }
}

uint32_t Chip::bus_address(const volatile void* p) {
    const auto host = reinterpret_cast<uintptr_t>(p);
    for (std::size_t i = 0; i < sram_windows_.size(); ++i) {
        if (host >= sram_windows_[i] && host - sram_windows_[i] < kSramWindow) {
            return hw::SRAM_BASE + static_cast<uint32_t>(i * kSramWindow + (host - sram_windows_[i]));
        }
    }
    if (sram_windows_.size() >= kSramWindows) {
        throw SimError("bus_address: more distinct variables than the SRAM window holds");
    }
    sram_windows_.push_back(host);
    return hw::SRAM_BASE + static_cast<uint32_t>((sram_windows_.size() - 1) * kSramWindow);
}

void* Chip::host_address(uint32_t bus_addr, std::size_t size) {
    const uint32_t rel = bus_addr - hw::SRAM_BASE;
    const std::size_t i = rel / kSramWindow;
    const std::size_t offset = rel % kSramWindow;
    if (bus_addr < hw::SRAM_BASE || i >= sram_windows_.size() || offset + size > kSramWindow) {
        throw SimError("bus access to SRAM address " + hex32(bus_addr) +
                       " that no bus_address() of a host variable handed out");
    }
    return reinterpret_cast<void*>(sram_windows_[i] + offset);
}

// The host bytes of an SRAM word a bus master accesses: inline for a word
// inside a window handed out, host_address() (which throws) for any other.
inline unsigned char* Chip::sram_word(uint32_t addr) {
    const uint32_t rel = addr - hw::SRAM_BASE;
    const std::size_t i = rel / kSramWindow;
    const std::size_t offset = rel % kSramWindow;
    if (i < sram_windows_.size() && offset <= kSramWindow - 4) {
        return reinterpret_cast<unsigned char*>(sram_windows_[i] + offset);
    }
    return static_cast<unsigned char*>(host_address(addr, 4));
}

uint32_t Chip::bus_read(uint32_t addr) {
    if (addr - hw::SRAM_BASE < hw::SRAM_END - hw::SRAM_BASE) {
        uint32_t v;
        std::copy_n(sram_word(addr), 4, reinterpret_cast<unsigned char*>(&v));
        return v;
    }
    return dispatch_read(addr);
}

void Chip::bus_write(uint32_t addr, uint32_t value) {
    if (addr - hw::SRAM_BASE < hw::SRAM_END - hw::SRAM_BASE) {
        std::copy_n(reinterpret_cast<const unsigned char*>(&value), 4, sram_word(addr));
        return;
    }
    dispatch_write(addr, value);
}

// --- Time -------------------------------------------------------------------

void Chip::skip_to_wide(Picos ahead) {
    const unsigned __int128 need = (static_cast<unsigned __int128>(ahead) << 32) - now_frac_;
    const unsigned __int128 n = (need + period_fp_ - 1) / period_fp_;
    const unsigned __int128 f = now_frac_ + n * period_fp_;
    now_ps_ += static_cast<Picos>(f >> 32);
    now_frac_ = static_cast<uint32_t>(f);
    cycles_ += static_cast<uint64_t>(n);
}

void Chip::on_deadline() {
    events_.fire_due(now_ps_);
    if (now_ps_ >= run_end_) {
        throw RunEnd(now_ps_);
    }
}

void Chip::on_step_deadline() {
    on_deadline();
    if (nvic_.due()) {
        take_interrupts();
    }
}

uint32_t Chip::read_at_deadline(uint32_t addr) {
    on_step_deadline();
    const uint32_t v = dispatch_read(addr);
    if (watch_ & kWatchDigest) {
        note_access(addr, v, false, true);
    }
    if (nvic_.due()) {
        take_interrupts();
    }
    return v;
}

uint32_t Chip::take_interrupts_after(uint32_t value) {
    take_interrupts();
    return value;
}

void Chip::write_at_deadline(uint32_t addr, uint32_t value) {
    on_step_deadline();
    if (watch_ & kWatchDigest) {
        note_access(addr, value, true, true);
    }
    dispatch_write(addr, value);
    if (nvic_.due()) {
        take_interrupts();
    }
}

void Chip::idle_until(Picos t) {
    for (;;) {
        if (nvic_.due()) {
            take_interrupts();
        }
        if (now_ps_ >= t) {
            return;
        }
        skip_to(std::min(next_stop(), t));
        if (now_ps_ >= events_.deadline()) {
            on_deadline();
        }
    }
}

void Chip::recompute_clocks() {
    clocks_->recompute();
    const uint64_t hz = clocks_->sys_hz();
    if (hz == 0) {
        throw SimError("clk_sys stopped: its source " + clocks_->sys_source() + " has no clock");
    }
    if (hz != sys_hz_) {
        sys_hz_ = hz;
        period_fp_ = static_cast<uint64_t>((static_cast<unsigned __int128>(kPsPerS) << 32) / hz);
        access_fp_ = uint64_t{options_.access_cycles} * period_fp_;
        period_fp_small_ = (period_fp_ >> 62) == 0;
        access_fp_small_ = ((static_cast<unsigned __int128>(options_.access_cycles) * period_fp_) >> 62) == 0;
    }
}

void Chip::reset_core() {
    nvic_.reset_core();
    ppb_block_->reset_core();
    event_flag_ = false;
    handler_depth_ = 0;
    ++core_resets_;
}

void Chip::trace(unsigned point) {
    if (point >= trace_counts_.size()) {
        trace_counts_.resize(point + 1);
    }
    ++trace_counts_[point];
    for (const auto& h : trace_handlers_) {
        h(point);
    }
}

// --- Interrupts ---------------------------------------------------------------

void Chip::set_irq_handler(unsigned irq, std::function<void()> handler) {
    if (irq >= Nvic::kIrqCount) {
        throw SimError("set_irq_handler: no IRQ " + std::to_string(irq));
    }
    void (*const* plain)() = handler.target<void (*)()>();
    plain_handlers_[irq] = plain != nullptr ? *plain : nullptr;
    handlers_[irq] = std::move(handler);
}

void Chip::take_interrupts() {
    while (nvic_.due()) {
        const unsigned irq = static_cast<unsigned>(nvic_.next());
        void (*const plain)() = plain_handlers_[irq];
        if (plain == nullptr && !handlers_[irq]) {
            throw SimError("IRQ " + std::to_string(irq) + " is taken, but no handler is registered for it");
        }
        nvic_.enter(irq);
        ++handler_depth_;
        // Leaves the handler also when the run ends inside it.
        struct Leave {
            Chip& chip;
            unsigned irq;
            ~Leave() {
                --chip.handler_depth_;
                chip.nvic_.leave(irq);
                chip.event_flag_ = true;  // every exception return sets the event register
            }
        } leave{*this, irq};
        advance_cycles(options_.irq_entry_cycles);
        if (plain != nullptr) {
            plain();
        } else {
            handlers_[irq]();
        }
        advance_cycles(options_.irq_exit_cycles);
    }
}

}  // namespace sim
