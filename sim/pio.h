// PIO0: the instruction memory, state machine 0 with its FIFOs, the IRQ
// flags and the DREQs to the DMA.
//
// State machine 0 executes the words in its instruction memory, decoded from
// their bit fields: JMP (all conditions, the jump pin), WAIT (GPIO, PIN,
// IRQ), IN, OUT, PUSH, PULL, MOV and SET to the scratch and shift registers,
// IRQ set/clear/wait, delays, wrap, and instructions forced through SM0_INSTR
// (they execute at the write, also while the machine is disabled). Its inputs
// are the GPIO levels as the peripherals see them (after the pads and INOVER),
// through a two-cycle synchroniser unless INPUT_SYNC_BYPASS is set. Not
// modelled (the run stops): state machines 1 to 3 running, pin outputs (SET /
// OUT / MOV to PINS or PINDIRS, side-set), autopush and autopull, FIFO joins.
//
// Speed: the machine is not stepped cycle by cycle. It is brought up to the
// cycle of each look (register access, DMA transfer, input change) by
// executing its instructions; a stretch of instructions that changes nothing
// but the program counter under unchanged inputs (a wait loop) is recognised
// as periodic and skipped over whole, and a stretch of plain jumps (JMP
// always or on the pin, decoded once per program and configuration) is
// crossed at once, to the next other instruction or round its loop. Ahead of
// time the model works out the next instruction with an effect outside the
// machine (a push, a pull, an IRQ flag) and schedules an event for its cycle,
// so that the DMA sees the DREQ at that cycle; the run that reaches it starts
// from the machine the look ahead left there. From a wait loop of jumps the
// look ahead follows the decoded chains alone, through the input changes to
// come, to a push or to a loop. A push that changes no interrupt line, after
// which the machine only waits in its loops, needs no event: the DMA is told
// of its DREQ pulse ahead (DreqSink::dreq_foreseen) and counts it at its
// cycle, and the machine runs up to the push at its next look. Pins the
// program does not read change without a call to the model; it takes them up
// at its next look.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/block.h"
#include "sim/dreq.h"
#include "sim/event_queue.h"
#include "sim/pins.h"

namespace sim {

class Pio : public Block, public DreqSource, private PinListener {
public:
    static constexpr unsigned kMachines = 4;
    static constexpr unsigned kFifoDepth = 4;
    static constexpr unsigned kInstrCount = 32;
    static constexpr unsigned kInputSyncCycles = 2;
    static constexpr unsigned kIrq0 = 7;  // PIO0_IRQ_0
    static constexpr unsigned kIrq1 = 8;  // PIO0_IRQ_1

