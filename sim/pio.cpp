#include "sim/pio.h"

#include <algorithm>
#include <limits>

#include "hw/regs/base.h"
#include "hw/regs/resets.h"
#include "sim/chip.h"
#include "sim/model_time.h"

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
constexpr uint32_t kInputMask = 0x3fffffff;                  // GPIO 0..29
constexpr uint64_t kPlanBudget = 100000;                     // instructions looked ahead before resuming later
constexpr uint64_t kNoTick = std::numeric_limits<uint64_t>::max();

// EXECCTRL / SHIFTCTRL / PINCTRL fields.
unsigned wrap_top(uint32_t execctrl) { return (execctrl >> 12) & 31u; }
unsigned wrap_bottom(uint32_t execctrl) { return (execctrl >> 7) & 31u; }
unsigned jmp_pin_of(uint32_t execctrl) { return (execctrl >> 24) & 31u; }
unsigned in_base(uint32_t pinctrl) { return (pinctrl >> 15) & 31u; }
unsigned threshold(uint32_t shiftctrl, unsigned lsb) {
    const unsigned t = (shiftctrl >> lsb) & 31u;
    return t == 0 ? 32u : t;
}
unsigned push_threshold(uint32_t shiftctrl) { return threshold(shiftctrl, 20); }
unsigned pull_threshold(uint32_t shiftctrl) { return threshold(shiftctrl, 25); }
constexpr uint32_t kAutopush = 1u << 16;
constexpr uint32_t kAutopull = 1u << 17;
constexpr uint32_t kInShiftRight = 1u << 18;
constexpr uint32_t kOutShiftRight = 1u << 19;
constexpr uint32_t kFjoin = 3u << 30;
constexpr uint32_t kSideEn = 1u << 30;
constexpr uint32_t kStatusSel = 1u << 4;

uint32_t low_bits(unsigned n) { return n >= 32 ? ~0u : ((1u << n) - 1u); }
uint32_t rotate_right(uint32_t v, unsigned n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }
uint32_t bit_reverse(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

}  // namespace

Pio::Pio(Chip& chip)
    : Block(chip, "PIO0", hw::PIO0_BASE, hw::resets::PIO0), plan_event_(chip.events(), [this](Picos) { on_plan_event(); }) {
    chip.pins().listen(Pins::kMask, *this, &watch_);
    watch_.seen = chip.pins().peripheral_inputs() & kInputMask;
    m_.inputs = watch_.seen;
}

void Pio::not_modelled(const std::string& what) const {
    throw SimError("PIO0 state machine 0: " + what + " is not modelled");
}

// --- Clock of the state machine -------------------------------------------------

uint32_t Pio::div256() const {
    const uint32_t clkdiv = sm_[0].clkdiv;
    const uint32_t whole = clkdiv >> 16;
    return (whole == 0 ? 65536u : whole) * 256u + ((clkdiv >> 8) & 0xffu);
}

uint64_t Pio::tick_cycle(uint64_t k) const {
    if (unit_divider()) return base_cycle_ + k;
    return base_cycle_ + static_cast<uint64_t>((static_cast<unsigned __int128>(k) * div256()) / 256);
}

uint64_t Pio::ticks_before(uint64_t cycle) const {
    if (cycle == kNoCycle) return kNoTick;
    if (cycle <= base_cycle_) return 0;
    if (unit_divider()) return cycle - base_cycle_;  // one tick per cycle
    const unsigned __int128 num = static_cast<unsigned __int128>(cycle - base_cycle_) * 256;
    return static_cast<uint64_t>((num + div256() - 1) / div256());
}

// --- Instructions ------------------------------------------------------------------

bool Pio::jmp_pin(const Machine& m) const { return (m.inputs >> jmp_pin_of(sm_[0].execctrl)) & 1u; }

// A push foreseen by the DMA has been counted there already.
void Pio::pulse_rx(uint64_t cycle) {
    if (cycle == foreseen_) {
        foreseen_ = kNoCycle;
        return;
    }
    if (dma_ != nullptr) dma_->dreq_pulse(treq::kPio0Rx0, cycle);
}

Pio::Step Pio::step(Machine& m, uint64_t cycle, bool dry) {
    if (m.delay > 0) {
        --m.delay;
        return Step::Pure;
    }
    if (m.exec_pending) {
        const Step r = execute(m, m.exec_instr, true, cycle, dry);
        if (r != Step::Stalled && !(dry && r == Step::External)) {
            m.exec_pending = false;
        }
        return r;
    }
    const Op& op = ops_[m.pc];
    switch (op.kind) {
        case OpKind::JmpAlways:
            m.pc = op.target;
            m.delay = op.delay;
            return Step::Pure;
        case OpKind::JmpPin:
            m.pc = ((m.inputs >> jmp_pin_) & 1u) ? op.target : op.next;
            m.delay = op.delay;
            return Step::Pure;
        case OpKind::Push: {  // as execute() does it
            const bool full = m.rx.full();
            if (full && op.block) {
                (dry ? dry_fdebug_ : fdebug_) |= 1u << 0;  // RXSTALL
                return Step::Stalled;
            }
            if (dry) return Step::External;
            if (full) {
                fdebug_ |= 1u << 0;  // a non-blocking push to a full FIFO drops the data
            } else {
                m.rx.push(m.isr);
            }
            m.isr = 0;
            m.isr_count = 0;
            m.pc = op.next;
            m.delay = op.delay;
            if (!full) pulse_rx(cycle);
            return Step::External;
        }
        default:
            return execute(m, imem_[m.pc], false, cycle, dry);
    }
}

