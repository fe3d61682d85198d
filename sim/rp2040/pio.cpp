#include "sim/rp2040/pio.h"

#include <algorithm>
#include <string>

#include "hw/regs/base.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/model_time.h"

namespace sim {

namespace {

constexpr uint32_t kCtrl = 0x000;
constexpr uint32_t kFstat = 0x004;
constexpr uint32_t kFdebug = 0x008;
constexpr uint32_t kFlevel = 0x00c;
constexpr uint32_t kTxf0 = 0x010;
constexpr uint32_t kRxf0 = 0x020;
constexpr uint32_t kIrq = 0x030;
constexpr uint32_t kIrqForce = 0x034;
constexpr uint32_t kInputSyncBypass = 0x038;
constexpr uint32_t kDbgPadout = 0x03c;
constexpr uint32_t kDbgPadoe = 0x040;
constexpr uint32_t kDbgCfginfo = 0x044;
constexpr uint32_t kInstrMem0 = 0x048;
constexpr uint32_t kSm0 = 0x0c8;
constexpr uint32_t kSmStride = 0x18;
constexpr uint32_t kIntr = 0x128;
constexpr uint32_t kIrq0Inte = 0x12c;

// Offsets inside one state machine's register group.
constexpr uint32_t kClkdiv = 0x00;
constexpr uint32_t kExecctrl = 0x04;
constexpr uint32_t kShiftctrl = 0x08;
constexpr uint32_t kAddr = 0x0c;
constexpr uint32_t kInstr = 0x10;
constexpr uint32_t kPinctrl = 0x14;

constexpr uint32_t kCfgInfo = (32u << 16) | (4u << 8) | 4u;  // IMEM_SIZE, SM_COUNT, FIFO_DEPTH
constexpr uint32_t kFjoin = 3u << 30;                        // SHIFTCTRL FJOIN_TX, FJOIN_RX
constexpr uint32_t kInputMask = pio::kInputMask;

}  // namespace

Pio::Pio(Chip& chip)
    : Block(chip, "PIO0", hw::PIO0_BASE, hw::resets::PIO0),
      plan_event_(chip.events(), [this](Picos) { on_plan_event(); }),
      tick_event_(chip.events(), [this](Picos) { on_tick(); }) {
    chip.pins().listen(Pins::kMask, *this, &watch_);
    watch_.seen = chip.pins().peripheral_inputs() & kInputMask;
    m_.inputs = watch_.seen;
}

// --- Running ---------------------------------------------------------------------------

// A push foreseen by the DMA has been counted there already.
inline void Pio::pulse(PioPulse p, uint64_t cycle) {
    if (p == PioPulse::Tx) {
        if (dma_ != nullptr) dma_->dreq_pulse(treq::kPio0Tx0, cycle);
    } else if ((planner_.take_foreseen(cycle) && shortcuts_) || cycle == counted_ahead_) {
        counted_ahead_ = kNoCycle;
    } else if (dma_ != nullptr) {
        dma_->dreq_pulse(treq::kPio0Rx0, cycle);
    }
}

inline PioStep Pio::tick(PioMachine& m, uint64_t cycle, bool dry) {
    PioPulse p = PioPulse::None;
    const PioStep r = m.step(program_, sm_[0], dry, dry ? planner_.dry_fdebug() : fdebug_, p);
    if (p != PioPulse::None) pulse(p, cycle);
    return r;
}

uint64_t Pio::run(PioMachine& m, std::size_t& next_input, uint64_t until, Run how) {
    const bool dry = how == Run::Dry;
    const bool leaping = how != Run::Stepped;
    if (leaping) planner_.start_run(dry);
    for (;;) {
        uint64_t bound = until;
        const bool input_bound = next_input < input_changes_.size() && input_changes_[next_input].cycle < bound;
        if (input_bound) bound = input_changes_[next_input].cycle;
        const uint64_t end_tick = ticks_before(bound);  // the ticks before it see m.inputs
        while (m.tick < end_tick) {
            if (leaping) {
                const PioPlanner::Leap leap = planner_.leap(m, end_tick, dry);
                if (leap.kind == PioPlanner::Leap::Forever) return kNoCycle;
                if (leap.kind != PioPlanner::Leap::None) {
                    if (!dry) {
                        executed_ += leap.ticks;
                        ++shortcuts_taken_;
                    }
                    if (leap.kind == PioPlanner::Leap::Chain) {
                        m.tick += leap.ticks;
                        m.pc = leap.pc;
                        continue;
                    }
                    if (leap.kind == PioPlanner::Leap::Landed) {
                        m.pc = leap.pc;
                        m.delay = leap.delay;
                        m.tick = end_tick;
                        break;
                    }
                    m.tick += leap.ticks;  // round a loop
                    if (m.tick >= end_tick) break;
                }
            }
            const uint64_t c = tick_cycle(m.tick);
            if (!leaping) {
                step_checked(m, c, inputs_taken_ + next_input);
                continue;
            }
            const PioStep r = tick(m, c, dry);
            if (dry && r == PioStep::External) return c + 1;  // run up to and including this tick
            ++m.tick;
            if (!dry) ++executed_;
            if (r == PioStep::Internal || r == PioStep::External) planner_.changed();
            if (dry && planner_.over_budget()) return tick_cycle(m.tick);
        }
        if (!input_bound) return kNoCycle;
        m.inputs = input_changes_[next_input].inputs;
        ++next_input;
        if (leaping) planner_.changed();
    }
}

// The reference mode's tick, checked against the plan (the invariants at PioPlanner).
void Pio::step_checked(PioMachine& m, uint64_t cycle, uint64_t inputs_taken) {
    const PioPlanner::Claim claim = planner_.claim(m, cycle, inputs_taken, look_pending_, fdebug_);
    const unsigned lines = claim == PioPlanner::Claim::ForeseenPush ? lines_for(m) : 0;
    const PioStep r = tick(m, cycle, false);
    ++m.tick;
    ++executed_;
    planner_.confirm(claim, cycle, r, claim != PioPlanner::Claim::ForeseenPush || lines_for(m) == lines);
}

void Pio::run_to(uint64_t cycle) {
    if (cycle <= synced_cycle_) return;
    std::size_t applied = 0;
    if (enabled_ && !shortcuts_) {
        run(m_, applied, cycle, Run::Stepped);
    } else if (enabled_) {
        if (planner_.ahead_due(cycle, synced_cycle_, inputs_taken_)) {
            const bool jumps = planner_.ahead_jumps();
            take_ahead(applied);
            lag_ = false;  // m_ stands at the push now
            if (jumps && planner_.delay_free() && push_and_lag(applied, cycle)) return;
        }
        lag_ = false;  // the run goes on from m_, lagging or not: only jumps lie between
        run(m_, applied, cycle, Run::Leaping);
    }
    take_inputs(applied, cycle);
    synced_cycle_ = cycle;
    update_irqs();
}

void Pio::take_inputs(std::size_t applied, uint64_t cycle) {
    // Inputs the machine has reached (or, disabled, that came before the cycle).
    while (applied < input_changes_.size() && input_changes_[applied].cycle <= cycle) {
        m_.inputs = input_changes_[applied].inputs;
        ++applied;
    }
    drop_inputs(applied);
}

void Pio::drop_inputs(std::size_t applied) {
    input_changes_.erase(input_changes_.begin(), input_changes_.begin() + static_cast<std::ptrdiff_t>(applied));
    inputs_taken_ += applied;
}

void Pio::run_to_now() {
    refresh_inputs();
    run_to(acting_cycle(chip_));
    if (lag_) catch_up();
}

// I4: the machine as the look ahead left it, right before the planned effect.
// The FIFOs and flags are the machine's own (a pop may have come since), the
// inputs those the pins have given since.
inline void Pio::take_ahead(std::size_t& applied) {
    planner_.drop_ahead();
    const PioMachine& ahead = planner_.ahead();
    applied = static_cast<std::size_t>(planner_.ahead_inputs() - inputs_taken_);
    executed_ += ahead.tick - m_.tick;
    fdebug_ |= planner_.ahead_fdebug();  // the stalls on the way
    const uint32_t inputs = applied > 0 ? input_changes_[applied - 1].inputs : m_.inputs;
    if (planner_.ahead_jumps()) {  // the look ahead only jumped: the rest of the machine is m_'s
        m_.pc = ahead.pc;
        m_.tick = ahead.tick;
        m_.delay = 0;
        m_.inputs = inputs;
        return;
    }
    const PioFifo rx = m_.rx, tx = m_.tx;
    const uint8_t irq = m_.irq;
    m_ = ahead;
    m_.rx = rx;
    m_.tx = tx;
    m_.irq = irq;
    m_.inputs = inputs;
}

// I6: the planned push the machine has reached, after which it only jumps
// round its loops under the input changes known: the push is made, and m_
// stays right after it, the jumps up to the look left for catch_up() or for
// the next run. False (nothing done) when the run has to go on as usual.
inline bool Pio::push_and_lag(std::size_t applied, uint64_t cycle) {
    if (!planner_.may_lag_after_push(m_, applied, cycle)) return false;
    tick(m_, tick_cycle(m_.tick), false);
    ++m_.tick;
    ++executed_;
    drop_inputs(applied);
    synced_cycle_ = cycle;
    lag_ = true;
    ++shortcuts_taken_;
    update_irqs();
    return true;
}

// m_ brought from where push_and_lag() left it up to synced_cycle_, as the
// run there would have left it.
void Pio::catch_up() {
    lag_ = false;
    std::size_t applied = 0;
    run(m_, applied, synced_cycle_, Run::Leaping);
    take_inputs(applied, synced_cycle_);
}

// --- Looks ------------------------------------------------------------------------------------

void Pio::plan() {
    const uint64_t had = planner_.foreseen();
    planner_.set_foreseen(kNoCycle);
    plan_now();
    // A pulse the DMA has counted already stays left out.
    if (had != kNoCycle && planner_.foreseen() == kNoCycle && shortcuts_ &&
        !dma_->dreq_foreseen(treq::kPio0Rx0, DreqSink::kNoPulse)) {
        planner_.set_foreseen(had);
    }
    if (!shortcuts_) {
        planner_.new_claims();
        schedule_tick();
    }
}

inline void Pio::plan_now() {
    planner_.drop_ahead();
    if (lag_) {
        PioPlanner::Decision d;
        if (planner_.plan_lagging_rise(d, foresee())) {
            act(d);
            return;
        }
        catch_up();
    }
    if (!enabled_) {
        act(PioPlanner::Decision{});
        return;
    }
    act(planner_.plan(foresee()));
}

// The reference mode tells the DMA nothing ahead; it checks the foreseeable
// push as if the DMA had taken it.
inline void Pio::act(const PioPlanner::Decision& d) {
    if (d.kind == PioPlanner::Decision::Push &&
        (!shortcuts_ || (dma_ != nullptr && dma_->dreq_foreseen(treq::kPio0Rx0, d.push)))) {
        planner_.set_foreseen(d.push);
    } else if (d.kind != PioPlanner::Decision::None) {
        if (shortcuts_) {
            plan_event_.schedule_at(time_of_cycle(chip_, d.look));
        } else {
            look_pending_ = true;
        }
        return;
    }
    if (shortcuts_) {
        plan_event_.cancel();
    } else {
        look_pending_ = false;
    }
}

// What plan() does when its look ahead would come to the same result: the
// machine has only gone on along the path the look ahead took, and nothing
// it looked at has changed before the planned effect.
void Pio::keep_plan() {
    if (shortcuts_ && plan_event_.pending()) {
        plan_event_.schedule_at(time_of_cycle(chip_, planner_.planned_cycle()));
    }
}

void Pio::on_plan_event() {
    const uint64_t at = planner_.planned_cycle();
    ActingAt acting(chip_, at);
    run_to(at);
    plan();
}

// The reference mode: the tick before tick_look_ made at its cycle; the plan's look when it is due.
void Pio::on_tick() {
    const uint64_t at = tick_look_;
    ActingAt acting(chip_, at);
    run_to(at);
    if (look_pending_ && planner_.planned_cycle() <= at) {
        look_pending_ = false;
        plan();
    } else {
        schedule_tick();
    }
}

void Pio::schedule_tick() {
    if (shortcuts_ || !enabled_) {
        tick_event_.cancel();
        return;
    }
    tick_look_ = std::max(tick_cycle(m_.tick), synced_cycle_) + 1;
    tick_event_.schedule_at(time_of_cycle(chip_, tick_look_));
}

// Meant for a machine not yet running (a chip option); a running one is
// brought up to now and planned again, and a pulse the DMA has counted ahead
// stays left out.
void Pio::set_shortcuts(bool on) {
    if (on == shortcuts_) return;
    run_to_now();  // catches a lag up
    if (shortcuts_ && planner_.foreseen() != kNoCycle &&
        !dma_->dreq_foreseen(treq::kPio0Rx0, DreqSink::kNoPulse)) {
        counted_ahead_ = planner_.foreseen();
    }
    planner_.set_foreseen(kNoCycle);
    plan_event_.cancel();
    tick_event_.cancel();
    look_pending_ = false;
    shortcuts_ = on;
    plan();
}

void Pio::clocks_changing() { run_to_now(); }

// Ticks are counted in clk_sys cycles; only the instant of the next one moves.
void Pio::clocks_changed() { plan(); }

// --- Interrupt lines and DREQs ----------------------------------------------------------

// INTR: SM0..3 RXNEMPTY (3:0), TXNFULL (7:4), IRQ flags 0..3 (11:8); the FIFOs of SM1..3 stay empty.
unsigned Pio::intr(const PioMachine& m) const {
    return (m.rx.count > 0 ? 1u : 0u) | (m.tx.full() ? 0u : 1u << 4) | (0xeu << 4) | (uint32_t{m.irq & 0xfu} << 8);
}

unsigned Pio::lines_for(const PioMachine& m) const {
    const uint32_t i = intr(m);
    return (((i & inte_[0]) | intf_[0]) != 0 ? 1u : 0u) | (((i & inte_[1]) | intf_[1]) != 0 ? 2u : 0u);
}

void Pio::set_irq_lines() {
    // The PIO is the only driver of its two lines: most looks change neither.
    const unsigned lines = lines_for(m_);
    if (lines == lines_) return;
    lines_ = lines;
    chip_.set_irq_line(kIrq0, (lines & 1u) != 0);
    chip_.set_irq_line(kIrq1, (lines & 2u) != 0);
}

unsigned Pio::dreq_level(unsigned n) {
    run_to_now();
    if (n == treq::kPio0Rx0) return m_.rx.count;
    if (n == treq::kPio0Tx0) return kFifoDepth - m_.tx.count;
    if (n < treq::kPio0Rx0) return kFifoDepth;  // the empty TX FIFOs of SM1..3
    return 0;
}

// --- Inputs ------------------------------------------------------------------------------

void Pio::pin_changed(unsigned) { refresh_inputs(); }

// Pins report changes of their level; a change of IO_BANK0 INOVER or of the
// pad's IE changes what the peripherals see without one, so every look at
// the machine compares as well.
void Pio::refresh_inputs() {
    if (watch_.has_passed) {
        // Updates of pins the program does not read, taken as they came.
        watch_.has_passed = false;
        take_unread(watch_.passed & kInputMask);
    }
    const uint32_t now_in = chip_.pins().peripheral_inputs() & kInputMask;
    const uint32_t changed = now_in ^ watch_.seen;
    if (changed == 0) return;
    if (!(changed & program_.read_pins)) {
        take_unread(now_in);
        return;
    }
    watch_.seen = now_in;
    uint64_t c = acting_cycle(chip_) + (((changed & ~input_sync_bypass_) != 0) ? kInputSyncCycles : 0);
    if (c <= synced_cycle_) {
        if (lag_) catch_up();  // the lagging run to the look must not see it
        if (!shortcuts_ && c < synced_cycle_) {
            // The machine stepped past the cycle it had to see the change at.
            throw SimError("PIO0: an input change for cycle " + std::to_string(c) + " came after cycle " +
                           std::to_string(synced_cycle_));
        }
    }
    if (!input_changes_.empty()) c = std::max(c, input_changes_.back().cycle);
    input_changes_.push_back({c, now_in});
    // A change the machine sees only after the planned effect cannot move it;
    // after a foreseen push it has to leave the machine in its loops.
    if (look_pending() && planner_.planned_effect() && c >= planner_.planned_cycle()) {
        keep_plan();
    } else if (!(planner_.foreseen() != kNoCycle && c >= planner_.planned_cycle() && planner_.quiet_after_push())) {
        plan();
    }
}

// The program reads none of the pins that changed: when they changed does not matter.
void Pio::take_unread(uint32_t now_in) {
    const uint32_t changed = now_in ^ watch_.seen;
    if (changed == 0) return;  // changed and back since the last look
    watch_.seen = now_in;
    m_.inputs = (m_.inputs & ~changed) | (now_in & changed);
    for (InputChange& ic : input_changes_) ic.inputs = (ic.inputs & ~changed) | (now_in & changed);
}

// The decoded program and the pins it reads: after every change of the words or the configuration.
void Pio::update_sensitivity() {
    program_.decode(sm_[0], m_.exec_pending, m_.exec_instr);
    watch_.reads = program_.read_pins;
    planner_.decode();
}

// --- Registers ---------------------------------------------------------------------------

uint32_t Pio::peek(uint32_t offset) {
    run_to_now();
    if (offset >= kSm0 && offset < kSm0 + kMachines * kSmStride) {
        const unsigned sm = (offset - kSm0) / kSmStride;
        const PioSmConfig& r = sm_[sm];
        switch ((offset - kSm0) % kSmStride) {
            case kClkdiv: return r.clkdiv;
            case kExecctrl:
                return (r.execctrl & 0x7fffffffu) | ((sm == 0 && m_.exec_pending) ? 1u << 31 : 0u);  // EXEC_STALLED
            case kShiftctrl: return r.shiftctrl;
            case kAddr: return sm == 0 ? m_.pc : 0;
            case kInstr:
                return sm == 0 ? (m_.exec_pending ? m_.exec_instr : program_.words[m_.pc]) : program_.words[0];
            case kPinctrl: return r.pinctrl;
            default: unmodelled();
        }
    }
    if (offset >= kInstrMem0 && offset < kInstrMem0 + 4 * kInstrCount) {
        return 0;  // write-only
    }
    switch (offset) {
        case kCtrl:
            return ctrl_ & 0xfu;
        case kFstat: {
            uint32_t v = 0x0e000e00;  // SM1..3: RX and TX empty
            if (m_.rx.full()) v |= 1u << 0;
            if (m_.rx.count == 0) v |= 1u << 8;
            if (m_.tx.full()) v |= 1u << 16;
            if (m_.tx.count == 0) v |= 1u << 24;
            return v;
        }
        case kFdebug:
            return fdebug_;
        case kFlevel:
            return (m_.tx.count & 0xfu) | ((m_.rx.count & 0xfu) << 4);
        case kIrq:
            return m_.irq;
        case kIrqForce:
            return 0;
        case kInputSyncBypass:
            return input_sync_bypass_;
        case kDbgPadout:
        case kDbgPadoe:
            return 0;  // the machines drive no pins
        case kDbgCfginfo:
            return kCfgInfo;
        case kIntr:
            return intr(m_);
        default:
            break;
    }
    if (offset >= kIrq0Inte && offset < kIrq0Inte + 6 * 4) {  // IRQ0_INTE/F/S, IRQ1_INTE/F/S
        const unsigned i = (offset - kIrq0Inte) / 12;
        const unsigned reg = ((offset - kIrq0Inte) % 12) / 4;
        return reg == 0 ? inte_[i] : reg == 1 ? intf_[i] : ((intr(m_) & inte_[i]) | intf_[i]);
    }
    if (offset >= kTxf0 && offset < kRxf0 + 16) {
        return 0;
    }
    unmodelled();
}

uint32_t Pio::read(uint32_t offset) {
    if (offset >= kRxf0 && offset < kRxf0 + 16) {
        // Mostly the DMA's pop, finding the inputs as last seen.
        if (watch_.has_passed || (chip_.pins().peripheral_inputs() & kInputMask) != watch_.seen) refresh_inputs();
        run_to(acting_cycle(chip_));  // the FIFO is up to date; the machine may lag
        if (offset != kRxf0 || m_.rx.count == 0) {
            fdebug_ |= pio::kRxUnder << ((offset - kRxf0) / 4);  // the FIFO stays as it is
            return 0;
        }
        const bool was_full = m_.rx.full();
        const uint32_t v = m_.rx.pop();
        update_irqs();
        // A push stalled on the full FIFO can go on; otherwise only a program
        // that reads the FIFO level sees the difference.
        if (!was_full && !program_.reads_fifo_level && plan_holds()) {
            keep_plan();
        } else {
            plan();
        }
        return v;
    }
    if (offset >= kTxf0 && offset < kTxf0 + 16) {
        return 0;  // write-only
    }
    return peek(offset);
}

void Pio::write(uint32_t offset, uint32_t value) {
    const uint64_t c = acting_cycle(chip_);
    refresh_inputs();
    run_to(c);
    if (lag_) catch_up();
    planner_.drop_ahead();
    planner_.forget_loops();  // the program, the configuration or a flag may change
    if (offset >= kInstrMem0 && offset < kInstrMem0 + 4 * kInstrCount) {
        program_.words[(offset - kInstrMem0) / 4] = static_cast<uint16_t>(value);
        update_sensitivity();
        plan();
        return;
    }
    if (offset >= kSm0 && offset < kSm0 + kMachines * kSmStride) {
        const unsigned sm = (offset - kSm0) / kSmStride;
        PioSmConfig& r = sm_[sm];
        switch ((offset - kSm0) % kSmStride) {
            case kClkdiv:
                r.clkdiv = value & 0xffffff00u;
                if (sm == 0) {
                    base_cycle_ = c + 1;  // the new divider counts from here
                    m_.tick = 0;
                }
                break;
            case kExecctrl:
                r.execctrl = value & 0x7fffff9fu;
                break;
            case kShiftctrl:
                if (value & kFjoin) {
                    throw UnmodelledAccess(chip_.access_address(), true, "PIO FIFO join");
                }
                r.shiftctrl = value & 0xffff0000u;
                break;
            case kAddr:
                return;  // read-only
            case kInstr: {
                if (sm != 0) {
                    throw UnmodelledAccess(chip_.access_address(), true, "PIO state machines 1 to 3");
                }
                // Executes at once, also while the machine is disabled.
                PioPulse p = PioPulse::None;
                const PioStep s = m_.execute(r, static_cast<uint16_t>(value), true, false, fdebug_, p);
                if (p != PioPulse::None) pulse(p, c);
                ++executed_;
                if (s == PioStep::Stalled) {
                    m_.exec_pending = true;
                    m_.exec_instr = static_cast<uint16_t>(value);
                }
                update_irqs();
                break;
            }
            case kPinctrl:
                r.pinctrl = value;
                break;
            default:
                unmodelled();
        }
        update_sensitivity();
        plan();
        return;
    }
    switch (offset) {
        case kCtrl: {
            if (value & 0xeu) {
                throw UnmodelledAccess(chip_.access_address(), true, "PIO state machines 1 to 3");
            }
            const bool enable = value & 1u;
            if (value & (1u << 4)) m_.restart();  // SM_RESTART
            if ((enable && !enabled_) || (value & (1u << 8))) {  // enabled, or CLKDIV_RESTART
                base_cycle_ = c + 1;
                m_.tick = 0;
            }
            enabled_ = enable;
            ctrl_ = value & 0xfu;
            update_sensitivity();
            plan();
            return;
        }
        case kFdebug:
            fdebug_ &= ~value;  // write 1 to clear
            return;
        case kTxf0:
            if (m_.tx.full()) {
                fdebug_ |= pio::kTxOver;  // the word is dropped
            } else {
                m_.tx.push(value);
            }
            update_irqs();
            plan();
            return;
        case kTxf0 + 4:
        case kTxf0 + 8:
        case kTxf0 + 12:
            throw UnmodelledAccess(chip_.access_address(), true, "PIO state machines 1 to 3");
        case kIrq:
            m_.irq &= static_cast<uint8_t>(~value);  // write 1 to clear
            update_irqs();
            plan();
            return;
        case kIrqForce:
            m_.irq |= static_cast<uint8_t>(value);
            update_irqs();
            plan();
            return;
        case kInputSyncBypass:
            input_sync_bypass_ = value;
            return;
        default:
            break;
    }
    if (offset >= kIrq0Inte && offset < kIrq0Inte + 6 * 4) {
        const unsigned i = (offset - kIrq0Inte) / 12;
        const unsigned reg = ((offset - kIrq0Inte) % 12) / 4;
        if (reg == 0) inte_[i] = value & 0xfffu;
        if (reg == 1) intf_[i] = value & 0xfffu;
        irq_enabled_ = (inte_[0] | inte_[1] | intf_[0] | intf_[1]) != 0;
        update_irqs();
        return;
    }
    if (offset == kFstat || offset == kFlevel || offset == kIntr || offset == kDbgCfginfo ||
        (offset >= kRxf0 && offset < kRxf0 + 16)) {
        return;  // read-only
    }
    unmodelled();
}

void Pio::reset() {
    planner_.forget_loops();
    planner_.drop_ahead();
    lag_ = false;
    plan_event_.cancel();
    tick_event_.cancel();
    look_pending_ = false;
    counted_ahead_ = kNoCycle;
    if (planner_.foreseen() != kNoCycle && (!shortcuts_ || dma_->dreq_foreseen(treq::kPio0Rx0, DreqSink::kNoPulse))) {
        planner_.set_foreseen(kNoCycle);
    }
    program_.words.fill(0);
    sm_.fill(PioSmConfig{});
    m_ = PioMachine{};
    enabled_ = false;
    base_cycle_ = chip_.cycles();
    synced_cycle_ = chip_.cycles();
    input_changes_.clear();
    watch_.seen = chip_.pins().peripheral_inputs() & kInputMask;
    watch_.has_passed = false;
    m_.inputs = watch_.seen;
    ctrl_ = 0;
    fdebug_ = 0;
    input_sync_bypass_ = 0;
    inte_.fill(0);
    intf_.fill(0);
    irq_enabled_ = false;
    update_sensitivity();
    update_irqs();
}

unsigned Pio::sm0_pc() {
    run_to_now();
    return m_.pc;
}

unsigned Pio::sm0_rx_level() {
    run_to_now();
    return m_.rx.count;
}

uint32_t Pio::sm0_x() {
    run_to_now();
    return m_.x;
}

uint32_t Pio::irq_flags() {
    run_to_now();
    return m_.irq;
}

}  // namespace sim