    explicit Pio(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;
    void reset() override;
    void clocks_changing() override;
    void clocks_changed() override;

    void connect_dma(DreqSink* dma) { dma_ = dma; }
    unsigned dreq_level(unsigned n) override;

    // For tests and harnesses: SM0 as it stands after running up to now.
    unsigned sm0_pc();
    unsigned sm0_rx_level();
    uint32_t sm0_x();
    uint32_t irq_flags();
    uint64_t sm0_instructions_executed() {
        if (lag_) catch_up();
        return executed_;
    }
    bool sm0_enabled() const { return enabled_; }

    // Off: every enabled machine is stepped cycle by cycle as the data sheet describes, with no
    // look ahead, lag or foreseen push (the reference the shortcuts are checked against).
    void set_shortcuts(bool on) { shortcuts_ = on; }
    bool shortcuts() const { return shortcuts_; }

private:
    bool shortcuts_ = true;
    struct Fifo {
        std::array<uint32_t, kFifoDepth> data{};
        unsigned head = 0;
        unsigned count = 0;
        bool full() const { return count == kFifoDepth; }
        void push(uint32_t v) {
            data[(head + count) % kFifoDepth] = v;
            ++count;
        }
        uint32_t pop() {
            const uint32_t v = data[head];
            head = (head + 1) % kFifoDepth;
            --count;
            return v;
        }
    };
    // The execution state of SM0, copied for the look ahead.
    struct Machine {
        unsigned pc = 0;
        uint32_t x = 0, y = 0, isr = 0, osr = 0;
        unsigned isr_count = 0, osr_count = 32;
        unsigned delay = 0;          // delay cycles still to wait
        bool exec_pending = false;   // an instruction from SM0_INSTR / OUT EXEC / MOV EXEC waits
        uint16_t exec_instr = 0;
        bool irq_waiting = false;    // an IRQ WAIT has set its flag and waits for it to clear
        uint8_t irq = 0;             // the PIO's eight IRQ flags
        Fifo rx, tx;
        uint32_t inputs = 0;         // GPIO inputs as the machine sees them
        uint64_t tick = 0;           // index of the next clock tick since base_cycle
    };
    enum class Step { Pure, Internal, External, Stalled };
    struct InputChange {
        uint64_t cycle;  // first clk_sys cycle at which the machine sees it
        uint32_t inputs;
    };
    struct SmRegs {
        uint32_t clkdiv = 0x00010000;
        uint32_t execctrl = 0x0001f000;
        uint32_t shiftctrl = 0x000c0000;
        uint32_t pinctrl = 0x14000000;
    };

    uint32_t div256() const;  // SM0 clock divider in 1/256 cycle
    bool unit_divider() const { return (sm_[0].clkdiv >> 8) == 0x100; }  // one tick per cycle
    uint64_t tick_cycle(uint64_t k) const;
    uint64_t ticks_before(uint64_t cycle) const;  // ticks with cycle < `cycle`
    // Executes the instruction of one tick of SM0 on `m`. With dry = true an
    // instruction with an effect outside the machine is not executed
    // (returns External); with dry = false effects reach the FIFOs, flags and
    // the DMA, at `cycle`.
    Step step(Machine& m, uint64_t cycle, bool dry);
    Step execute(Machine& m, uint16_t instr, bool forced, uint64_t cycle, bool dry);
    bool jmp_pin(const Machine& m) const;
    // Runs m through the ticks before `until` (dry: stops before the first
    // effect and returns its cycle). Returns kNoCycle when nothing stopped it.
    uint64_t simulate(Machine& m, std::size_t& next_input, uint64_t until, bool dry);
    void run_to(uint64_t cycle);
    void run_to_now();
    void plan();
    void keep_plan();
    // Whether the last plan still stands for the machine as it runs on (it
    // found an effect, or none at all, rather than giving up on its budget).
    bool plan_holds() const;
    void on_plan_event();
    void update_irqs() {
        if (irq_enabled_ || lines_ != 0) set_irq_lines();  // nothing enabled or forced: both lines stay low
    }
    void set_irq_lines();
    unsigned lines_ = 0;  // PIO0_IRQ_0 (bit 0) and _1 as last set
    bool irq_enabled_ = false;  // a bit of INTE or INTF set
    bool run_light(std::size_t& next_input, uint64_t until);
    void update_sensitivity();
    void decode_program();
    void pin_changed(unsigned gpio) override;
    void refresh_inputs();
    void take_unread(uint32_t now_in);
    [[noreturn]] void not_modelled(const std::string& what) const;

    static constexpr uint64_t kNoCycle = ~uint64_t{0};

    std::array<uint16_t, kInstrCount> imem_{};
    // The instruction memory decoded for the instructions a wait loop is made
    // of (JMP always, JMP PIN, without side-set); every other word takes
    // execute(). Redone whenever the program or SM0's configuration changes.
    // A PUSH without IfFull and side-set (the strobe watcher's) is decoded as
    // well: the look ahead from a wait loop finds it from the chains alone.
    enum class OpKind : uint8_t { Other, JmpAlways, JmpPin, Push };
    static bool is_jump(OpKind k) { return k == OpKind::JmpAlways || k == OpKind::JmpPin; }
    struct Op {
        OpKind kind = OpKind::Other;
        uint8_t target = 0;  // the jump's address
        uint8_t next = 0;    // the address after it, with the wrap
        uint8_t delay = 0;
        bool block = false;  // a blocking push
    };
    std::array<Op, kInstrCount> ops_{};
    unsigned jmp_pin_ = 0;
    // Where the decoded instructions lead from each address while the jump
    // pin reads 0 or 1: after `ticks` ticks to `exit`, an instruction of
    // another kind, or (cycle) round a loop entered after `ticks` ticks and
    // `period` ticks long. A stretch under unchanged inputs is crossed at once.
    struct Chain {
        bool cycle = false;
        uint8_t exit = 0;
        uint32_t ticks = 0;
        uint32_t period = 0;
    };
    std::array<std::array<Chain, kInstrCount>, 2> chains_{};
    unsigned chain_next(unsigned pc, unsigned pin) const {
        const Op& op = ops_[pc];
        return (op.kind == OpKind::JmpAlways || pin != 0) ? op.target : op.next;
    }
    // The state `ticks` ticks on from the start of the chain at m.pc (with
    // the pin reading `pin`): its address and the delay cycles left.
    void land_in_chain(Machine& m, unsigned pin, uint64_t ticks) const { land_in_chain(m.pc, m.delay, pin, ticks); }
    void land_in_chain(unsigned& pc, unsigned& delay, unsigned pin, uint64_t ticks) const;
    enum class Walk { Forever, Reached, Stepped };
    Walk walk_jumps(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next) const;
    bool flip_in_loop(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next, Walk& w) const;
    // plan() for a machine that only jumps, under its inputs to come, until a
    // push or for ever: false when the look ahead has to step instead.
    bool plan_through_jumps();
    bool plan_push(unsigned pc, uint64_t tick, uint32_t inputs, std::size_t next);
    // After a push foreseen by the DMA the machine only jumps round its loops:
    // the look that takes the push leaves m_ right after it (lag_), with the
    // input changes since still to take, and only what needs the machine
    // itself brings it up to synced_cycle_ (catch_up()). Only for programs
    // whose jumps and pushes have no delays, so that the jumps land alike in
    // one run or in several.
    bool lag_ = false;
    bool delay_free_ = false;
    bool push_and_lag(std::size_t applied, uint64_t cycle);
    void catch_up();
    bool plan_lagging_rise();
    // For a loop under pin level p that settles under the other level: every
    // address leads into a loop (within `entry` ticks at most) that, when the
    // level returns to p, leaves to `exit` after `ticks` ticks from wherever.
    struct Resettle {
        bool valid = false;
        uint8_t exit = 0;
        uint32_t ticks = 0;
        uint32_t entry = 0;
    };
    std::array<std::array<Resettle, kInstrCount>, 2> resettles_{};
    void decode_resettles();
    void plan_now();
    void pulse_rx(uint64_t cycle);
    // The cycle of the push whose DREQ pulse the DMA has taken ahead, kNoCycle
    // for none, and the machine right after it (before input change number
    // quiet_input_ counted over all ever taken).
    uint64_t foreseen_ = kNoCycle;
    unsigned quiet_pc_ = 0;
    uint64_t quiet_tick_ = 0;
    uint32_t quiet_inputs_ = 0;
    uint64_t quiet_input_ = 0;
    bool quiet_after_push() const;
    std::array<std::array<bool, kInstrCount>, 2> settles_{};
    // For a loop under pin level p whose every address leads under the other
    // level, without delays, to the same instruction after as many ticks:
    // that instruction and the ticks (cycle set: such a loop).
    std::array<std::array<Chain, kInstrCount>, 2> flips_{};
    std::array<SmRegs, kMachines> sm_{};
    Machine m_;
    bool enabled_ = false;
    uint64_t base_cycle_ = 0;
    uint64_t synced_cycle_ = 0;
    std::vector<InputChange> input_changes_;  // not yet reached by m_
    // The pins as last seen (seen), and the pins the program reads (reads):
    // changes of other pins come without a call, taken up at the next look.
    Pins::InputWatch watch_;
    uint32_t sensitivity_ = 0;               // pins the program can read
    uint32_t ctrl_ = 0;
    uint32_t fdebug_ = 0;
    uint32_t input_sync_bypass_ = 0;
    std::array<uint32_t, 2> inte_{}, intf_{};
    uint64_t executed_ = 0;
    uint64_t planned_cycle_ = 0;
    bool planned_effect_ = false;  // planned_cycle_ follows an effect, not the end of the look-ahead budget
    bool budget_stop_ = false;     // the last simulate() gave up on its budget
    bool reads_fifo_level_ = true; // an instruction may read a FIFO level (MOV STATUS, EXEC)
    // The look ahead's machine at the planned effect, kept for the run that
    // reaches it (until a register write or another plan), with the input
    // changes it had taken (counted over all ever taken), and the FDEBUG
    // stall flags the steps up to there set.
    Machine ahead_;
    bool ahead_jumps_ = false;  // ahead_ is m_ but for pc, tick and inputs (the look ahead only jumped)
    bool ahead_valid_ = false;
    uint64_t ahead_inputs_ = 0;
    uint64_t inputs_taken_ = 0;
    uint32_t ahead_fdebug_ = 0;
    uint32_t dry_fdebug_ = 0;
    void take_ahead(std::size_t& applied);
    DreqSink* dma_ = nullptr;
    Event plan_event_;
    // Loop detection: the tick at which each (pc, forced) state was last seen
    // in the current stretch of pure instructions.
    struct Seen {
        uint64_t gen = 0;
        uint64_t tick = 0;
    };
    std::array<Seen, 2 * kInstrCount> seen_{};
    uint64_t gen_ = 1;  // 64 bits: never wraps onto a stale entry
    // The last loop of pure steps found at each (pc, forced) state: from
    // `state` the machine comes back to it after `period` ticks (0: none
    // known), as long as no register of the block has been written since
    // (config_epoch_).
    struct KnownLoop {
        uint64_t period = 0;
        uint64_t epoch = 0;
        Machine state;
    };
    bool same_loop_state(const Machine& a, const Machine& b) const;
    std::array<KnownLoop, 2 * kInstrCount> loops_{};
    uint64_t config_epoch_ = 0;
};

}  // namespace sim