Pio::Step Pio::execute(Machine& m, uint16_t w, bool forced, uint64_t cycle, bool dry) {
    const SmRegs& r = sm_[0];
    const unsigned field = (w >> 8) & 31u;
    const unsigned side_count = (r.pinctrl >> 29) & 7u;
    const unsigned delay_bits = side_count <= 5 ? 5 - side_count : 0;
    if (side_count > 0) {
        const unsigned side = field >> delay_bits;
        const bool side_used = !(r.execctrl & kSideEn) || ((side >> (side_count - 1)) & 1u);
        if (side_used) {
            if (dry) return Step::External;
            not_modelled("side-set");
        }
    }
    const unsigned delay = forced ? 0 : (field & low_bits(delay_bits));
    auto advance = [&] {
        if (!forced) {
            m.pc = (m.pc == wrap_top(r.execctrl)) ? wrap_bottom(r.execctrl) : ((m.pc + 1) & 31u);
        }
        m.delay = delay;
    };
    auto jump = [&](unsigned target) {
        m.pc = target & 31u;
        m.delay = delay;
    };
    auto irq_flag = [](unsigned idx) -> unsigned {
        // Bit 4 (REL) adds the machine number (0) to bits 1:0.
        return idx & 7u;
    };
    auto source = [&](unsigned src, bool& ok) -> uint32_t {
        ok = true;
        switch (src) {
            case 0:
                return rotate_right(m.inputs, in_base(r.pinctrl));
            case 1:
                return m.x;
            case 2:
                return m.y;
            case 3:
                return 0;
            case 6:
                return m.isr;
            case 7:
                return m.osr;
            default:
                ok = false;
                return 0;
        }
    };

    switch (w >> 13) {
        case 0: {  // JMP
            const unsigned cond = (w >> 5) & 7u;
            bool taken = false;
            bool changes = false;
            switch (cond) {
                case 0: taken = true; break;
                case 1: taken = m.x == 0; break;
                case 2: taken = m.x != 0; --m.x; changes = true; break;
                case 3: taken = m.y == 0; break;
                case 4: taken = m.y != 0; --m.y; changes = true; break;
                case 5: taken = m.x != m.y; break;
                case 6: taken = jmp_pin(m); break;
                default: taken = m.osr_count < pull_threshold(r.shiftctrl); break;  // !OSRE
            }
            if (taken) {
                jump(w & 31u);
            } else {
                advance();
            }
            return changes ? Step::Internal : Step::Pure;
        }
        case 1: {  // WAIT
            const unsigned pol = (w >> 7) & 1u;
            const unsigned src = (w >> 5) & 3u;
            const unsigned idx = w & 31u;
            bool met = false;
            bool clears = false;
            switch (src) {
                case 0: met = ((m.inputs >> idx) & 1u) == pol; break;
                case 1: met = ((m.inputs >> ((in_base(r.pinctrl) + idx) & 31u)) & 1u) == pol; break;
                case 2: {
                    const unsigned f = irq_flag(idx);
                    met = ((m.irq >> f) & 1u) == pol;
                    if (met && pol) {
                        if (dry) return Step::External;
                        m.irq &= static_cast<uint8_t>(~(1u << f));  // waiting for 1 clears the flag
                        clears = true;
                    }
                    break;
                }
                default:
                    if (dry) return Step::External;
                    not_modelled("WAIT with the reserved source");
            }
            if (!met) return Step::Stalled;
            advance();
            return clears ? Step::External : Step::Pure;
        }
        case 2: {  // IN
            if (r.shiftctrl & kAutopush) {
                if (dry) return Step::External;
                not_modelled("IN with autopush");
            }
            const unsigned n = (w & 31u) == 0 ? 32u : (w & 31u);
            bool ok = false;
            const uint32_t data = source((w >> 5) & 7u, ok) & low_bits(n);
            if (!ok) {
                if (dry) return Step::External;
                not_modelled("IN from a reserved source");
            }
            if (n == 32) {
                m.isr = data;
            } else if (r.shiftctrl & kInShiftRight) {
                m.isr = (m.isr >> n) | (data << (32 - n));
            } else {
                m.isr = (m.isr << n) | data;
            }
            m.isr_count = std::min(32u, m.isr_count + n);
            advance();
            return Step::Internal;
        }
        case 3: {  // OUT
            if (r.shiftctrl & kAutopull) {
                if (dry) return Step::External;
                not_modelled("OUT with autopull");
            }
            const unsigned n = (w & 31u) == 0 ? 32u : (w & 31u);
            const unsigned dest = (w >> 5) & 7u;
            if (dest == 0 || dest == 4) {
                if (dry) return Step::External;
                not_modelled("OUT to PINS / PINDIRS");
            }
            uint32_t data;
            if (r.shiftctrl & kOutShiftRight) {
                data = m.osr & low_bits(n);
                m.osr = n == 32 ? 0 : m.osr >> n;
            } else {
                data = n == 32 ? m.osr : m.osr >> (32 - n);
                m.osr = n == 32 ? 0 : m.osr << n;
            }
            m.osr_count = std::min(32u, m.osr_count + n);
            switch (dest) {
                case 1: m.x = data; break;
                case 2: m.y = data; break;
                case 3: break;
                case 5: jump(data); return Step::Internal;
                case 6: m.isr = data; m.isr_count = n; break;
                default:  // EXEC
                    m.exec_pending = true;
                    m.exec_instr = static_cast<uint16_t>(data);
                    break;
            }
            advance();
            return Step::Internal;
        }
        case 4: {  // PUSH / PULL
            if (w & 31u) {
                if (dry) return Step::External;
                not_modelled("PUSH/PULL with reserved bits");
            }
            const bool if_flag = (w >> 6) & 1u;
            const bool block = (w >> 5) & 1u;
            if (!((w >> 7) & 1u)) {  // PUSH
                if (if_flag && m.isr_count < push_threshold(r.shiftctrl)) {
                    advance();
                    return Step::Pure;
                }
                if (m.rx.full()) {
                    if (block) {
                        (dry ? dry_fdebug_ : fdebug_) |= 1u << 0;  // RXSTALL
                        return Step::Stalled;
                    }
                    if (dry) return Step::External;
                    fdebug_ |= 1u << 0;  // a non-blocking push to a full FIFO drops the data
                    m.isr = 0;
                    m.isr_count = 0;
                    advance();
                    return Step::External;
                }
                if (dry) return Step::External;
                m.rx.push(m.isr);
                m.isr = 0;
                m.isr_count = 0;
                advance();
                pulse_rx(cycle);
                return Step::External;
            }
            // PULL
            if (if_flag && m.osr_count < pull_threshold(r.shiftctrl)) {
                advance();
                return Step::Pure;
            }
            if (m.tx.count == 0) {
                if (block) {
                    (dry ? dry_fdebug_ : fdebug_) |= 1u << 24;  // TXSTALL
                    return Step::Stalled;
                }
                m.osr = m.x;  // a non-blocking pull from an empty FIFO copies X
                m.osr_count = 0;
                advance();
                return Step::Internal;
            }
            if (dry) return Step::External;
            m.osr = m.tx.pop();
            m.osr_count = 0;
            advance();
            if (dma_ != nullptr) dma_->dreq_pulse(treq::kPio0Tx0, cycle);
            return Step::External;
        }
        case 5: {  // MOV
            const unsigned dest = (w >> 5) & 7u;
            const unsigned op = (w >> 3) & 3u;
            const unsigned src = w & 7u;
            uint32_t v = 0;
            if (src == 5) {  // STATUS: all ones while the chosen FIFO level is below N
                const unsigned level = (r.execctrl & kStatusSel) ? m.rx.count : m.tx.count;
                v = level < (r.execctrl & 15u) ? ~0u : 0u;
            } else {
                bool ok = false;
                v = source(src, ok);
                if (!ok) {
                    if (dry) return Step::External;
                    not_modelled("MOV from a reserved source");
                }
            }
            if (op == 1) {
                v = ~v;
            } else if (op == 2) {
                v = bit_reverse(v);
            } else if (op == 3) {
                if (dry) return Step::External;
                not_modelled("MOV with the reserved operation");
            }
            switch (dest) {
                case 1: m.x = v; break;
                case 2: m.y = v; break;
                case 4:
                    m.exec_pending = true;
                    m.exec_instr = static_cast<uint16_t>(v);
                    break;
                case 5: jump(v); return Step::Internal;
                case 6: m.isr = v; m.isr_count = 0; break;
                case 7: m.osr = v; m.osr_count = 0; break;
                default:
                    if (dry) return Step::External;
                    not_modelled(dest == 0 ? "MOV to PINS" : "MOV to a reserved destination");
            }
            advance();
            return Step::Internal;
        }
        case 6: {  // IRQ
            if ((w >> 7) & 1u) {
                if (dry) return Step::External;
                not_modelled("IRQ with the reserved bit 7");
            }
            const bool clear = (w >> 6) & 1u;
            const bool wait = (w >> 5) & 1u;
            const unsigned f = irq_flag(w & 31u);
            if (m.irq_waiting) {
                if ((m.irq >> f) & 1u) return Step::Stalled;
                m.irq_waiting = false;
                advance();
                return Step::Pure;
            }
            if (dry) return Step::External;
            if (clear) {
                m.irq &= static_cast<uint8_t>(~(1u << f));
            } else {
                m.irq |= static_cast<uint8_t>(1u << f);
                if (wait) {
                    m.irq_waiting = true;
                    return Step::External;
                }
            }
            advance();
            return Step::External;
        }
        default: {  // SET
            const unsigned dest = (w >> 5) & 7u;
            const uint32_t data = w & 31u;
            if (dest == 1) {
                m.x = data;
            } else if (dest == 2) {
                m.y = data;
            } else {
                if (dry) return Step::External;
                not_modelled(dest == 0 || dest == 4 ? "SET to PINS / PINDIRS" : "SET to a reserved destination");
            }
            advance();
            return Step::Internal;
        }
    }
}

