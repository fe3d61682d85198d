// PIO0: the instruction memory, state machine 0 with its FIFOs, the IRQ
// flags, the two interrupt lines and the DREQs to the DMA.
//
// State machine 0 (sim/rp2040/pio_machine.h) executes the words in its instruction
// memory, decoded from their bit fields: JMP (all conditions, the jump pin),
// WAIT (GPIO, PIN, IRQ), IN, OUT, PUSH, PULL, MOV and SET to the scratch and
// shift registers, IRQ set/clear/wait, delays, wrap, and instructions forced
// through SM0_INSTR (they execute at the write, also while the machine is
// disabled). Its inputs are the GPIO levels as the peripherals see them
// (after the pads and INOVER), through a two-cycle synchroniser unless
// INPUT_SYNC_BYPASS is set. Not modelled (the run stops): state machines 1
// to 3 running, pin outputs (SET / OUT / MOV to PINS or PINDIRS, side-set),
// autopush and autopull, FIFO joins.
//
// The machine runs lazily: it is brought up to the cycle of each look
// (register access, DMA transfer, input change, its own event) by executing
// its ticks. The planner (sim/rp2040/pio_planner.h) says where it may jump instead:
// over jumps and loops, to the planned effect, and whether the DMA may count
// a push's DREQ pulse ahead so that no event is needed for it. Pins the
// program does not read change without a call to the model; it takes them up
// at its next look.
//
// Reference mode (set_shortcuts(false)): every tick of an enabled machine is
// executed at its cycle, from an event per tick, with no leap, look ahead,
// lag or foreseen pulse. The planner still plans at the same points, and each
// tick is checked against what its plan says (the invariants at PioPlanner):
// a plan that does not hold stops the run with a SimError. The machine then
// always has an event pending, so a run with nothing else to do ends at its
// run end instead of with sim::Deadlock.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/block.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/dreq.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/pio_machine.h"
#include "sim/rp2040/pio_planner.h"

namespace sim {

class Pio : public Block, public DreqSource, private PinListener, private PioRunState {
public:
    static constexpr unsigned kMachines = pio::kMachines;
    static constexpr unsigned kFifoDepth = pio::kFifoDepth;
    static constexpr unsigned kInstrCount = pio::kInstrCount;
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
    void set_shortcuts(bool on);
    bool shortcuts() const { return shortcuts_; }
    // Leaps over ticks and pushes left lagging: none in the reference mode.
    uint64_t shortcuts_taken() const { return shortcuts_taken_; }

private:
    friend class PioPlanner;  // for the look ahead's dry run
    static constexpr uint64_t kNoCycle = pio::kNoCycle;
    using InputChange = PioInputChange;

    // --- Running
    enum class Run : uint8_t {
        Stepped,  // every tick executed (the reference mode), checked against the plan
        Leaping,  // with the planner's leaps
        Dry,      // the look ahead on a copy: leaps, no effect, stops before the first one
    };
    // Runs m through the ticks before `until` under the input changes from
    // number `next_input` on; a dry run returns the cycle after the tick of
    // the first effect, or of its last tick when the budget ran out. kNoCycle
    // when nothing stopped it.
    uint64_t run(PioMachine& m, std::size_t& next_input, uint64_t until, Run how);
    PioStep tick(PioMachine& m, uint64_t cycle, bool dry);  // one tick with its DREQ pulse
    void step_checked(PioMachine& m, uint64_t cycle, uint64_t inputs_taken);
    void pulse(PioPulse p, uint64_t cycle);
    void run_to(uint64_t cycle);
    void run_to_now();
    void take_ahead(std::size_t& applied);
    bool push_and_lag(std::size_t applied, uint64_t cycle);
    void catch_up();
    // The input changes up to `cycle` taken by m_ after the first `applied`, all of them dropped.
    void take_inputs(std::size_t applied, uint64_t cycle);
    void drop_inputs(std::size_t applied);

    // --- Looks: the planner's decision acted on (or, in the reference mode, checked)
    void plan();
    void plan_now();
    void act(const PioPlanner::Decision& d);
    PioPlanner::Foresee foresee() const { return {dma_ != nullptr, ((inte_[0] | inte_[1]) & 1u) != 0}; }
    void keep_plan();
    bool plan_holds() const { return !look_pending() || planner_.planned_effect(); }
    bool look_pending() const { return shortcuts_ ? plan_event_.pending() : look_pending_; }
    void on_plan_event();
    void on_tick();
    void schedule_tick();

    // --- Interrupt lines and inputs
    unsigned intr(const PioMachine& m) const;
    unsigned lines_for(const PioMachine& m) const;
    void update_irqs() {
        if (irq_enabled_ || lines_ != 0) set_irq_lines();  // nothing enabled or forced: both lines stay low
    }
    void set_irq_lines();
    void update_sensitivity();
    void pin_changed(unsigned gpio) override;
    void refresh_inputs();
    void take_unread(uint32_t now_in);

    // The block's registers besides those of PioRunState.
    uint32_t ctrl_ = 0;
    uint32_t fdebug_ = 0;
    uint32_t input_sync_bypass_ = 0;
    std::array<uint32_t, 2> inte_{}, intf_{};
    unsigned lines_ = 0;        // PIO0_IRQ_0 (bit 0) and _1 as last set
    bool irq_enabled_ = false;  // a bit of INTE or INTF set

    bool enabled_ = false;
    uint64_t executed_ = 0;
    // The pins as last seen (seen), and the pins the program reads (reads):
    // changes of other pins come without a call, taken up at the next look.
    Pins::InputWatch watch_;

    DreqSink* dma_ = nullptr;
    PioPlanner planner_{*this, *this};
    bool lag_ = false;  // I6: m_ stands after a push, short of synced_cycle_
    Event plan_event_;
    bool shortcuts_ = true;
    uint64_t shortcuts_taken_ = 0;
    // The reference mode's tick: the event for the look at tick_look_, and whether the plan's look is pending.
    Event tick_event_;
    uint64_t tick_look_ = 0;
    bool look_pending_ = false;
    uint64_t counted_ahead_ = kNoCycle;  // a pulse the DMA counted before the switch to the reference mode
};

}  // namespace sim
