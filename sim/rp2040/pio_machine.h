// One PIO state machine as the RP2040 data sheet describes it: its four
// configuration registers, its own registers (program counter, X and Y, the
// shift registers with their counters, the delay counter and the EXEC latch),
// its FIFOs, and the execution of one instruction per tick of its clock
// divider, decoded from the instruction's bit fields.
//
// No time is kept here: a tick is executed when the block (sim/rp2040/pio.h) brings
// the machine up to a cycle, and the planner (sim/rp2040/pio_planner.h) says which
// ticks it may pass over without executing them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

namespace pio {
constexpr unsigned kMachines = 4;
constexpr unsigned kFifoDepth = 4;
constexpr unsigned kInstrCount = 32;
constexpr uint32_t kInputMask = 0x3fffffff;  // GPIO 0..29
// FDEBUG bits of SM0.
constexpr uint32_t kRxStall = 1u << 0;
constexpr uint32_t kRxUnder = 1u << 8;
constexpr uint32_t kTxOver = 1u << 16;
constexpr uint32_t kTxStall = 1u << 24;
constexpr uint64_t kNoCycle = ~uint64_t{0};
constexpr uint64_t kNoTick = ~uint64_t{0};
}  // namespace pio

struct PioFifo {
    std::array<uint32_t, pio::kFifoDepth> data{};
    unsigned head = 0;
    unsigned count = 0;
    bool full() const { return count == pio::kFifoDepth; }
    void push(uint32_t v) {
        data[(head + count) % pio::kFifoDepth] = v;
        ++count;
    }
    uint32_t pop() {
        const uint32_t v = data[head];
        head = (head + 1) % pio::kFifoDepth;
        --count;
        return v;
    }
};

// SMx_CLKDIV, SMx_EXECCTRL, SMx_SHIFTCTRL and SMx_PINCTRL (reset values) and
// the fields of them the machine uses.
struct PioSmConfig {
    uint32_t clkdiv = 0x00010000;
    uint32_t execctrl = 0x0001f000;
    uint32_t shiftctrl = 0x000c0000;
    uint32_t pinctrl = 0x14000000;

    unsigned jmp_pin() const { return (execctrl >> 24) & 31u; }
    bool side_enable() const { return (execctrl >> 30) & 1u; }
    unsigned wrap_top() const { return (execctrl >> 12) & 31u; }
    unsigned wrap_bottom() const { return (execctrl >> 7) & 31u; }
    bool status_rx() const { return (execctrl >> 4) & 1u; }  // STATUS_SEL: the RX FIFO
    unsigned status_n() const { return execctrl & 15u; }
    bool autopush() const { return (shiftctrl >> 16) & 1u; }
    bool autopull() const { return (shiftctrl >> 17) & 1u; }
    bool in_shift_right() const { return (shiftctrl >> 18) & 1u; }
    bool out_shift_right() const { return (shiftctrl >> 19) & 1u; }
    unsigned push_threshold() const { return threshold(20); }
    unsigned pull_threshold() const { return threshold(25); }
    unsigned in_base() const { return (pinctrl >> 15) & 31u; }
    unsigned sideset_count() const { return (pinctrl >> 29) & 7u; }
    // The address after `pc`: the wrap from wrap_top to wrap_bottom.
    unsigned next_pc(unsigned pc) const { return pc == wrap_top() ? wrap_bottom() : ((pc + 1) & 31u); }
    // The clock divider in 1/256 cycle (an integer part of 0 divides by 65536).
    uint32_t div256() const {
        const uint32_t whole = clkdiv >> 16;
        return (whole == 0 ? 65536u : whole) * 256u + ((clkdiv >> 8) & 0xffu);
    }
    bool unit_divider() const { return (clkdiv >> 8) == 0x100; }  // one tick per cycle

private:
    unsigned threshold(unsigned lsb) const {
        const unsigned t = (shiftctrl >> lsb) & 31u;
        return t == 0 ? 32u : t;
    }
};

// The instruction memory decoded for the words a wait loop is made of: JMP
// always and JMP PIN, and a PUSH without IfFull, all without side-set. Every
// other word is executed from its bit fields. Redone whenever the words, the
// machine's configuration or its EXEC latch change, with what the program
// can read.
enum class PioOpKind : uint8_t { Other, JmpAlways, JmpPin, Push };
inline bool is_jump(PioOpKind k) { return k == PioOpKind::JmpAlways || k == PioOpKind::JmpPin; }
struct PioOp {
    PioOpKind kind = PioOpKind::Other;
    uint8_t target = 0;  // the jump's address
    uint8_t next = 0;    // the address after it, with the wrap
    uint8_t delay = 0;
    bool block = false;  // a blocking push
};
struct PioProgram {
    std::array<uint16_t, pio::kInstrCount> words{};
    std::array<PioOp, pio::kInstrCount> ops{};
    unsigned jmp_pin = 0;
    uint32_t read_pins = 0;        // the GPIOs an instruction can read
    bool reads_fifo_level = true;  // an instruction may read a FIFO level (MOV STATUS, or any through EXEC)
    void decode(const PioSmConfig& config, bool exec_pending, uint16_t exec_instr);
};

// What a tick did: changed nothing but the program counter and the delay
// (Pure), changed the machine's registers (Internal), reached beyond the
// machine (External: a FIFO, an IRQ flag, or something not modelled), or
// waited (Stalled).
enum class PioStep : uint8_t { Pure, Internal, External, Stalled };
// The DREQ a tick pulses: a word pushed into the RX FIFO, a slot freed in the TX FIFO.
enum class PioPulse : uint8_t { None, Rx, Tx };