// --- Running ---------------------------------------------------------------------------

uint64_t Pio::simulate(Machine& m, std::size_t& next_input, uint64_t until, bool dry) {
    ++gen_;
    budget_stop_ = false;
    uint64_t steps = 0;
    for (;;) {
        uint64_t bound = until;
        const bool input_bound = next_input < input_changes_.size() && input_changes_[next_input].cycle < bound;
        if (input_bound) bound = input_changes_[next_input].cycle;
        // Ticks before the bound see m.inputs.
        const uint64_t end_tick = !unit_divider()      ? ticks_before(bound)
                                  : bound == kNoCycle  ? kNoTick
                                  : bound <= base_cycle_ ? 0
                                                         : bound - base_cycle_;
        while (m.tick < end_tick) {
            if (m.delay == 0 && !m.exec_pending && is_jump(ops_[m.pc].kind)) {
                // Only jumps until another kind of instruction or round a loop.
                const unsigned pin = (m.inputs >> jmp_pin_) & 1u;
                const Chain& ch = chains_[pin][m.pc];
                const uint64_t left = end_tick - m.tick;
                ++gen_;
                if (!ch.cycle && ch.ticks <= left) {
                    m.tick += ch.ticks;
                    m.pc = ch.exit;
                    if (!dry) executed_ += ch.ticks;
                    if (dry) steps += ch.ticks;
                    continue;
                }
                if (end_tick == kNoTick) return kNoCycle;  // a loop of jumps, for ever
                land_in_chain(m, pin, left);
                m.tick = end_tick;
                if (!dry) executed_ += left;
                break;
            }
            if (m.delay == 0) {
                // A state seen before in this stretch of pure instructions: the
                // machine repeats itself until something outside it changes.
                const unsigned sig = m.pc + (m.exec_pending ? kInstrCount : 0);
                uint64_t period = 0;
                Seen& seen = seen_[sig];
                if (seen.gen == gen_) {
                    period = m.tick - seen.tick;
                    // Kept from a real run only: its stalls have set their FDEBUG flags.
                    if (!dry) loops_[sig] = KnownLoop{period, config_epoch_, m};
                } else if (const KnownLoop& known = loops_[sig];
                           known.period != 0 && known.epoch == config_epoch_ && same_loop_state(m, known.state) &&
                           !(dry && steps + known.period > kPlanBudget)) {
                    // The state of a loop found before: the same pure steps
                    // would lead back here, so they are passed over at once.
                    period = known.period;
                    if (dry) steps += period;
                }
                if (period != 0) {
                    if (end_tick == kNoTick) return kNoCycle;
                    const uint64_t skipped = ((end_tick - m.tick) / period) * period;
                    m.tick += skipped;
                    if (!dry) executed_ += skipped;
                    ++gen_;
                    if (m.tick >= end_tick) break;
                }
                seen.gen = gen_;
                seen.tick = m.tick;
            }
            const uint64_t c = tick_cycle(m.tick);
            const Step r = step(m, c, dry);
            if (dry && r == Step::External) return c + 1;  // run up to and including this tick
            ++m.tick;
            if (!dry) ++executed_;
            if (r == Step::Internal || r == Step::External) ++gen_;
            if (dry && ++steps > kPlanBudget) {
                budget_stop_ = true;
                return tick_cycle(m.tick);
            }
        }
        if (!input_bound) return kNoCycle;
        m.inputs = input_changes_[next_input].inputs;
        ++next_input;
        ++gen_;
    }
}

