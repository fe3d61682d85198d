// What lets the PIO model (sim/rp2040/pio.h) pass over time without executing every
// tick of its state machine: it decides how far the model may jump, and
// changes nothing of the model itself.
//
// - Leaps in a run: a stretch of plain jumps (JMP always, JMP PIN) under
//   unchanged inputs is crossed at once along its decoded chain, to the next
//   other instruction or round its loop; a stretch of pure steps that comes
//   back to a state seen before is a loop and is passed over whole, and such
//   a loop is remembered for later runs from the same state.
// - The look ahead: the next tick with an effect outside the machine (a push,
//   a pull, an IRQ flag; also a feature not modelled, so that its error comes
//   at its instant) is worked out and the model looks again at the cycle
//   after it; from a wait loop of jumps it follows the chains alone, through
//   the input changes to come, to a push or to a loop no change leaves.
// - Foreseen pushes and lag: a push that changes no interrupt line, after
//   which the machine only jumps round its loops, may be told to the DMA
//   ahead instead of being looked at; the model makes such a push at its next
//   look and is left right after it, its jumps worked out only when
//   something needs the machine itself.
//
// Invariants between the model and the planner. With shortcuts off the model
// steps every tick, the planner still plans at the same points, and each tick
// is checked against I3 to I5 (claim(), confirm(), Pio::step_checked); I1
// holds by construction, I2 and I6 do not arise there (a stepped run
// remembers no loop, nothing lags). Those plans start from the machine as
// stepped up to the look; a plan the shortcuts make from a machine left
// behind (lagging, or short of a push the DMA counts) is checked only by
// comparing what both modes produce (the access digests, tests/sim/pio_test.cpp).
// I1 Tables. jmp_pin_, unit_divider_, chains_, settles_, flips_, resettles_
//    and delay_free_ are those of the model's decoded program and SM0's
//    configuration: decode() follows every change of either
//    (Pio::update_sensitivity).
// I2 Loops. A loop kept at (pc, forced) brings the machine from its state
//    back to it after `period` pure ticks, as long as its epoch is the
//    current one: every register write and the block's reset start a new one.
// I3 Plan. From the model's machine at the cycle it is synced to, under the
//    input changes it lists, the next effect comes at the tick of cycle
//    planned_cycle_ - 1 (planned_effect_), or none comes before planned_cycle_
//    (the look ahead's budget ran out), or, with no look pending and nothing
//    foreseen, none comes until the next plan. Every change the machine can
//    see goes through a plan, or keeps it (Pio::keep_plan) only where it
//    cannot move that effect: an input change seen at or after the planned
//    cycle, a pop from an RX FIFO that was not full when no instruction
//    reads a FIFO level.
// I4 Ahead. ahead_valid_: ahead_ is the machine right before that effect
//    (program counter, delay, tick and, unless ahead_jumps_, every register),
//    after input change number ahead_inputs_ (counted over all the model has
//    ever taken), with ahead_fdebug_ the stall flags set on the way. Its
//    FIFOs and IRQ flags are the model's own: no effect lies before it.
// I5 Foreseen. foreseen_ is the tick cycle of a push the DMA has counted:
//    the model makes it there and pulses nothing; the push changes no
//    interrupt line; no look is pending, and after the push the machine only
//    jumps (or waits in a jump's delay) until the next plan. An input change
//    seen after the push keeps this without a plan only where the machine
//    still only jumps under it (quiet_after_push()).
// I6 Lag (the model's lag_). The machine stands right after such a push or
//    a planned one; the ticks from there to the synced cycle are jumps of a
//    program without delays on its jumps and pushes, at a divider of 1, under
//    the input changes still listed. A plan, a register access other than a
//    pop from RXF0, a DREQ level asked and an input change dated at or before
//    the synced cycle catch it up first; a run past the synced cycle goes on
//    from it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/rp2040/pio_machine.h"

