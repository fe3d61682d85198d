#include "sim/rp2040/pio_planner.h"

#include <algorithm>
#include <string>

#include "sim/core/errors.h"
#include "sim/rp2040/pio.h"

namespace sim {

// --- The tables --------------------------------------------------------------------------

void PioPlanner::decode() {
    const auto& ops = s_.program_.ops;
    jmp_pin_ = s_.program_.jmp_pin;
    unit_divider_ = s_.sm_[0].unit_divider();
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < pio::kInstrCount; ++start) {
            Chain& ch = chains_[pin][start];
            ch = Chain{};
            if (!is_jump(ops[start].kind)) continue;
            std::array<int32_t, pio::kInstrCount> at{};  // tick at which each address was reached, -1: not
            at.fill(-1);
            uint32_t t = 0;
            unsigned pc = start;
            while (is_jump(ops[pc].kind) && at[pc] < 0) {
                at[pc] = static_cast<int32_t>(t);
                t += 1u + ops[pc].delay;
                pc = chain_next(pc, pin);
            }
            ch.exit = static_cast<uint8_t>(pc);
            if (!is_jump(ops[pc].kind)) {
                ch.ticks = t;
            } else {
                ch.cycle = true;
                ch.ticks = static_cast<uint32_t>(at[pc]);
                ch.period = t - ch.ticks;
            }
        }
    }
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < pio::kInstrCount; ++start) {
            bool settles = chains_[pin][start].cycle;
            unsigned pc = start;
            for (unsigned k = 0; settles && k < pio::kInstrCount; ++k) {
                settles = chains_[pin ^ 1u][pc].cycle;
                pc = chain_next(pc, pin);
            }
            settles_[pin][start] = settles;
            Chain& flip = flips_[pin][start];
            flip = Chain{};
            bool same = chains_[pin][start].cycle && !settles;
            pc = start;
            const Chain& first = chains_[pin ^ 1u][start];
            for (unsigned k = 0; same && k < pio::kInstrCount; ++k) {
                const Chain& c = chains_[pin ^ 1u][pc];
                same = ops[pc].delay == 0 && !c.cycle && c.exit == first.exit && c.ticks == first.ticks;
                pc = chain_next(pc, pin);
            }
            if (same) {
                flip.cycle = true;  // valid
                flip.exit = first.exit;
                flip.ticks = first.ticks;
            }
        }
    }
    decode_resettles();
}

void PioPlanner::decode_resettles() {
    delay_free_ = true;
    for (const PioOp& op : s_.program_.ops) {
        if ((is_jump(op.kind) || op.kind == PioOpKind::Push) && op.delay != 0) delay_free_ = false;
    }
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < pio::kInstrCount; ++start) {
            Resettle& r = resettles_[pin][start];
            r = Resettle{};
            if (!settles_[pin][start]) continue;
            bool valid = true;
            unsigned pc = start;
            const Chain& first = flips_[pin ^ 1u][chains_[pin ^ 1u][start].exit];
            uint32_t entry = 0;
            for (unsigned k = 0; valid && k < pio::kInstrCount; ++k) {
                const Chain& into = chains_[pin ^ 1u][pc];
                const Chain& flip = flips_[pin ^ 1u][into.exit];
                valid = into.cycle && flip.cycle && flip.exit == first.exit && flip.ticks == first.ticks;
                entry = std::max(entry, into.ticks);
                pc = chain_next(pc, pin);
            }
            if (!valid) continue;
            r.valid = true;
            r.exit = first.exit;
            r.ticks = first.ticks;
            r.entry = entry;
        }
    }
}

void PioPlanner::land_in_chain(unsigned& at, unsigned& delay, unsigned pin, uint64_t ticks) const {
    const Chain& ch = chains_[pin][at];
    if (ch.cycle && ticks > ch.ticks) ticks = ch.ticks + (ticks - ch.ticks) % ch.period;
    unsigned pc = at;
    for (;;) {
        const PioOp& op = s_.program_.ops[pc];
        if (ticks == 0) {
            at = pc;
            delay = 0;
            return;
        }
        if (ticks <= op.delay) {  // executed, and waiting in its delay
            at = chain_next(pc, pin);
            delay = op.delay - static_cast<unsigned>(ticks - 1);
            return;
        }
        ticks -= 1u + op.delay;
        pc = chain_next(pc, pin);
    }
}

// --- Leaps -------------------------------------------------------------------------------