void Pio::run_to(uint64_t cycle) {
    if (cycle <= synced_cycle_) return;
    std::size_t applied = 0;
    if (enabled_) {
        if (ahead_valid_ && cycle >= planned_cycle_ && synced_cycle_ < planned_cycle_ &&
            ahead_inputs_ >= inputs_taken_) {
            const bool jumps = ahead_jumps_;
            take_ahead(applied);
            lag_ = false;  // m_ stands at the push now
            if (jumps && delay_free_ && push_and_lag(applied, cycle)) return;
        }
        lag_ = false;  // the run goes on from m_, lagging or not: only jumps lie between
        if (!run_light(applied, cycle)) simulate(m_, applied, cycle, false);
    }
    // Inputs the machine has reached (or, disabled, that came before the cycle).
    while (applied < input_changes_.size() && input_changes_[applied].cycle <= cycle) {
        m_.inputs = input_changes_[applied].inputs;
        ++applied;
    }
    input_changes_.erase(input_changes_.begin(), input_changes_.begin() + static_cast<std::ptrdiff_t>(applied));
    inputs_taken_ += applied;
    synced_cycle_ = cycle;
    update_irqs();
}

// The run up to `until` as simulate() makes it, for a machine that jumps
// and pushes only: jumps crossed along their chains, decoded pushes stepped.
// It stops (false) at anything else, for simulate() to go on from there.
bool Pio::run_light(std::size_t& next_input, uint64_t until) {
    const uint64_t until_tick = ticks_before(until);
    for (;;) {
        const bool input_bound = next_input < input_changes_.size() && input_changes_[next_input].cycle < until;
        const uint64_t end_tick = input_bound ? ticks_before(input_changes_[next_input].cycle) : until_tick;
        while (m_.tick < end_tick) {
            if (m_.delay != 0 || m_.exec_pending) return false;
            const Op& op = ops_[m_.pc];
            if (is_jump(op.kind)) {
                const unsigned pin = (m_.inputs >> jmp_pin_) & 1u;
                const Chain& ch = chains_[pin][m_.pc];
                const uint64_t left = end_tick - m_.tick;
                if (!ch.cycle && ch.ticks <= left) {
                    m_.tick += ch.ticks;
                    m_.pc = ch.exit;
                    executed_ += ch.ticks;
                    continue;
                }
                land_in_chain(m_, pin, left);
                m_.tick = end_tick;
                executed_ += left;
                break;
            }
            if (op.kind != OpKind::Push || (op.block && m_.rx.full())) return false;
            step(m_, tick_cycle(m_.tick), false);
            ++m_.tick;
            ++executed_;
        }
        if (!input_bound) return true;
        m_.inputs = input_changes_[next_input].inputs;
        ++next_input;
    }
}

void Pio::run_to_now() {
    refresh_inputs();
    run_to(acting_cycle(chip_));
    if (lag_) catch_up();
}

// The push the machine has reached, taken from the look ahead, after which it
// only jumps round its loops under the input changes known: the FIFO gets
// the word, and m_ stays right after the push (lag_), the jumps up to the
// look left for catch_up() or for the next run. False (nothing done) when
// the run has to go on as usual.
inline bool Pio::push_and_lag(std::size_t applied, uint64_t cycle) {
    if (!unit_divider() || m_.exec_pending) return false;
    const Op& op = ops_[m_.pc];
    if (op.kind != OpKind::Push || (op.block && m_.rx.full()) || !is_jump(ops_[op.next].kind)) return false;
    const uint64_t at = tick_cycle(m_.tick);
    const std::size_t changes = input_changes_.size();
    if (at >= cycle || (applied < changes && input_changes_[applied].cycle <= at)) return false;
    unsigned pc = op.next;
    uint64_t tick = m_.tick + 1;
    uint32_t inputs = m_.inputs;
    std::size_t next = applied;
    if (next == changes) {
        if (!chains_[(inputs >> jmp_pin_) & 1u][pc].cycle) return false;
    } else {
        Walk w;
        if (!flip_in_loop(pc, tick, inputs, next, w) || w != Walk::Forever) return false;
    }
    // The push as step() makes it.
    const bool full = m_.rx.full();
    if (full) {
        fdebug_ |= 1u << 0;  // dropped
    } else {
        m_.rx.push(m_.isr);
    }
    m_.isr = 0;
    m_.isr_count = 0;
    m_.pc = op.next;
    m_.delay = 0;
    if (!full) pulse_rx(at);
    ++m_.tick;
    ++executed_;
    input_changes_.erase(input_changes_.begin(), input_changes_.begin() + static_cast<std::ptrdiff_t>(applied));
    inputs_taken_ += applied;
    synced_cycle_ = cycle;
    lag_ = true;
    update_irqs();
    return true;
}