namespace sim {

class Pio;

class PioPlanner {
public:
    static constexpr uint64_t kNoCycle = pio::kNoCycle;
    static constexpr uint64_t kNoTick = pio::kNoTick;
    static constexpr uint64_t kPlanBudget = 100000;  // ticks looked ahead before the model looks again

    // `s` is the model's state machine; `pio` runs the look ahead.
    PioPlanner(Pio& pio, const PioRunState& s) : pio_(pio), s_(s) {}

    // I1: the tables from the model's decoded program and configuration.
    void decode();
    // I2: loops found so far no longer count.
    void forget_loops() { ++epoch_; }

    // --- Leaps within a run (Pio::run) ---
    struct Leap {
        enum Kind : uint8_t {
            None,     // step this tick
            Chain,    // jumps to the chain's exit: `ticks` on, at `pc`
            Landed,   // jumps up to the end tick: there at `pc`, waiting `delay`
            Loop,     // `ticks` passed over round a loop, the state unchanged
            Forever,  // round a loop for ever (only with no end tick)
        };
        Kind kind = None;
        uint8_t pc = 0;
        uint8_t delay = 0;
        uint64_t ticks = 0;
    };
    void start_run(bool dry) {
        ++gen_;
        if (dry) {
            budget_stop_ = false;
            steps_ = 0;
        }
    }
    // How far `m` may jump from its tick towards `end_tick` (the ticks before
    // it see m.inputs); kNoTick: for as long as it takes.
    Leap leap(const PioMachine& m, uint64_t end_tick, bool dry);
    // The registers or the inputs changed: a state seen before no longer means a loop.
    void changed() { ++gen_; }
    // A dry run's step: true when the look ahead has to stop.
    bool over_budget() {
        if (++steps_ <= kPlanBudget) return false;
        budget_stop_ = true;
        return true;
    }
    uint32_t& dry_fdebug() { return dry_fdebug_; }

    // --- Plans ---
    // What the model allows of a push told to the DMA ahead: a DMA to tell,
    // and whether SM0's RXNEMPTY drives an interrupt line (then only a push
    // into a FIFO that holds words already keeps the lines as they are).
    struct Foresee {
        bool dma = false;
        bool rx_irq = false;
    };
    struct Decision {
        enum Kind : uint8_t {
            None,  // no effect until the inputs change: no look
            Look,  // a look at `look`
            Push,  // a look at `look`, unless the DMA takes the pulse of the push at `push` ahead
        };
        Kind kind = None;
        uint64_t look = kNoCycle;
        uint64_t push = kNoCycle;
    };
    // From the model's machine at its synced cycle (enabled, not lagging).
    Decision plan(Foresee f);
    // From the machine lagging after a push, for the next strobe (false: catch up and plan()).
    bool plan_lagging_rise(Decision& d, Foresee f);
    uint64_t planned_cycle() const { return planned_cycle_; }
    bool planned_effect() const { return planned_effect_; }

    // I4: the machine the look ahead left at the planned effect, when a run
    // to `cycle` from the synced cycle reaches it.
    bool ahead_due(uint64_t cycle, uint64_t synced, uint64_t inputs_taken) const {
        return ahead_valid_ && cycle >= planned_cycle_ && synced < planned_cycle_ && ahead_inputs_ >= inputs_taken;
    }
    const PioMachine& ahead() const { return ahead_; }
    bool ahead_jumps() const { return ahead_jumps_; }
    uint64_t ahead_inputs() const { return ahead_inputs_; }
    uint32_t ahead_fdebug() const { return ahead_fdebug_; }
    void drop_ahead() { ahead_valid_ = false; }

    // I5: the push whose pulse the DMA has counted.
    uint64_t foreseen() const { return foreseen_; }
    void set_foreseen(uint64_t cycle) { foreseen_ = cycle; }
    bool take_foreseen(uint64_t cycle) {
        if (cycle != foreseen_) return false;
        foreseen_ = kNoCycle;
        return true;
    }
    // Whether the machine after the foreseen push only jumps under the input
    // changes known so far, round a loop in the end.
    bool quiet_after_push() const;

