#include "sim/rp2040/pio_machine.h"

#include <algorithm>

#include "sim/core/errors.h"

namespace sim {

namespace {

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

void pio_not_modelled(const std::string& what) {
    throw SimError("PIO0 state machine 0: " + what + " is not modelled");
}

void PioProgram::decode(const PioSmConfig& config, bool exec_pending, uint16_t exec_instr) {
    uint32_t mask = 0;
    auto reads = [&](uint16_t w) {
        switch (w >> 13) {
            case 0:  // JMP PIN
                if (((w >> 5) & 7u) == 6) mask |= 1u << config.jmp_pin();
                break;
            case 1: {  // WAIT GPIO, WAIT PIN
                const unsigned src = (w >> 5) & 3u;
                if (src == 0) mask |= 1u << (w & 31u);
                if (src == 1) mask |= 1u << ((config.in_base() + (w & 31u)) & 31u);
                break;
            }
            case 2:  // IN PINS
                if (((w >> 5) & 7u) == 0) mask = ~0u;
                break;
            case 5:  // MOV from PINS
                if ((w & 7u) == 0) mask = ~0u;
                break;
            default:
                break;
        }
    };
    for (uint16_t w : words) reads(w);
    if (exec_pending) reads(exec_instr);
    // OUT EXEC / MOV EXEC can run any instruction.
    bool exec = false;
    bool status = exec_pending && (exec_instr >> 13) == 5 && (exec_instr & 7u) == 5;
    for (uint16_t w : words) {
        if (((w >> 13) == 3 && ((w >> 5) & 7u) == 7) || ((w >> 13) == 5 && ((w >> 5) & 7u) == 4)) exec = true;
        if ((w >> 13) == 5 && (w & 7u) == 5) status = true;  // MOV from STATUS
    }
    if (exec) mask = ~0u;
    read_pins = mask & pio::kInputMask;
    reads_fifo_level = exec || status;

    jmp_pin = config.jmp_pin();
    const bool side_set = config.sideset_count() != 0;
    for (unsigned pc = 0; pc < pio::kInstrCount; ++pc) {
        const uint16_t w = words[pc];
        PioOp& op = ops[pc];
        op = PioOp{};
        if (side_set) continue;  // delay bits shared with side-set
        op.next = static_cast<uint8_t>(config.next_pc(pc));
        op.delay = static_cast<uint8_t>((w >> 8) & 31u);
        if ((w >> 13) == 4 && (w & 0xdfu) == 0) {  // PUSH, without IfFull and reserved bits
            op.kind = PioOpKind::Push;
            op.block = (w >> 5) & 1u;
            continue;
        }
        if ((w >> 13) != 0) continue;  // not a JMP
        const unsigned cond = (w >> 5) & 7u;
        if (cond != 0 && cond != 6) continue;
        op.kind = cond == 0 ? PioOpKind::JmpAlways : PioOpKind::JmpPin;
        op.target = static_cast<uint8_t>(w & 31u);
    }
}

void PioMachine::restart() {
    isr = 0;
    isr_count = 0;
    osr_count = 32;
    delay = 0;
    irq_waiting = false;
    exec_pending = false;
}

PioStep PioMachine::execute(const PioSmConfig& config, uint16_t w, bool forced, bool dry, uint32_t& fdebug,
                            PioPulse& pulse) {
    // Side-set and delay share bits 12:8.
    const unsigned field = (w >> 8) & 31u;
    const unsigned side_count = config.sideset_count();
    const unsigned delay_bits = side_count <= 5 ? 5 - side_count : 0;
    if (side_count > 0) {
        const unsigned side = field >> delay_bits;
        const bool side_used = !config.side_enable() || ((side >> (side_count - 1)) & 1u);
        if (side_used) {
            if (dry) return PioStep::External;
            pio_not_modelled("side-set");
        }
    }
    const unsigned wait = forced ? 0 : (field & low_bits(delay_bits));
    auto advance = [&] {
        if (!forced) pc = config.next_pc(pc);
        delay = wait;
    };
    auto jump = [&](unsigned target) {
        pc = target & 31u;
        delay = wait;
    };
    // IRQ index: bit 4 (REL) adds the machine number (0) to bits 1:0.
    auto irq_flag = [](unsigned idx) -> unsigned { return idx & 7u; };
    auto source = [&](unsigned src, bool& ok) -> uint32_t {
        ok = true;
        switch (src) {
            case 0: return rotate_right(inputs, config.in_base());
            case 1: return x;
            case 2: return y;
            case 3: return 0;
            case 6: return isr;
            case 7: return osr;
            default: ok = false; return 0;
        }
    };

    switch (w >> 13) {
        case 0: {  // JMP
            bool taken = false;
            bool changes = false;
            switch ((w >> 5) & 7u) {
                case 0: taken = true; break;
                case 1: taken = x == 0; break;
                case 2: taken = x != 0; --x; changes = true; break;
                case 3: taken = y == 0; break;
                case 4: taken = y != 0; --y; changes = true; break;
                case 5: taken = x != y; break;
                case 6: taken = (inputs >> config.jmp_pin()) & 1u; break;
                default: taken = osr_count < config.pull_threshold(); break;  // !OSRE
            }
            if (taken) {
                jump(w & 31u);
            } else {
                advance();
            }
            return changes ? PioStep::Internal : PioStep::Pure;
        }
        case 1: {  // WAIT
            const unsigned pol = (w >> 7) & 1u;
            const unsigned idx = w & 31u;
            bool met = false;
            bool clears = false;
            switch ((w >> 5) & 3u) {
                case 0: met = ((inputs >> idx) & 1u) == pol; break;  // GPIO
                case 1: met = ((inputs >> ((config.in_base() + idx) & 31u)) & 1u) == pol; break;  // PIN
                case 2: {  // IRQ
                    const unsigned f = irq_flag(idx);
                    met = ((irq >> f) & 1u) == pol;
                    if (met && pol) {
                        if (dry) return PioStep::External;
                        irq &= static_cast<uint8_t>(~(1u << f));  // waiting for 1 clears the flag
                        clears = true;
                    }
                    break;
                }
                default:
                    if (dry) return PioStep::External;
                    pio_not_modelled("WAIT with the reserved source");
            }
            if (!met) return PioStep::Stalled;
            advance();
            return clears ? PioStep::External : PioStep::Pure;
        }
        case 2: {  // IN
            if (config.autopush()) {
                if (dry) return PioStep::External;
                pio_not_modelled("IN with autopush");
            }
            const unsigned n = (w & 31u) == 0 ? 32u : (w & 31u);
            bool ok = false;
            const uint32_t data = source((w >> 5) & 7u, ok) & low_bits(n);
            if (!ok) {
                if (dry) return PioStep::External;
                pio_not_modelled("IN from a reserved source");
            }
            if (n == 32) {
                isr = data;
            } else if (config.in_shift_right()) {
                isr = (isr >> n) | (data << (32 - n));
            } else {
                isr = (isr << n) | data;
            }
            isr_count = std::min(32u, isr_count + n);
            advance();
            return PioStep::Internal;
        }
        case 3: {  // OUT
            if (config.autopull()) {
                if (dry) return PioStep::External;
                pio_not_modelled("OUT with autopull");
            }
            const unsigned n = (w & 31u) == 0 ? 32u : (w & 31u);
            const unsigned dest = (w >> 5) & 7u;
            if (dest == 0 || dest == 4) {
                if (dry) return PioStep::External;
                pio_not_modelled("OUT to PINS / PINDIRS");
            }
            uint32_t data;
            if (config.out_shift_right()) {
                data = osr & low_bits(n);
                osr = n == 32 ? 0 : osr >> n;
            } else {
                data = n == 32 ? osr : osr >> (32 - n);
                osr = n == 32 ? 0 : osr << n;
            }
            osr_count = std::min(32u, osr_count + n);
            switch (dest) {
                case 1: x = data; break;
                case 2: y = data; break;
                case 3: break;  // NULL
                case 5: jump(data); return PioStep::Internal;  // PC
                case 6: isr = data; isr_count = n; break;
                default:  // EXEC
                    exec_pending = true;
                    exec_instr = static_cast<uint16_t>(data);
                    break;
            }
            advance();
            return PioStep::Internal;
        }
        case 4: {  // PUSH / PULL
            if (w & 31u) {
                if (dry) return PioStep::External;
                pio_not_modelled("PUSH/PULL with reserved bits");
            }
            const bool if_flag = (w >> 6) & 1u;
            const bool block = (w >> 5) & 1u;
            if (!((w >> 7) & 1u)) {  // PUSH
                if (if_flag && isr_count < config.push_threshold()) {
                    advance();
                    return PioStep::Pure;
                }
                const PioStep r = push(block, dry, fdebug, pulse);
                if (r == PioStep::External && !dry) advance();
                return r;
            }
            // PULL
            if (if_flag && osr_count < config.pull_threshold()) {
                advance();
                return PioStep::Pure;
            }
            if (tx.count == 0) {
                if (block) {
                    fdebug |= pio::kTxStall;
                    return PioStep::Stalled;
                }
                osr = x;  // a non-blocking pull from an empty FIFO copies X
                osr_count = 0;
                advance();
                return PioStep::Internal;
            }
            if (dry) return PioStep::External;
            osr = tx.pop();
            osr_count = 0;
            advance();
            pulse = PioPulse::Tx;
            return PioStep::External;
        }
        case 5: {  // MOV
            const unsigned dest = (w >> 5) & 7u;
            const unsigned op = (w >> 3) & 3u;
            const unsigned src = w & 7u;
            uint32_t v = 0;
            if (src == 5) {  // STATUS: all ones while the chosen FIFO level is below N
                const unsigned level = config.status_rx() ? rx.count : tx.count;
                v = level < config.status_n() ? ~0u : 0u;
            } else {
                bool ok = false;
                v = source(src, ok);
                if (!ok) {
                    if (dry) return PioStep::External;
                    pio_not_modelled("MOV from a reserved source");
                }
            }
            if (op == 1) {
                v = ~v;
            } else if (op == 2) {
                v = bit_reverse(v);
            } else if (op == 3) {
                if (dry) return PioStep::External;
                pio_not_modelled("MOV with the reserved operation");
            }
            switch (dest) {
                case 1: x = v; break;
                case 2: y = v; break;
                case 4:  // EXEC
                    exec_pending = true;
                    exec_instr = static_cast<uint16_t>(v);
                    break;
                case 5: jump(v); return PioStep::Internal;  // PC
                case 6: isr = v; isr_count = 0; break;
                case 7: osr = v; osr_count = 0; break;
                default:
                    if (dry) return PioStep::External;
                    pio_not_modelled(dest == 0 ? "MOV to PINS" : "MOV to a reserved destination");
            }
            advance();
            return PioStep::Internal;
        }
        case 6: {  // IRQ
            if ((w >> 7) & 1u) {
                if (dry) return PioStep::External;
                pio_not_modelled("IRQ with the reserved bit 7");
            }
            const bool clear = (w >> 6) & 1u;
            const bool wait_flag = (w >> 5) & 1u;
            const unsigned f = irq_flag(w & 31u);
            if (irq_waiting) {
                if ((irq >> f) & 1u) return PioStep::Stalled;
                irq_waiting = false;
                advance();
                return PioStep::Pure;
            }
            if (dry) return PioStep::External;
            if (clear) {
                irq &= static_cast<uint8_t>(~(1u << f));
            } else {
                irq |= static_cast<uint8_t>(1u << f);
                if (wait_flag) {
                    irq_waiting = true;
                    return PioStep::External;
                }
            }
            advance();
            return PioStep::External;
        }
        default: {  // SET
            const unsigned dest = (w >> 5) & 7u;
            const uint32_t data = w & 31u;
            if (dest == 1) {
                x = data;
            } else if (dest == 2) {
                y = data;
            } else {
                if (dry) return PioStep::External;
                pio_not_modelled(dest == 0 || dest == 4 ? "SET to PINS / PINDIRS" : "SET to a reserved destination");
            }
            advance();
            return PioStep::Internal;
        }
    }
}

}  // namespace sim