// m_ brought from where push_and_lag() left it up to synced_cycle_, as the
// run there would have left it.
void Pio::catch_up() {
    lag_ = false;
    std::size_t applied = 0;
    run_light(applied, synced_cycle_);
    while (applied < input_changes_.size() && input_changes_[applied].cycle <= synced_cycle_) {
        m_.inputs = input_changes_[applied].inputs;
        ++applied;
    }
    input_changes_.erase(input_changes_.begin(), input_changes_.begin() + static_cast<std::ptrdiff_t>(applied));
    inputs_taken_ += applied;
}

// plan_through_jumps() from the machine lagging after a push, for the next
// strobe: the pin falls back (the loop settles under it, into loops that all
// leave the same way when it rises again) and rises; where the fall found
// the machine does not matter, so it is not worked out.
inline bool Pio::plan_lagging_rise() {
    if (input_changes_.size() != 2 || !unit_divider()) return false;
    const InputChange& fall = input_changes_[0];
    const InputChange& rise = input_changes_[1];
    const unsigned pin = (m_.inputs >> jmp_pin_) & 1u;
    if (((fall.inputs >> jmp_pin_) & 1u) == pin || ((rise.inputs >> jmp_pin_) & 1u) != pin) return false;
    const Resettle& r = resettles_[pin][m_.pc];
    if (!r.valid) return false;
    auto ticks_to = [this](uint64_t c) { return c <= base_cycle_ ? 0 : c - base_cycle_; };  // one tick per cycle
    const uint64_t end_fall = ticks_to(fall.cycle);
    const uint64_t end_rise = ticks_to(rise.cycle);
    if (m_.tick >= end_fall || end_rise <= end_fall || end_rise - end_fall < r.entry ||
        end_rise <= ticks_to(synced_cycle_)) {
        return false;
    }
    return plan_push(r.exit, end_rise + r.ticks, rise.inputs, 2);
}

void Pio::plan() {
    const uint64_t had = foreseen_;
    foreseen_ = kNoCycle;
    plan_now();
    // A pulse the DMA has counted already stays left out.
    if (had != kNoCycle && foreseen_ == kNoCycle && !dma_->dreq_foreseen(treq::kPio0Rx0, DreqSink::kNoPulse)) {
        foreseen_ = had;
    }
}

inline void Pio::plan_now() {
    ahead_valid_ = false;
    if (lag_) {
        if (plan_lagging_rise()) return;
        catch_up();
    }
    if (!enabled_) {
        plan_event_.cancel();
        return;
    }
    if (input_changes_.empty() && m_.delay == 0 && !m_.exec_pending && is_jump(ops_[m_.pc].kind) &&
        chains_[(m_.inputs >> jmp_pin_) & 1u][m_.pc].cycle) {
        plan_event_.cancel();  // round a loop of jumps until an input changes
        return;
    }
    if (plan_through_jumps()) return;
    ahead_ = m_;
    ahead_jumps_ = false;
    std::size_t next_input = 0;
    dry_fdebug_ = 0;
    const uint64_t resume = simulate(ahead_, next_input, kNoCycle, true);
    if (resume == kNoCycle) {
        plan_event_.cancel();
        return;
    }
    planned_cycle_ = resume;
    planned_effect_ = !budget_stop_;
    ahead_valid_ = planned_effect_;
    ahead_inputs_ = inputs_taken_ + next_input;
    ahead_fdebug_ = dry_fdebug_;
    plan_event_.schedule_at(time_of_cycle(chip_, resume));
}

