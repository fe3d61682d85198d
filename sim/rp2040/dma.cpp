#include "sim/rp2040/dma.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hw/regs/base.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/model_time.h"

namespace sim {

namespace {

constexpr uint32_t kChannelStride = 0x40;
constexpr uint32_t kIntr = 0x400;
constexpr uint32_t kInte0 = 0x404;
constexpr uint32_t kIntf0 = 0x408;
constexpr uint32_t kInts0 = 0x40c;
constexpr uint32_t kInte1 = 0x414;
constexpr uint32_t kIntf1 = 0x418;
constexpr uint32_t kInts1 = 0x41c;
constexpr uint32_t kTimer0 = 0x420;
constexpr uint32_t kMultiChanTrigger = 0x430;
constexpr uint32_t kSniffCtrl = 0x434;
constexpr uint32_t kSniffData = 0x438;
constexpr uint32_t kFifoLevels = 0x440;
constexpr uint32_t kChanAbort = 0x444;
constexpr uint32_t kNChannels = 0x448;
constexpr uint32_t kDebug0 = 0x800;

// CTRL fields.
constexpr uint32_t kEn = 1u << 0;
constexpr uint32_t kDataSize = 3u << 2;
constexpr uint32_t kDataSizeWord = 2u << 2;
constexpr uint32_t kIncrRead = 1u << 4;
constexpr uint32_t kIncrWrite = 1u << 5;
constexpr uint32_t kRingSel = 1u << 10;
constexpr uint32_t kIrqQuiet = 1u << 21;
constexpr uint32_t kSniffEn = 1u << 23;
constexpr uint32_t kBusy = 1u << 24;
constexpr uint32_t kErrorsW1c = 3u << 29;  // WRITE_ERROR, READ_ERROR
constexpr uint32_t kCtrlWritable = 0x00ffffff;
unsigned data_size(uint32_t ctrl) { return (ctrl >> 2) & 3u; }
unsigned ring_size(uint32_t ctrl) { return (ctrl >> 6) & 15u; }
unsigned chain_to(uint32_t ctrl) { return (ctrl >> 11) & 15u; }
unsigned treq_sel(uint32_t ctrl) { return (ctrl >> 15) & 0x3fu; }

// What each of a channel's sixteen registers (four aliases of four) holds.
enum Field { kRead, kWrite, kCount, kCtrl };
constexpr Field kFields[16] = {kRead, kWrite, kCount, kCtrl, kCtrl, kRead, kWrite, kCount,
                               kCtrl, kCount, kRead, kWrite, kCtrl, kWrite, kCount, kRead};
constexpr bool is_trigger(unsigned reg) { return (reg & 3u) == 3u; }
constexpr uint64_t kNoCycle = ~uint64_t{0};

unsigned lowest(uint32_t m) { return static_cast<unsigned>(__builtin_ctz(m)); }

uint32_t next_address(uint32_t addr, uint32_t ctrl, bool ring_applies) {
    const uint32_t next = addr + 4;
    const unsigned ring = ring_applies ? ring_size(ctrl) : 0;
    if (ring == 0) return next;
    const uint32_t mask = (1u << ring) - 1u;
    return (addr & ~mask) | (next & mask);
}

}  // namespace

Dma::Dma(Chip& chip)
    : Block(chip, "DMA", hw::DMA_BASE, hw::resets::DMA),
      shortcuts_(chip.options().shortcuts),
      event_(chip.events(), [this](Picos) { on_event(); }) {
    on_treq_[0] = (1u << kChannels) - 1;  // CTRL 0: TREQ_SEL 0
}

void Dma::reset() {
    event_.cancel();
    ch_.fill(Channel{});
    busy_ = enabled_ = 0;
    on_treq_.fill(0);
    on_treq_[0] = (1u << kChannels) - 1;
    intr_ = 0;
    inte_.fill(0);
    intf_.fill(0);
    timer_.fill(0);
    sniff_ctrl_ = sniff_data_ = 0;
    update_irqs();
}

void Dma::clocks_changed() { reschedule(); }

void Dma::update_irqs() {
    chip_.set_irq_line(kIrq0, ((intr_ & inte_[0]) | intf_[0]) != 0);
    chip_.set_irq_line(kIrq1, ((intr_ & inte_[1]) | intf_[1]) != 0);
}

void Dma::set_busy(unsigned c, bool busy) {
    ch_[c].busy = busy;
    busy_ = busy ? (busy_ | (1u << c)) : (busy_ & ~(1u << c));
}

void Dma::set_ctrl(unsigned c, uint32_t ctrl) {
    on_treq_[treq_sel(ch_[c].ctrl)] &= ~(1u << c);
    on_treq_[treq_sel(ctrl)] |= 1u << c;
    ch_[c].ctrl = ctrl;
    ch_[c].paced = treq_sel(ctrl) != treq::kPermanent;
    enabled_ = (ctrl & kEn) ? (enabled_ | (1u << c)) : (enabled_ & ~(1u << c));
    update_startable(c);
}

void Dma::update_startable(unsigned c) {
    Channel& ch = ch_[c];
    // Words (DATA_SIZE 2) without the sniffer, unpaced or from a connected DREQ.
    ch.startable = (ch.ctrl & kEn) && (ch.ctrl & (kDataSize | kSniffEn)) == kDataSizeWord &&
                   (!ch.paced || sources_[treq_sel(ch.ctrl)] != nullptr);
}

void Dma::connect_dreq(unsigned n, DreqSource* source) {
    sources_[n] = source;
    for (unsigned c = 0; c < kChannels; ++c) update_startable(c);
}

bool Dma::ready(const Channel& ch) const {
    return ch.busy && (ch.count == 0 || !ch.paced || ch.credit > 0);
}

void Dma::trigger(unsigned c, uint64_t cycle) {
    if (start(c, cycle)) reschedule();
}

inline bool Dma::start(unsigned c, uint64_t cycle) {
    Channel& ch = ch_[c];
    if (!ch.startable || ch.busy) {
        // A disabled channel ignores triggers; a busy one goes on as it is.
        if (!(ch.ctrl & kEn) || ch.busy) return false;
        refuse(c);
    }
    set_busy(c, true);
    ch.count = ch.reload;
    ch.next_cycle = cycle + 1;
    // The DREQ counter goes on from where it stands: a trigger does not
    // restart the handshake (only a write to DBG_CTDREQ does).
    return true;
}

// Out of line: no message is built, and no frame is set up, per trigger.
void Dma::refuse(unsigned c) const {
    const uint32_t ctrl = ch_[c].ctrl;
    const std::string who = "DMA channel " + std::to_string(c);
    if (data_size(ctrl) != 2) {
        throw SimError(who + ": byte and half-word transfers are not modelled");
    }
    if (ctrl & kSniffEn) {
        throw SimError(who + ": the sniffer is not modelled");
    }
    throw SimError(who + ": pacing by DREQ " + std::to_string(treq_sel(ctrl)) + " is not modelled");
}

void Dma::dreq_pulse(unsigned n, uint64_t cycle) {
    const bool earlier = take_foreseen(cycle + 1);
    if (count_pulse(n, cycle) || earlier) reschedule();
}

inline bool Dma::count_pulse(unsigned n, uint64_t cycle) {
    // The counter of every enabled channel on this DREQ counts, busy or not.
    const uint32_t on = enabled_ & on_treq_[n];
    for (uint32_t m = on; m != 0; m &= m - 1) {
        Channel& ch = ch_[lowest(m)];
        if (ch.credit < kMaxCredit) ++ch.credit;
        if (ch.busy && ch.next_cycle < cycle + kDreqLatency) ch.next_cycle = cycle + kDreqLatency;
    }
    return on != 0;
}

bool Dma::dreq_foreseen(unsigned n, uint64_t cycle) {
    if (cycle == kNoPulse) {  // false: it has been counted
        if (foreseen_.pending && foreseen_.n == n) {
            foreseen_.pending = false;
            reschedule();
            return true;
        }
        return !(counted_.pending && counted_.n == n);
    }
    if (!shortcuts_) return false;
    if (counted_.pending && counted_.n == n && counted_.cycle == cycle) return true;  // counted already
    if (foreseen_.pending && foreseen_.n == n && foreseen_.cycle == cycle) return true;
    if (foreseen_.pending && foreseen_.n != n) return false;  // one at a time
    // With an event of ours at the cycle the source would have come back at,
    // which of the two came first would depend on when each was scheduled.
    if (event_.pending() && event_cycle_ == cycle + 1) return false;
    foreseen_ = Foreseen{true, n, cycle};
    reschedule();
    return true;
}

// The source would have pulsed from an event at the cycle after the pulse:
// anything the DMA does at that cycle or later comes after it.
inline bool Dma::take_foreseen(uint64_t cycle) {
    if (!foreseen_.pending || foreseen_.cycle + 1 > cycle) return false;
    count_foreseen();
    return true;
}

inline void Dma::count_foreseen() {
    foreseen_.pending = false;
    counted_ = Foreseen{true, foreseen_.n, foreseen_.cycle};
    ++foreseen_counted_;
    count_pulse(foreseen_.n, foreseen_.cycle);
}

uint64_t Dma::foreseen_event_cycle() const {
    if (!foreseen_.pending || (busy_ & on_treq_[foreseen_.n]) == 0) return kNoCycle;
    return foreseen_.cycle + kDreqLatency;
}

inline uint64_t Dma::next_ready(unsigned& pick) const {
    uint64_t best = kNoCycle;
    pick = kChannels;
    if ((busy_ & (busy_ - 1)) == 0) {  // none or one busy, as mostly
        if (busy_ != 0 && ready(ch_[lowest(busy_)])) {
            pick = lowest(busy_);
            best = ch_[pick].next_cycle;
        }
        return best;
    }
    for (uint32_t m = busy_; m != 0; m &= m - 1) {
        const unsigned c = lowest(m);
        if (ready(ch_[c]) && ch_[c].next_cycle < best) {
            pick = c;
            best = ch_[c].next_cycle;
        }
    }
    return best;
}

void Dma::reschedule() {
    if (in_event_) {
        return;  // on_event schedules once it is done
    }
    schedule_for(std::min(next_ready_cycle(), foreseen_event_cycle()));
}

void Dma::schedule_for(uint64_t best) {
    if (best == kNoCycle) {
        if (event_.pending()) event_.cancel();
        return;
    }
    event_cycle_ = best;
    event_.schedule_at(time_of_cycle(chip_, best));
}

void Dma::on_event() {
    struct InEvent {
        bool& flag;
        explicit InEvent(bool& f) : flag(f) { flag = true; }
        ~InEvent() { flag = false; }
    };
    // What the last pass found, after every transfer made here: the next
    // transfer's cycle, as reschedule() would find it.
    uint64_t best = kNoCycle;
    {
        const InEvent in(in_event_);
        take_foreseen(event_cycle_);
        for (;;) {
            unsigned pick;
            best = next_ready(pick);
            if (pick == kChannels) break;
            if (best > event_cycle_) {
                // Not due at this event. A transfer whose instant has passed
                // and comes before every other queued event would be the
                // queue's next to fire: it is done here. (A cycle after the
                // chip's is later than its now.)
                if (best > chip_.cycles()) break;
                const Picos next = chip_.events().next_time();
                if (next <= chip_.now() && time_of_cycle(chip_, best) >= next) break;
                if (take_foreseen(best)) continue;  // the pulse came before: pick again
                event_cycle_ = best;
            }
            transfer(pick, best);
        }
    }
    schedule_for(std::min(best, foreseen_event_cycle()));
}

inline void Dma::transfer(unsigned c, uint64_t cycle) {
    Channel& ch = ch_[c];
    uint64_t done_cycle = cycle;
    if (ch.count > 0) {
        // A block held in reset reads 0 and ignores writes, as on the chip; for
        // the processor the model stops the run instead (a missing release).
        uint32_t v = 0;
        try {
            ActingAt at(chip_, cycle);
            v = chip_.bus_read(ch.read_addr);
        } catch (const BlockInReset&) {
            v = 0;
        }
        done_cycle = cycle + kWriteLatency;
        if (ch.write_addr - hw::SRAM_BASE < hw::SRAM_END - hw::SRAM_BASE) {
            // Memory: no block, no instant to act at.
            if (ch.write_host == nullptr) {
                ch.write_host = static_cast<unsigned char*>(chip_.host_address(ch.write_addr, 4));
            }
            std::memcpy(ch.write_host, &v, 4);
        } else {
            try {
                ActingAt at(chip_, done_cycle);
                chip_.bus_write(ch.write_addr, v);
            } catch (const BlockInReset&) {
            }
        }
        if (ch.ctrl & kIncrRead) ch.read_addr = next_address(ch.read_addr, ch.ctrl, !(ch.ctrl & kRingSel));
        if (ch.ctrl & kIncrWrite) {
            ch.write_addr = next_address(ch.write_addr, ch.ctrl, (ch.ctrl & kRingSel) != 0);
            ch.write_host = nullptr;
        }
        --ch.count;
        ++ch.transfers;
        if (ch.paced && ch.credit > 0) --ch.credit;
        ch.next_cycle = cycle + 1;
        if (ch.count > 0) return;
    }
    set_busy(c, false);
    if (!(ch.ctrl & kIrqQuiet) && !(intr_ & (1u << c))) {
        intr_ |= 1u << c;
        update_irqs();  // a flag already up changes no line
    }
    const unsigned next = chain_to(ch.ctrl);
    if (next != c && next < kChannels) {
        start(next, done_cycle + 1);  // inside on_event, which schedules when it returns
    }
}

uint32_t Dma::read_channel(unsigned c, unsigned reg) const {
    const Channel& ch = ch_[c];
    switch (kFields[reg]) {
        case kRead: return ch.read_addr;
        case kWrite: return ch.write_addr;
        case kCount: return ch.count;
        default: return ch.ctrl | (ch.busy ? kBusy : 0u);
    }
}

void Dma::write_channel(unsigned c, unsigned reg, uint32_t value) {
    Channel& ch = ch_[c];
    switch (kFields[reg]) {
        case kRead: ch.read_addr = value; break;
        case kWrite:
            ch.write_addr = value;
            ch.write_host = nullptr;
            break;
        case kCount: ch.reload = value; break;  // the live count takes it at the next trigger
        default: set_ctrl(c, (ch.ctrl & ~kCtrlWritable & ~kErrorsW1c) | (value & kCtrlWritable)); break;
    }
    // A zero written to a trigger register is a null trigger: nothing starts.
    if (is_trigger(reg) && value != 0) {
        trigger(c, acting_cycle(chip_));
    }
}

uint32_t Dma::read(uint32_t offset) {
    if (take_foreseen(acting_cycle(chip_))) reschedule();
    if (offset < kChannels * kChannelStride) {
        return read_channel(offset / kChannelStride, (offset % kChannelStride) / 4);
    }
    if (offset >= kDebug0 && offset < kDebug0 + kChannels * kChannelStride && (offset % kChannelStride) < 8) {
        const Channel& ch = ch_[(offset - kDebug0) / kChannelStride];
        return (offset % kChannelStride) == 0 ? (ch.credit & 0x3fu) : ch.reload;
    }
    switch (offset) {
        case kIntr: return intr_;
        case kInte0: return inte_[0];
        case kIntf0: return intf_[0];
        case kInts0: return (intr_ & inte_[0]) | intf_[0];
        case kInte1: return inte_[1];
        case kIntf1: return intf_[1];
        case kInts1: return (intr_ & inte_[1]) | intf_[1];
        case kTimer0:
        case kTimer0 + 4:
        case kTimer0 + 8:
        case kTimer0 + 12: return timer_[(offset - kTimer0) / 4];
        case kMultiChanTrigger: return 0;
        case kSniffCtrl: return sniff_ctrl_;
        case kSniffData: return sniff_data_;
        case kFifoLevels: return 0;
        case kChanAbort: return 0;  // aborts complete at once
        case kNChannels: return kChannels;
        default: unmodelled();
    }
}

void Dma::write(uint32_t offset, uint32_t value) {
    if (take_foreseen(acting_cycle(chip_))) reschedule();
    if (offset < kChannels * kChannelStride) {
        write_channel(offset / kChannelStride, (offset % kChannelStride) / 4, value);
        return;
    }
    if (offset >= kDebug0 && offset < kDebug0 + kChannels * kChannelStride && (offset % kChannelStride) < 8) {
        Channel& ch = ch_[(offset - kDebug0) / kChannelStride];
        if ((offset % kChannelStride) == 0) {
            // Clears the counter and starts the handshake again.
            const unsigned n = treq_sel(ch.ctrl);
            ch.credit = (n != treq::kPermanent && sources_[n] != nullptr) ? sources_[n]->dreq_level(n) : 0;
            reschedule();
        }
        return;  // DBG_TCR is read-only
    }
    switch (offset) {
        case kIntr:
        case kInts0:
        case kInts1:
            intr_ &= ~value;  // write 1 to clear
            break;
        case kInte0: inte_[0] = value & 0xfffu; break;
        case kIntf0: intf_[0] = value & 0xfffu; break;
        case kInte1: inte_[1] = value & 0xfffu; break;
        case kIntf1: intf_[1] = value & 0xfffu; break;
        case kTimer0:
        case kTimer0 + 4:
        case kTimer0 + 8:
        case kTimer0 + 12: timer_[(offset - kTimer0) / 4] = value; break;
        case kMultiChanTrigger:
            for (unsigned c = 0; c < kChannels; ++c) {
                if (value & (1u << c)) trigger(c, acting_cycle(chip_));
            }
            break;
        case kSniffCtrl: sniff_ctrl_ = value; break;
        case kSniffData: sniff_data_ = value; break;
        case kChanAbort:
            for (unsigned c = 0; c < kChannels; ++c) {
                if (value & (1u << c)) {
                    set_busy(c, false);  // no completion, no chain
                    ch_[c].credit = 0;
                }
            }
            reschedule();
            break;
        case kFifoLevels:
        case kNChannels:
            return;  // read-only
        default:
            unmodelled();
    }
    update_irqs();
}

// --- BUSCTRL ------------------------------------------------------------------------

BusCtrl::BusCtrl(Chip& chip) : Block(chip, "BUSCTRL", hw::BUSCTRL_BASE, hw::resets::BUSCTRL) {}

uint32_t BusCtrl::read(uint32_t offset) {
    switch (offset) {
        case 0x00: return priority_;
        case 0x04: return 1;  // BUS_PRIORITY_ACK: the new priorities are in force
        default: unmodelled();  // the performance counters
    }
}

void BusCtrl::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case 0x00: priority_ = value & 0x1111u; return;  // PROC0, PROC1, DMA_R, DMA_W
        case 0x04: return;                               // read-only
        default: unmodelled();
    }
}

}  // namespace sim
