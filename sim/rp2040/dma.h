// DMA (twelve channels) and BUSCTRL (bus priority).
//
// Pacing is credit based, as the data sheet describes it: each enabled
// channel keeps a counter of the DREQ pulses of its TREQ_SEL (one per item
// the peripheral makes available), busy or not, and spends one per paced
// transfer; a trigger leaves the counter as it is, a write to DBG_CTDREQ
// clears it and restarts the handshake (the counter takes what the
// peripheral holds then). Anything else that takes items from the
// peripheral (the processor, another channel) puts the two out of step.
//
// A channel, once triggered (a write to a trigger alias, MULTI_CHAN_TRIGGER
// or a chain from another channel's completion), performs TRANS_COUNT 32-bit
// transfers, each a bus read followed by a bus write, with or without address
// increment (and ring wrap). An unpaced channel (TREQ_SEL 0x3f) issues one
// transfer per cycle; a paced one waits for a DREQ pulse per transfer (only
// the PIO0 FIFOs and UART1's receive FIFO are connected; other DREQs stop the
// run). At the end the channel raises its INTR bit (unless IRQ_QUIET) and triggers CHAIN_TO
// (unless that is the channel itself); a trigger of a busy or disabled
// channel is ignored.
//
// Timing, in clk_sys cycles: a DREQ is seen 2 cycles after its pulse, the
// read happens then and the write 2 cycles later (through the bus fabric and
// the APB bridge); a chained channel starts the cycle after the write. The
// accesses happen at their own cycles (model_time.h): a read of a counter
// gives its value at the read's cycle, not at the moment the event fired.
// With nothing else on the bus in the model, BUSCTRL's priority bits are kept
// and acknowledged but change no timing.
//
// One event stands for the next transfer of any channel. A transfer that the
// event makes due another one (a chain, the next of a burst) whose instant
// has passed and comes before every other queued event is made in the same
// call: the queue would fire it next anyway.
//
// A DREQ pulse the source foresees (dreq_foreseen: one at a time) is counted
// as the source would have delivered it from an event at the cycle after the
// pulse: first thing at any access, pulse or transfer of that cycle or later.
// The event stands for it too while a busy channel waits on that DREQ.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/block.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/dreq.h"

namespace sim {

class Dma : public Block, public DreqSink {
public:
    static constexpr unsigned kChannels = 12;
    static constexpr unsigned kIrq0 = 11;  // DMA_IRQ_0
    static constexpr unsigned kIrq1 = 12;  // DMA_IRQ_1
    static constexpr unsigned kDreqLatency = 2;
    static constexpr uint32_t kMaxCredit = 63;  // DBG_CTDREQ is 6 bits wide
    static constexpr unsigned kWriteLatency = 2;

    // Sixty-four bytes: a channel's index becomes its offset by a shift.
    struct alignas(64) Channel {
        uint32_t read_addr = 0;
        uint32_t write_addr = 0;
        uint32_t count = 0;         // transfers left (TRANS_COUNT as read)
        uint32_t reload = 0;        // TRANS_COUNT as written
        uint32_t ctrl = 0;
        bool busy = false;
        bool paced = true;          // TREQ_SEL names a DREQ (not the permanent request)
        bool startable = false;     // a trigger starts it (when idle): enabled, in a mode that is modelled
        uint32_t credit = 0;        // DREQ pulses not yet used
        uint64_t next_cycle = 0;    // earliest cycle of the next read
        uint64_t transfers = 0;     // since reset, for tests
        // The host word behind WRITE_ADDR when it lies in SRAM, looked up at
        // the first write there and kept while the address stays.
        unsigned char* write_host = nullptr;
    };

    explicit Dma(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;
    void clocks_changed() override;

    void connect_dreq(unsigned n, DreqSource* source);
    void dreq_pulse(unsigned n, uint64_t cycle) override;
    bool dreq_foreseen(unsigned n, uint64_t cycle) override;

    const Channel& channel(unsigned c) const { return ch_[c]; }

    // Off (the reference mode): no pulse is taken ahead, the source pulses each one as it comes.
    void set_shortcuts(bool on) { shortcuts_ = on; }
    uint64_t shortcuts_taken() const { return foreseen_counted_; }

private:
    void trigger(unsigned c, uint64_t cycle);
    bool count_pulse(unsigned n, uint64_t cycle);  // whether a channel counted it
    // Counts the foreseen pulse when an action at `cycle` comes after it.
    bool take_foreseen(uint64_t cycle);
    void count_foreseen();  // take_foreseen's count, once it is due
    // The cycle of an event for the foreseen pulse: a busy channel waits for it.
    uint64_t foreseen_event_cycle() const;
    [[noreturn, gnu::noinline, gnu::cold]] void refuse(unsigned c) const;  // a mode that is not modelled
    void write_channel(unsigned c, unsigned reg, uint32_t value);
    uint32_t read_channel(unsigned c, unsigned reg) const;
    bool ready(const Channel& ch) const;
    // The earliest next_cycle of a ready channel, kNoCycle when none is ready;
    // `pick` is that channel (the lowest number among equals), kChannels for none.
    uint64_t next_ready(unsigned& pick) const;
    uint64_t next_ready_cycle() const {
        unsigned pick;
        return next_ready(pick);
    }
    void reschedule();
    void schedule_for(uint64_t cycle);  // the event at that cycle, none for kNoCycle
    void on_event();
    void set_busy(unsigned c, bool busy);
    void set_ctrl(unsigned c, uint32_t ctrl);
    void update_startable(unsigned c);
    // The trigger's work, without the reschedule: whether the channel started.
    bool start(unsigned c, uint64_t cycle);
    void transfer(unsigned c, uint64_t cycle);
    void update_irqs();

    std::array<Channel, kChannels> ch_{};
    std::array<DreqSource*, treq::kCount> sources_{};
    uint32_t intr_ = 0;
    std::array<uint32_t, 2> inte_{}, intf_{};
    std::array<uint32_t, 4> timer_{};
    uint32_t sniff_ctrl_ = 0;
    uint32_t sniff_data_ = 0;
    uint64_t event_cycle_ = 0;
    // The channels with BUSY and with EN set, so that the per-transfer work
    // looks at those only.
    uint32_t busy_ = 0;
    uint32_t enabled_ = 0;
    // The channels whose TREQ_SEL is n, enabled or not.
    std::array<uint32_t, treq::kCount> on_treq_{};
    // Inside on_event the event is scheduled once, when it returns.
    bool in_event_ = false;
    // The one pulse a source has foreseen, not counted yet; and the last one
    // counted, which the source may foresee again until it gets there.
    struct Foreseen {
        bool pending = false;
        unsigned n = 0;
        uint64_t cycle = 0;
    };
    Foreseen foreseen_;
    Foreseen counted_;
    bool shortcuts_ = true;
    uint64_t foreseen_counted_ = 0;
    Event event_;
};

class BusCtrl : public Block {
public:
    explicit BusCtrl(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override { priority_ = 0; }
    uint32_t priority() const { return priority_; }

private:
    uint32_t priority_ = 0;
};

}  // namespace sim