    // I6: whether the model may stop right after the push `m` is at, with
    // input changes from number `next` on still to come, for a look at `cycle`.
    bool may_lag_after_push(const PioMachine& m, std::size_t next, uint64_t cycle) const;
    bool delay_free() const { return delay_free_; }

    // --- The reference mode's checks (I3 to I5) ---
    enum class Claim : uint8_t { Free, Quiet, Effect, ForeseenPush, OnlyJumps };
    // What the plan says of the tick at `cycle` (throws when I4 fails there).
    Claim claim(const PioMachine& m, uint64_t cycle, uint64_t inputs_taken, bool look_pending, uint32_t fdebug) const;
    // The tick made: throws unless it kept the claim.
    void confirm(Claim c, uint64_t cycle, PioStep r, bool lines_kept);
    void new_claims() { after_push_ = false; }

private:
    struct Chain {
        bool cycle = false;  // round a loop entered after `ticks` ticks, `period` ticks long
        uint8_t exit = 0;    // or out of the chain to `exit` after `ticks` ticks
        uint32_t ticks = 0;
        uint32_t period = 0;
    };
    unsigned chain_next(unsigned pc, unsigned pin) const;
    unsigned pin_of(uint32_t inputs) const { return (inputs >> jmp_pin_) & 1u; }
    // The chain crossing: true when the jumps from `pc` (no delay under way)
    // lead out of the chain before `end_tick` (pc and tick moved there).
    bool cross_chain(unsigned& pc, uint64_t& tick, unsigned pin, uint64_t end_tick) const {
        const Chain& ch = chains_[pin][pc];
        if (ch.cycle || ch.ticks > end_tick - tick) return false;
        tick += ch.ticks;
        pc = ch.exit;
        return true;
    }
    // Where the jumps from `pc` lead after `ticks` ticks: the address and the delay cycles left.
    void land_in_chain(unsigned& pc, unsigned& delay, unsigned pin, uint64_t ticks) const;
    void decode_resettles();
    enum class Walk { Forever, Reached, Stepped };
    Walk walk_jumps(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next) const;
    bool flip_in_loop(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next, Walk& w) const;
    bool plan_through_jumps(Decision& d, Foresee f);
    bool plan_push(unsigned pc, uint64_t tick, uint32_t inputs, std::size_t next, Decision& d, Foresee f);
    bool same_loop_state(const PioMachine& a, const PioMachine& b) const;
    [[noreturn]] void broken(const char* what, uint64_t cycle) const;

    Pio& pio_;
    const PioRunState& s_;

    // I1: the jump pin and whether the divider is 1, and where the decoded
    // jumps lead from each address while the jump pin reads 0 or 1.
    unsigned jmp_pin_ = 0;
    bool unit_divider_ = true;
    std::array<std::array<Chain, pio::kInstrCount>, 2> chains_{};
    // A loop under pin level p whose every address leads into a loop under
    // the other level: a change of the pin, whenever it comes, ends in a loop.
    std::array<std::array<bool, pio::kInstrCount>, 2> settles_{};
    // A loop under pin level p whose every address leads under the other
    // level, without delays, to the same instruction after as many ticks:
    // that instruction and the ticks (cycle set: such a loop).
    std::array<std::array<Chain, pio::kInstrCount>, 2> flips_{};
    // A loop under pin level p that settles under the other level: every
    // address leads into a loop (within `entry` ticks at most) that, when the
    // level returns to p, leaves to `exit` after `ticks` ticks from wherever.
    struct Resettle {
        bool valid = false;
        uint8_t exit = 0;
        uint32_t ticks = 0;
        uint32_t entry = 0;
    };
    std::array<std::array<Resettle, pio::kInstrCount>, 2> resettles_{};
    bool delay_free_ = false;  // no jump and no decoded push has a delay