// The jumps from `pc` at `tick` (no delay under way) under the input changes
// from `next` on, as simulate() runs them: round a loop or along a chain to
// the next change, landing where the change finds the machine, and on under
// the new jump pin.
Pio::Walk Pio::walk_jumps(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next) const {
    const std::size_t changes = input_changes_.size();
    for (;;) {
        const uint64_t end_tick = next < changes ? ticks_before(input_changes_[next].cycle) : kNoTick;
        if (tick < end_tick) {
            const unsigned pin = (inputs >> jmp_pin_) & 1u;
            const Chain* ch = &chains_[pin][pc];
            if (!ch->cycle && ch->ticks <= end_tick - tick) {
                tick += ch->ticks;
                pc = ch->exit;
                break;
            }
            if (end_tick == kNoTick) return Walk::Forever;
            if (ch->ticks != 0 && ch->ticks <= end_tick - tick) {  // into its loop before the change
                tick += ch->ticks;
                pc = ch->exit;
                ch = &chains_[pin][pc];
            }
            // The last change flips the pin of a loop that settles: wherever
            // it finds the machine, the machine ends in a loop.
            if (ch->cycle && next + 1 == changes && ((input_changes_[next].inputs >> jmp_pin_) & 1u) != pin) {
                if (settles_[pin][pc]) return Walk::Forever;
                // Or it leaves the same way from wherever the change finds it.
                const Chain& flip = flips_[pin][pc];
                if (flip.cycle) {
                    inputs = input_changes_[next].inputs;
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
        inputs = input_changes_[next].inputs;
        ++next;
    }
    // The instruction at `tick` sees the changes up to it.
    while (next < changes && ticks_before(input_changes_[next].cycle) <= tick) {
        inputs = input_changes_[next].inputs;
        ++next;
    }
    return Walk::Reached;
}

// walk_jumps() in closed form for the walk a strobe makes: one change to
// come, which flips the jump pin while the machine goes round a loop that
// settles under the new level or leaves it the same way from every address.
// False when the walk has to be made.
inline bool Pio::flip_in_loop(unsigned& pc, uint64_t& tick, uint32_t& inputs, std::size_t& next, Walk& w) const {
    if (next + 1 != input_changes_.size() || !unit_divider()) return false;
    const InputChange& ic = input_changes_[next];
    const uint64_t end_tick = ic.cycle <= base_cycle_ ? 0 : ic.cycle - base_cycle_;
    const unsigned pin = (inputs >> jmp_pin_) & 1u;
    if (tick >= end_tick || ((ic.inputs >> jmp_pin_) & 1u) == pin) return false;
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

// What simulate() would find from m_ with the input changes to come, from
// the chains: a loop of jumps with no change to come (no effect: no event),
// or a push after the jumps (planned as the look ahead plans it). Anything
// else (a delay under way at a change, another instruction, a blocking push
// to a full FIFO) is left to simulate().
//
// When the push only pulses the DREQ (it changes no interrupt line) and the
// machine then only jumps until an input changes, the DMA is told of the
// pulse ahead and the machine needs no event: it runs up to the push at the
// next look, and leaves the pulse out there.
bool Pio::plan_through_jumps() {
    if (m_.delay != 0 || m_.exec_pending || !is_jump(ops_[m_.pc].kind)) return false;
    unsigned pc = m_.pc;
    uint64_t tick = m_.tick;
    uint32_t inputs = m_.inputs;
    std::size_t next = 0;
    Walk w;
    if (!flip_in_loop(pc, tick, inputs, next, w)) w = walk_jumps(pc, tick, inputs, next);
    if (w == Walk::Forever) {
        plan_event_.cancel();
        return true;
    }
    if (w == Walk::Stepped) return false;
    return plan_push(pc, tick, inputs, next);
}

// The plan for a push at `pc` reached at `tick` along the jumps, with the
// inputs and the changes (`next`, counted from inputs_taken_) taken by then;
// false (nothing changed) when the push has to be left to simulate().
inline bool Pio::plan_push(unsigned pc, uint64_t tick, uint32_t inputs, std::size_t next) {
    const Op& op = ops_[pc];
    if (op.kind != OpKind::Push || (op.block && m_.rx.full())) return false;
    ahead_jumps_ = true;  // m_ but for these
    ahead_.pc = pc;
    ahead_.tick = tick;
    ahead_.inputs = inputs;
    const uint64_t at = tick_cycle(tick);
    budget_stop_ = false;
    dry_fdebug_ = 0;
    planned_cycle_ = at + 1;
    planned_effect_ = true;
    ahead_valid_ = true;
    ahead_inputs_ = inputs_taken_ + next;
    ahead_fdebug_ = 0;
    if (dma_ != nullptr && !m_.rx.full() && op.delay == 0 && is_jump(ops_[op.next].kind) &&
        (m_.rx.count > 0 || ((inte_[0] | inte_[1]) & 1u) == 0)) {
        quiet_pc_ = op.next;
        quiet_tick_ = tick + 1;
        quiet_inputs_ = inputs;
        quiet_input_ = inputs_taken_ + next;
        const bool quiet = next == input_changes_.size() ? chains_[(inputs >> jmp_pin_) & 1u][op.next].cycle
                                                          : quiet_after_push();  // with no change to come, from the chains
        if (quiet && dma_->dreq_foreseen(treq::kPio0Rx0, at)) {
            foreseen_ = at;
            plan_event_.cancel();
            return true;
        }
    }
    plan_event_.schedule_at(time_of_cycle(chip_, planned_cycle_));
    return true;
}

// Whether the machine, from the state after the foreseen push, only jumps
// under the input changes known so far, round a loop in the end.
inline bool Pio::quiet_after_push() const {
    if (quiet_input_ - inputs_taken_ == input_changes_.size()) {
        return chains_[(quiet_inputs_ >> jmp_pin_) & 1u][quiet_pc_].cycle;  // no change to come
    }
    unsigned pc = quiet_pc_;
    uint64_t tick = quiet_tick_;
    uint32_t inputs = quiet_inputs_;
    std::size_t next = static_cast<std::size_t>(quiet_input_ - inputs_taken_);
    Walk w;
    if (!flip_in_loop(pc, tick, inputs, next, w)) w = walk_jumps(pc, tick, inputs, next);
    return w == Walk::Forever;
}

// The machine as the look ahead left it, right before the planned effect:
// the run up to there is the one the look ahead made. The FIFOs and flags
// are the machine's own (a pop may have come since), the inputs those the
// pins have given since.
inline void Pio::take_ahead(std::size_t& applied) {
    ahead_valid_ = false;
    applied = static_cast<std::size_t>(ahead_inputs_ - inputs_taken_);
    executed_ += ahead_.tick - m_.tick;
    fdebug_ |= ahead_fdebug_;  // the stalls on the way
    const uint32_t inputs = applied > 0 ? input_changes_[applied - 1].inputs : m_.inputs;
    if (ahead_jumps_) {  // the look ahead only jumped: the rest of the machine is m_'s
        m_.pc = ahead_.pc;
        m_.tick = ahead_.tick;
        m_.delay = 0;
        m_.inputs = inputs;
        return;
    }
    Fifo rx = m_.rx, tx = m_.tx;
    const uint8_t irq = m_.irq;
    m_ = ahead_;
    m_.rx = rx;
    m_.tx = tx;
    m_.irq = irq;
    m_.inputs = inputs;
}

// What plan() does when its look ahead would come to the same result: the
// machine has only gone on along the path the look ahead took, and nothing
// it looked at has changed before the planned effect.
void Pio::keep_plan() {
    if (plan_event_.pending()) {
        plan_event_.schedule_at(time_of_cycle(chip_, planned_cycle_));
    }
}

// Everything a run of pure steps depends on besides the program counter (of
// the inputs only the pins the program reads).
bool Pio::same_loop_state(const Machine& a, const Machine& b) const {
    // What differs most often first.
    return ((a.inputs ^ b.inputs) & sensitivity_) == 0 && a.rx.count == b.rx.count && a.tx.count == b.tx.count &&
           a.x == b.x && a.y == b.y && a.isr == b.isr && a.osr == b.osr && a.isr_count == b.isr_count &&
           a.osr_count == b.osr_count && a.exec_pending == b.exec_pending && a.exec_instr == b.exec_instr &&
           a.irq_waiting == b.irq_waiting && a.irq == b.irq && a.delay == b.delay;
}

bool Pio::plan_holds() const { return !plan_event_.pending() || planned_effect_; }

void Pio::on_plan_event() {
    ActingAt at(chip_, planned_cycle_);
    run_to(planned_cycle_);
    plan();
}

void Pio::clocks_changing() { run_to_now(); }

// Ticks are counted in clk_sys cycles; only the instant of the next one moves.
void Pio::clocks_changed() { plan(); }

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
    if (!(changed & sensitivity_)) {
        take_unread(now_in);
        return;
    }
    watch_.seen = now_in;
    uint64_t c = acting_cycle(chip_) + (((changed & ~input_sync_bypass_) != 0) ? kInputSyncCycles : 0);
    if (lag_ && c <= synced_cycle_) catch_up();  // the lagging run to the look must not see it
    if (!input_changes_.empty()) c = std::max(c, input_changes_.back().cycle);
    input_changes_.push_back({c, now_in});
    // A change the machine sees only after the planned effect cannot move it;
    // after a foreseen push it has to leave the machine in its loops.
    if (plan_event_.pending() && planned_effect_ && c >= planned_cycle_) {
        keep_plan();
    } else if (!(foreseen_ != kNoCycle && c >= planned_cycle_ && quiet_after_push())) {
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

void Pio::update_sensitivity() {
    uint32_t mask = 0;
    const SmRegs& r = sm_[0];
    auto reads = [&](uint16_t w) {
        switch (w >> 13) {
            case 0:
                if (((w >> 5) & 7u) == 6) mask |= 1u << jmp_pin_of(r.execctrl);
                break;
            case 1: {
                const unsigned src = (w >> 5) & 3u;
                if (src == 0) mask |= 1u << (w & 31u);
                if (src == 1) mask |= 1u << ((in_base(r.pinctrl) + (w & 31u)) & 31u);
                break;
            }
            case 2:
                if (((w >> 5) & 7u) == 0) mask = ~0u;
                break;
            case 5:
                if ((w & 7u) == 0) mask = ~0u;
                break;
            default:
                break;
        }
    };
    for (uint16_t w : imem_) reads(w);
    if (m_.exec_pending) reads(m_.exec_instr);
    // OUT EXEC / MOV EXEC can run any instruction.
    bool exec = false;
    bool status = m_.exec_pending && (m_.exec_instr >> 13) == 5 && (m_.exec_instr & 7u) == 5;
    for (uint16_t w : imem_) {
        if (((w >> 13) == 3 && ((w >> 5) & 7u) == 7) || ((w >> 13) == 5 && ((w >> 5) & 7u) == 4)) exec = true;
        if ((w >> 13) == 5 && (w & 7u) == 5) status = true;  // MOV from STATUS
    }
    if (exec) mask = ~0u;
    sensitivity_ = mask & kInputMask;
    watch_.reads = sensitivity_;
    reads_fifo_level_ = exec || status;
    decode_program();
}

void Pio::decode_program() {
    const SmRegs& r = sm_[0];
    jmp_pin_ = jmp_pin_of(r.execctrl);
    const bool side_set = ((r.pinctrl >> 29) & 7u) != 0;
    for (unsigned pc = 0; pc < kInstrCount; ++pc) {
        const uint16_t w = imem_[pc];
        Op& op = ops_[pc];
        op = Op{};
        if (side_set) continue;  // delay bits shared with side-set
        op.next = static_cast<uint8_t>(pc == wrap_top(r.execctrl) ? wrap_bottom(r.execctrl) : ((pc + 1) & 31u));
        op.delay = static_cast<uint8_t>((w >> 8) & 31u);
        if ((w >> 13) == 4 && (w & 0xdfu) == 0) {  // PUSH, without IfFull and reserved bits
            op.kind = OpKind::Push;
            op.block = (w >> 5) & 1u;
            continue;
        }
        if ((w >> 13) != 0) continue;  // not a JMP
        const unsigned cond = (w >> 5) & 7u;
        if (cond != 0 && cond != 6) continue;
        op.kind = cond == 0 ? OpKind::JmpAlways : OpKind::JmpPin;
        op.target = static_cast<uint8_t>(w & 31u);
    }
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < kInstrCount; ++start) {
            Chain& ch = chains_[pin][start];
            ch = Chain{};
            if (!is_jump(ops_[start].kind)) continue;
            std::array<int32_t, kInstrCount> at{};  // tick at which each address was reached, -1: not
            at.fill(-1);
            uint32_t t = 0;
            unsigned pc = start;
            while (is_jump(ops_[pc].kind) && at[pc] < 0) {
                at[pc] = static_cast<int32_t>(t);
                t += 1u + ops_[pc].delay;
                pc = chain_next(pc, pin);
            }
            ch.exit = static_cast<uint8_t>(pc);
            if (!is_jump(ops_[pc].kind)) {
                ch.ticks = t;
            } else {
                ch.cycle = true;
                ch.ticks = static_cast<uint32_t>(at[pc]);
                ch.period = t - ch.ticks;
            }
        }
    }
    // A loop whose every address leads into a loop under the other pin level:
    // a change of the pin, whenever it comes, ends in a loop again.
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < kInstrCount; ++start) {
            bool settles = chains_[pin][start].cycle;
            unsigned pc = start;
            for (unsigned k = 0; settles && k < kInstrCount; ++k) {
                settles = chains_[pin ^ 1u][pc].cycle;
                pc = chain_next(pc, pin);
            }
            settles_[pin][start] = settles;
            // Or every address leads, without delays, to the same other
            // instruction after as many ticks: where the change finds the
            // machine does not matter either.
            Chain& flip = flips_[pin][start];
            flip = Chain{};
            bool same = chains_[pin][start].cycle && !settles;
            pc = start;
            const Chain& first = chains_[pin ^ 1u][start];
            for (unsigned k = 0; same && k < kInstrCount; ++k) {
                const Chain& c = chains_[pin ^ 1u][pc];
                same = ops_[pc].delay == 0 && !c.cycle && c.exit == first.exit && c.ticks == first.ticks;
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

void Pio::decode_resettles() {
    delay_free_ = true;
    for (const Op& op : ops_) {
        if ((is_jump(op.kind) || op.kind == OpKind::Push) && op.delay != 0) delay_free_ = false;
    }
    // From a loop that settles under the other pin level, every address leads
    // into a loop that leaves the same way when the level comes back.
    for (unsigned pin = 0; pin < 2; ++pin) {
        for (unsigned start = 0; start < kInstrCount; ++start) {
            Resettle& r = resettles_[pin][start];
            r = Resettle{};
            if (!settles_[pin][start]) continue;
            bool valid = true;
            unsigned pc = start;
            const Chain& first = flips_[pin ^ 1u][chains_[pin ^ 1u][start].exit];
            uint32_t entry = 0;
            for (unsigned k = 0; valid && k < kInstrCount; ++k) {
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

void Pio::land_in_chain(unsigned& at, unsigned& delay, unsigned pin, uint64_t ticks) const {
    const Chain& ch = chains_[pin][at];
    if (ch.cycle && ticks > ch.ticks) ticks = ch.ticks + (ticks - ch.ticks) % ch.period;
    unsigned pc = at;
    for (;;) {
        const Op& op = ops_[pc];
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

// --- Interrupt lines and DREQs ----------------------------------------------------------

void Pio::set_irq_lines() {
    // INTR: SM0..3 RXNEMPTY (3:0), TXNFULL (7:4), IRQ flags 0..3 (11:8); the FIFOs of SM1..3 stay empty.
    const uint32_t intr = (m_.rx.count > 0 ? 1u : 0u) | (m_.tx.full() ? 0u : 1u << 4) | (0xeu << 4) |
                          (uint32_t{m_.irq & 0xfu} << 8);
    // The PIO is the only driver of its two lines: most looks change neither.
    const unsigned lines = (((intr & inte_[0]) | intf_[0]) != 0 ? 1u : 0u) | (((intr & inte_[1]) | intf_[1]) != 0 ? 2u : 0u);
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

// --- Registers ---------------------------------------------------------------------------

uint32_t Pio::peek(uint32_t offset) {
    run_to_now();
    if (offset >= kSm0 && offset < kSm0 + kMachines * kSmStride) {
        const unsigned sm = (offset - kSm0) / kSmStride;
        const SmRegs& r = sm_[sm];
        switch ((offset - kSm0) % kSmStride) {
            case kClkdiv: return r.clkdiv;
            case kExecctrl:
                return (r.execctrl & 0x7fffffffu) | ((sm == 0 && m_.exec_pending) ? 1u << 31 : 0u);
            case kShiftctrl: return r.shiftctrl;
            case kAddr: return sm == 0 ? m_.pc : 0;
            case kInstr: return sm == 0 ? (m_.exec_pending ? m_.exec_instr : imem_[m_.pc]) : imem_[0];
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
        case kIntr: {
            return (m_.rx.count > 0 ? 1u : 0u) | (m_.tx.full() ? 0u : 1u << 4) | (0xeu << 4) |
                   (uint32_t{m_.irq & 0xfu} << 8);
        }
        default:
            break;
    }
    if (offset >= kIrq0Inte && offset < kIrq0Inte + 6 * 4) {
        const unsigned i = (offset - kIrq0Inte) / 12;
        const unsigned reg = ((offset - kIrq0Inte) % 12) / 4;
        const uint32_t intr = peek(kIntr);
        return reg == 0 ? inte_[i] : reg == 1 ? intf_[i] : ((intr & inte_[i]) | intf_[i]);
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
            fdebug_ |= 1u << (8 + (offset - kRxf0) / 4);  // RXUNDER: the FIFO stays as it is
            return 0;
        }
        const bool was_full = m_.rx.full();
        const uint32_t v = m_.rx.pop();
        update_irqs();
        // A push stalled on the full FIFO can go on; otherwise only a program
        // that reads the FIFO level sees the difference.
        if (!was_full && !reads_fifo_level_ && plan_holds()) {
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
    ahead_valid_ = false;
    ++config_epoch_;  // the program, the configuration or a flag may change: loops found so far no longer count
    if (offset >= kInstrMem0 && offset < kInstrMem0 + 4 * kInstrCount) {
        imem_[(offset - kInstrMem0) / 4] = static_cast<uint16_t>(value);
        update_sensitivity();
        plan();
        return;
    }
    if (offset >= kSm0 && offset < kSm0 + kMachines * kSmStride) {
        const unsigned sm = (offset - kSm0) / kSmStride;
        SmRegs& r = sm_[sm];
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
                const Step s = execute(m_, static_cast<uint16_t>(value), true, c, false);
                ++executed_;
                if (s == Step::Stalled) {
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
            if (value & (1u << 4)) {  // SM_RESTART: the internal state, not the registers
                m_.isr = 0;
                m_.isr_count = 0;
                m_.osr_count = 32;
                m_.delay = 0;
                m_.irq_waiting = false;
                m_.exec_pending = false;
            }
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
                fdebug_ |= 1u << 16;  // TXOVER: the word is dropped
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
    ++config_epoch_;
    ahead_valid_ = false;
    lag_ = false;
    plan_event_.cancel();
    if (foreseen_ != kNoCycle && dma_->dreq_foreseen(treq::kPio0Rx0, DreqSink::kNoPulse)) {
        foreseen_ = kNoCycle;
    }
    imem_.fill(0);
    sm_.fill(SmRegs{});
    m_ = Machine{};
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