PioPlanner::Leap PioPlanner::leap(const PioMachine& m, uint64_t end_tick, bool dry) {
    Leap l;
    if (m.delay == 0 && !m.exec_pending && is_jump(s_.program_.ops[m.pc].kind)) {
        // Only jumps until another kind of instruction or round a loop.
        const unsigned pin = pin_of(m.inputs);
        ++gen_;
        unsigned pc = m.pc;
        uint64_t tick = m.tick;
        if (cross_chain(pc, tick, pin, end_tick)) {
            l.kind = Leap::Chain;
            l.pc = static_cast<uint8_t>(pc);
            l.ticks = tick - m.tick;
            if (dry) steps_ += l.ticks;
            return l;
        }
        if (end_tick == kNoTick) {
            l.kind = Leap::Forever;
            return l;
        }
        unsigned delay = 0;
        land_in_chain(pc, delay, pin, end_tick - m.tick);
        l.kind = Leap::Landed;
        l.pc = static_cast<uint8_t>(pc);
        l.delay = static_cast<uint8_t>(delay);
        l.ticks = end_tick - m.tick;
        return l;
    }
    if (m.delay != 0) return l;
    // A state seen before in this stretch of pure steps: the machine repeats
    // itself until something outside it changes.
    const unsigned sig = m.pc + (m.exec_pending ? pio::kInstrCount : 0);
    uint64_t period = 0;
    Seen& seen = seen_[sig];
    if (seen.gen == gen_) {
        period = m.tick - seen.tick;
        // Kept from a real run only: its stalls have set their FDEBUG flags.
        if (!dry) loops_[sig] = KnownLoop{period, epoch_, m};
    } else if (const KnownLoop& known = loops_[sig]; known.period != 0 && known.epoch == epoch_ &&
                                                     same_loop_state(m, known.state) &&
                                                     !(dry && steps_ + known.period > kPlanBudget)) {
        // The state of a loop found before: the same pure steps would lead
        // back here, so they are passed over at once.
        period = known.period;
        if (dry) steps_ += period;
    }
    uint64_t tick = m.tick;
    if (period != 0) {
        if (end_tick == kNoTick) {
            l.kind = Leap::Forever;
            return l;
        }
        l.kind = Leap::Loop;
        l.ticks = ((end_tick - m.tick) / period) * period;
        tick += l.ticks;
        ++gen_;
        if (tick >= end_tick) return l;
    }
    seen.gen = gen_;
    seen.tick = tick;
    return l;
}

// Everything a run of pure steps depends on besides the program counter (of
// the inputs only the pins the program reads).
bool PioPlanner::same_loop_state(const PioMachine& a, const PioMachine& b) const {
    // What differs most often first.
    return ((a.inputs ^ b.inputs) & s_.program_.read_pins) == 0 && a.rx.count == b.rx.count &&
           a.tx.count == b.tx.count && a.x == b.x && a.y == b.y && a.isr == b.isr && a.osr == b.osr &&
           a.isr_count == b.isr_count &&
           a.osr_count == b.osr_count && a.exec_pending == b.exec_pending && a.exec_instr == b.exec_instr &&
           a.irq_waiting == b.irq_waiting && a.irq == b.irq && a.delay == b.delay;
}

// --- Walks along the chains ---------------------------------------------------------------

// The jumps from `pc` at `tick` (no delay under way) under the input changes
// from `next` on, as a run makes them: round a loop or along a chain to the
// next change, landing where the change finds the machine, and on under the
// new jump pin.
PioPlanner::Walk PioPlanner::walk_jumps(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next) const {
    const auto& changes = s_.input_changes_;
    for (;;) {
        const uint64_t end_tick = next < changes.size() ? s_.ticks_before(changes[next].cycle) : kNoTick;
        if (tick < end_tick) {
            const unsigned pin = pin_of(inputs);
            if (cross_chain(pc, tick, pin, end_tick)) break;
            if (end_tick == kNoTick) return Walk::Forever;
            const Chain* ch = &chains_[pin][pc];
            if (ch->ticks != 0 && ch->ticks <= end_tick - tick) {  // into its loop before the change
                tick += ch->ticks;
                pc = ch->exit;
                ch = &chains_[pin][pc];
            }
            // The last change flips the pin of a loop that settles: wherever
            // it finds the machine, the machine ends in a loop.
            if (ch->cycle && next + 1 == changes.size() && pin_of(changes[next].inputs) != pin) {
                if (settles_[pin][pc]) return Walk::Forever;
                // Or it leaves the same way from wherever the change finds it.
                const Chain& flip = flips_[pin][pc];
                if (flip.cycle) {
                    inputs = changes[next].inputs;
                    ++next;
                    tick = end_tick + flip.ticks;
                    pc = flip.exit;
                    return Walk::Reached;
                }
            }
            unsigned delay = 0;
            land_in_chain(pc, delay, pin, end_tick - tick);
            if (delay != 0) return Walk::Stepped;
            tick = end_tick;
        }
        inputs = changes[next].inputs;
        ++next;
    }
    // The instruction at `tick` sees the changes up to it.
    while (next < changes.size() && s_.ticks_before(changes[next].cycle) <= tick) {
        inputs = changes[next].inputs;
        ++next;
    }
    return Walk::Reached;
}

// --- Plans -------------------------------------------------------------------------------