    // I2: the tick at which each (pc, forced) state was last seen in the
    // current stretch of pure steps, and the last loop found there.
    struct Seen {
        uint64_t gen = 0;
        uint64_t tick = 0;
    };
    std::array<Seen, 2 * pio::kInstrCount> seen_{};
    uint64_t gen_ = 1;  // 64 bits: never wraps onto a stale entry
    struct KnownLoop {
        uint64_t period = 0;
        uint64_t epoch = 0;
        PioMachine state;
    };
    std::array<KnownLoop, 2 * pio::kInstrCount> loops_{};
    uint64_t epoch_ = 0;
    uint64_t steps_ = 0;        // ticks the look ahead has made
    bool budget_stop_ = false;  // the last look ahead gave up on its budget
    uint32_t dry_fdebug_ = 0;   // the stall flags of the look ahead

    // I3, I4.
    uint64_t planned_cycle_ = 0;
    bool planned_effect_ = false;
    PioMachine ahead_;
    bool ahead_jumps_ = false;
    bool ahead_valid_ = false;
    uint64_t ahead_inputs_ = 0;
    uint32_t ahead_fdebug_ = 0;

    // I5: the foreseen push's cycle, and the machine right after it (before
    // input change number quiet_input_).
    uint64_t foreseen_ = kNoCycle;
    unsigned quiet_pc_ = 0;
    uint64_t quiet_tick_ = 0;
    uint32_t quiet_inputs_ = 0;
    uint64_t quiet_input_ = 0;
    bool after_push_ = false;  // reference mode: the foreseen push made, only jumps until the next plan
};

// --- The decisions on a strobe's path, inline where the model takes them ---

inline unsigned PioPlanner::chain_next(unsigned pc, unsigned pin) const {
    const PioOp& op = s_.program_.ops[pc];
    return (op.kind == PioOpKind::JmpAlways || pin != 0) ? op.target : op.next;
}

// walk_jumps() in closed form for the walk a strobe makes: one change to
// come, which flips the jump pin while the machine goes round a loop that
// settles under the new level or leaves it the same way from every address.
// False when the walk has to be made.
inline bool PioPlanner::flip_in_loop(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next,
                                     Walk& w) const {
    const auto& changes = s_.input_changes_;
    if (next + 1 != changes.size() || !unit_divider_) return false;
    const PioInputChange& ic = changes[next];
    const uint64_t end_tick = ic.cycle <= s_.base_cycle_ ? 0 : ic.cycle - s_.base_cycle_;
    const unsigned pin = pin_of(inputs);
    if (tick >= end_tick || pin_of(ic.inputs) == pin) return false;
    const Chain& ch = chains_[pin][pc];
    if (!ch.cycle) return false;
    const unsigned at = (ch.ticks != 0 && ch.ticks <= end_tick - tick) ? ch.exit : pc;  // in the loop by then
    if (settles_[pin][at]) {
        w = Walk::Forever;
        return true;
    }
    const Chain& flip = flips_[pin][at];
    if (!flip.cycle) return false;
    inputs = ic.inputs;
    ++next;
    tick = end_tick + flip.ticks;
    pc = flip.exit;
    w = Walk::Reached;
    return true;
}

// The plan for a push at `pc` reached at `tick` along the jumps, with the
// inputs and the changes (`next`, counted from the model's inputs taken) by
// then; false (nothing changed) when the push has to be left to the look
// ahead. When the push only pulses the DREQ (it changes no interrupt line)
// and the machine then only jumps until an input changes, the DMA may count
// the pulse ahead (I5).
inline bool PioPlanner::plan_push(unsigned pc, uint64_t tick, uint32_t inputs, std::size_t next, Decision& d,
                                  Foresee f) {
    const auto& ops = s_.program_.ops;
    const PioOp& op = ops[pc];
    const PioMachine& m = s_.m_;
    if (op.kind != PioOpKind::Push || (op.block && m.rx.full())) return false;
    ahead_jumps_ = true;  // the model's machine but for these
    ahead_.pc = pc;
    ahead_.tick = tick;
    ahead_.inputs = inputs;
    const uint64_t at = s_.tick_cycle(tick);
    budget_stop_ = false;
    dry_fdebug_ = 0;
    planned_cycle_ = at + 1;
    planned_effect_ = true;
    ahead_valid_ = true;
    ahead_inputs_ = s_.inputs_taken_ + next;
    ahead_fdebug_ = 0;
    d.kind = Decision::Look;
    d.look = planned_cycle_;
    if (f.dma && !m.rx.full() && op.delay == 0 && is_jump(ops[op.next].kind) && (m.rx.count > 0 || !f.rx_irq)) {
        quiet_pc_ = op.next;
        quiet_tick_ = tick + 1;
        quiet_inputs_ = inputs;
        quiet_input_ = s_.inputs_taken_ + next;
        const bool quiet = next == s_.input_changes_.size() ? chains_[pin_of(inputs)][op.next].cycle
                                                            : quiet_after_push();
        if (quiet) {
            d.kind = Decision::Push;
            d.push = at;
        }
    }
    return true;
}

inline bool PioPlanner::quiet_after_push() const {
    const auto& changes = s_.input_changes_;
    if (quiet_input_ - s_.inputs_taken_ == changes.size()) {
        return chains_[pin_of(quiet_inputs_)][quiet_pc_].cycle;  // no change to come
    }
    unsigned pc = quiet_pc_;
    uint64_t tick = quiet_tick_;
    uint32_t inputs = quiet_inputs_;
    std::size_t next = static_cast<std::size_t>(quiet_input_ - s_.inputs_taken_);
    Walk w;
    if (!flip_in_loop(pc, tick, inputs, next, w)) w = walk_jumps(pc, tick, inputs, next);
    return w == Walk::Forever;
}

// The machine lagging after a push, for the next strobe: the pin falls back
// (the loop settles under it, into loops that all leave the same way when it
// rises again) and rises; where the fall found the machine does not matter,
// so it is not worked out.
inline bool PioPlanner::plan_lagging_rise(Decision& d, Foresee f) {
    const auto& changes = s_.input_changes_;
    if (changes.size() != 2 || !unit_divider_) return false;
    const PioMachine& m = s_.m_;
    const PioInputChange& fall = changes[0];
    const PioInputChange& rise = changes[1];
    const unsigned pin = pin_of(m.inputs);
    if (pin_of(fall.inputs) == pin || pin_of(rise.inputs) != pin) return false;
    const Resettle& r = resettles_[pin][m.pc];
    if (!r.valid) return false;
    const uint64_t base = s_.base_cycle_;
    auto ticks_to = [base](uint64_t c) { return c <= base ? 0 : c - base; };  // one tick per cycle
    const uint64_t end_fall = ticks_to(fall.cycle);
    const uint64_t end_rise = ticks_to(rise.cycle);
    if (m.tick >= end_fall || end_rise <= end_fall || end_rise - end_fall < r.entry ||
        end_rise <= ticks_to(s_.synced_cycle_)) {
        return false;
    }
    return plan_push(r.exit, end_rise + r.ticks, rise.inputs, 2, d, f);
}

inline bool PioPlanner::may_lag_after_push(const PioMachine& m, std::size_t next, uint64_t cycle) const {
    const auto& ops = s_.program_.ops;
    if (!unit_divider_ || m.exec_pending) return false;
    const PioOp& op = ops[m.pc];
    if (op.kind != PioOpKind::Push || (op.block && m.rx.full()) || !is_jump(ops[op.next].kind)) return false;
    const uint64_t at = s_.tick_cycle(m.tick);
    const auto& changes = s_.input_changes_;
    if (at >= cycle || (next < changes.size() && changes[next].cycle <= at)) return false;
    unsigned pc = op.next;
    uint64_t tick = m.tick + 1;
    uint32_t inputs = m.inputs;
    if (next == changes.size()) return chains_[pin_of(inputs)][pc].cycle;
    Walk w;
    return flip_in_loop(pc, tick, inputs, next, w) && w == Walk::Forever;
}

}  // namespace sim