// The state one machine's execution depends on: its registers, its FIFOs,
// the block's eight IRQ flags (kept here so that a copy runs alike) and its
// inputs (the GPIO levels as it sees them).
struct PioMachine {
    unsigned pc = 0;
    uint32_t x = 0, y = 0, isr = 0, osr = 0;
    unsigned isr_count = 0, osr_count = 32;
    unsigned delay = 0;         // delay cycles still to wait
    bool exec_pending = false;  // an instruction from SMx_INSTR / OUT EXEC / MOV EXEC waits
    uint16_t exec_instr = 0;
    bool irq_waiting = false;   // an IRQ WAIT has set its flag and waits for it to clear
    uint8_t irq = 0;
    PioFifo rx, tx;
    uint32_t inputs = 0;
    uint64_t tick = 0;  // the index of the next tick of the clock divider

    // One tick: a delay cycle, the instruction in the EXEC latch, or the
    // word at pc. With dry = true an effect outside the machine is not made
    // (External is returned with the machine unchanged); otherwise it is, and
    // `pulse` names the DREQ it pulses. Stalls set their FDEBUG flag in
    // `fdebug` either way.
    PioStep step(const PioProgram& program, const PioSmConfig& config, bool dry, uint32_t& fdebug, PioPulse& pulse) {
        if (delay > 0) {
            --delay;
            return PioStep::Pure;
        }
        if (exec_pending) {
            const PioStep r = execute(config, exec_instr, true, dry, fdebug, pulse);
            if (r != PioStep::Stalled && !(dry && r == PioStep::External)) exec_pending = false;
            return r;
        }
        const PioOp& op = program.ops[pc];
        switch (op.kind) {
            case PioOpKind::JmpAlways:
                pc = op.target;
                delay = op.delay;
                return PioStep::Pure;
            case PioOpKind::JmpPin:
                pc = ((inputs >> program.jmp_pin) & 1u) ? op.target : op.next;
                delay = op.delay;
                return PioStep::Pure;
            case PioOpKind::Push: {
                const PioStep r = push(op.block, dry, fdebug, pulse);
                if (r == PioStep::External && !dry) {
                    pc = op.next;
                    delay = op.delay;
                }
                return r;
            }
            default:
                return execute(config, program.words[pc], false, dry, fdebug, pulse);
        }
    }
    // The instruction `w` from its bit fields; `forced` (the EXEC latch, an
    // SMx_INSTR write) neither advances the program counter nor delays.
    PioStep execute(const PioSmConfig& config, uint16_t w, bool forced, bool dry, uint32_t& fdebug, PioPulse& pulse);
    // CTRL SM_RESTART: the internal state, not the configuration.
    void restart();

private:
    // PUSH: the ISR into the RX FIFO, clearing it; the caller advances.
    PioStep push(bool block, bool dry, uint32_t& fdebug, PioPulse& pulse) {
        const bool full = rx.full();
        if (full && block) {
            fdebug |= pio::kRxStall;
            return PioStep::Stalled;
        }
        if (dry) return PioStep::External;
        if (full) {
            fdebug |= pio::kRxStall;  // a non-blocking push to a full FIFO drops the data
        } else {
            rx.push(isr);
            pulse = PioPulse::Rx;
        }
        isr = 0;
        isr_count = 0;
        return PioStep::External;
    }
};

struct PioInputChange {
    uint64_t cycle;  // first clk_sys cycle at which the machine sees it
    uint32_t inputs;
};

class PioPlanner;

// State machine 0 as the block (sim/rp2040/pio.h) runs it: the program and the
// configuration registers, the machine, its clock and the input changes it
// has still to reach. The block changes it; the planner only reads it.
class PioRunState {
protected:
    friend class PioPlanner;
    // Tick k of the clock divider falls on cycle base_cycle_ + floor(k * divider).
    uint64_t tick_cycle(uint64_t k) const {
        if (sm_[0].unit_divider()) return base_cycle_ + k;
        return base_cycle_ + static_cast<uint64_t>((static_cast<unsigned __int128>(k) * sm_[0].div256()) / 256);
    }
    // The ticks with cycle < `cycle`.
    uint64_t ticks_before(uint64_t cycle) const {
        if (cycle == pio::kNoCycle) return pio::kNoTick;
        if (cycle <= base_cycle_) return 0;
        if (sm_[0].unit_divider()) return cycle - base_cycle_;  // one tick per cycle
        const unsigned __int128 num = static_cast<unsigned __int128>(cycle - base_cycle_) * 256;
        return static_cast<uint64_t>((num + sm_[0].div256() - 1) / sm_[0].div256());
    }

    PioProgram program_;  // the instruction memory, decoded for SM0's configuration
    std::array<PioSmConfig, pio::kMachines> sm_{};
    PioMachine m_;
    uint64_t base_cycle_ = 0;
    uint64_t synced_cycle_ = 0;                  // every tick before it made (or, lagging, accounted for)
    std::vector<PioInputChange> input_changes_;  // not yet reached by m_
    uint64_t inputs_taken_ = 0;                  // input changes m_ has taken, ever
};

// The error for an instruction or configuration the model does not cover.
[[noreturn]] void pio_not_modelled(const std::string& what);

}  // namespace sim