PioPlanner::Decision PioPlanner::plan(Foresee f) {
    const PioMachine& m = s_.m_;
    Decision d;
    if (s_.input_changes_.empty() && m.delay == 0 && !m.exec_pending && is_jump(s_.program_.ops[m.pc].kind) &&
        chains_[pin_of(m.inputs)][m.pc].cycle) {
        return d;  // round a loop of jumps until an input changes
    }
    if (plan_through_jumps(d, f)) return d;
    ahead_ = m;
    ahead_jumps_ = false;
    std::size_t next_input = 0;
    dry_fdebug_ = 0;
    const uint64_t resume = pio_.run(ahead_, next_input, kNoCycle, Pio::Run::Dry);  // the model's run, on a copy
    if (resume == kNoCycle) return d;
    planned_cycle_ = resume;
    planned_effect_ = !budget_stop_;
    ahead_valid_ = planned_effect_;
    ahead_inputs_ = s_.inputs_taken_ + next_input;
    ahead_fdebug_ = dry_fdebug_;
    d.kind = Decision::Look;
    d.look = resume;
    return d;
}

// What a run from the model's machine would find with the input changes to
// come, from the chains: a loop of jumps with no change to come (no effect:
// no look), or a push after the jumps. Anything else (a delay under way at a
// change, another instruction, a blocking push to a full FIFO) is left to
// the look ahead.
bool PioPlanner::plan_through_jumps(Decision& d, Foresee f) {
    const PioMachine& m = s_.m_;
    if (m.delay != 0 || m.exec_pending || !is_jump(s_.program_.ops[m.pc].kind)) return false;
    unsigned pc = m.pc;
    uint64_t tick = m.tick;
    uint32_t inputs = m.inputs;
    std::size_t next = 0;
    Walk w;
    if (!flip_in_loop(pc, tick, inputs, next, w)) w = walk_jumps(pc, tick, inputs, next);
    if (w == Walk::Forever) {
        d = Decision{};
        return true;
    }
    if (w == Walk::Stepped) return false;
    return plan_push(pc, tick, inputs, next, d, f);
}

// --- The reference mode's checks -----------------------------------------------------------

void PioPlanner::broken(const char* what, uint64_t cycle) const {
    throw SimError(std::string("PIO0 planner: ") + what + " at cycle " + std::to_string(cycle) + " (planned " +
                   std::to_string(planned_cycle_) + ")");
}

PioPlanner::Claim PioPlanner::claim(const PioMachine& m, uint64_t cycle, uint64_t inputs_taken, bool look_pending,
                                    uint32_t fdebug) const {
    if (look_pending) {
        // The effect at the tick before the look, or none before the look (a budget plan); past it,
        // the look plans again.
        const bool at_effect = planned_effect_ && cycle + 1 == planned_cycle_;
        if (!at_effect) return cycle + (planned_effect_ ? 1 : 0) < planned_cycle_ ? Claim::Quiet : Claim::Free;
    } else if (foreseen_ != kNoCycle) {
        if (cycle > foreseen_) broken("the push the DMA counted ahead did not come", cycle);
        if (cycle < foreseen_) return Claim::Quiet;
    } else if (after_push_) {
        if (m.delay == 0 && (m.exec_pending || !is_jump(s_.program_.ops[m.pc].kind))) {
            broken("the machine left its jumps after a push counted ahead", cycle);
        }
        return Claim::OnlyJumps;
    } else {
        return Claim::Quiet;  // no look: nothing happens until the next plan
    }
    // I4: where the model takes the look ahead's machine, it is this one.
    if (ahead_valid_) {
        if (inputs_taken != ahead_inputs_) broken("the look ahead took other input changes", cycle);
        const PioMachine& a = ahead_;
        bool same = m.pc == a.pc && m.tick == a.tick && ((m.inputs ^ a.inputs) & s_.program_.read_pins) == 0;
        if (ahead_jumps_) {
            same = same && m.delay == 0;
        } else {
            same = same && m.x == a.x && m.y == a.y && m.isr == a.isr && m.osr == a.osr &&
                   m.isr_count == a.isr_count && m.osr_count == a.osr_count && m.delay == a.delay &&
                   m.exec_pending == a.exec_pending && m.exec_instr == a.exec_instr && m.irq_waiting == a.irq_waiting;
        }
        if (!same) broken("the look ahead's machine differs from the machine stepped", cycle);
        if ((fdebug & ahead_fdebug_) != ahead_fdebug_) broken("the look ahead's stalls were not made", cycle);
    }
    return look_pending ? Claim::Effect : Claim::ForeseenPush;
}

void PioPlanner::confirm(Claim c, uint64_t cycle, PioStep r, bool lines_kept) {
    switch (c) {
        case Claim::Free:
        case Claim::OnlyJumps:
            return;
        case Claim::Quiet:
            if (r == PioStep::External) broken("an effect before the planned one", cycle);
            return;
        case Claim::Effect:
            if (r != PioStep::External) broken("no effect at the planned tick", cycle);
            return;
        case Claim::ForeseenPush:
            // The push pulsed the DREQ: the pulse counted ahead is taken.
            if (r != PioStep::External || foreseen_ != kNoCycle) broken("no push at the cycle counted ahead", cycle);
            if (!lines_kept) broken("the push counted ahead changed an interrupt line", cycle);
            after_push_ = true;
            return;
    }
}

}  // namespace sim
