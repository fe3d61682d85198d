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
// as periodic and skipped over whole. Ahead of time the model works out the
// next instruction with an effect outside the machine (a push, a pull, an IRQ
// flag) and schedules an event for its cycle, so that the DMA sees the DREQ
// at that cycle.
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
    uint64_t sm0_instructions_executed() const { return executed_; }
    bool sm0_enabled() const { return enabled_; }

private:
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
    void on_plan_event();
    void update_irqs();
    void update_sensitivity();
    void pin_changed(unsigned gpio) override;
    void refresh_inputs();
    [[noreturn]] void not_modelled(const std::string& what) const;

    static constexpr uint64_t kNoCycle = ~uint64_t{0};

    std::array<uint16_t, kInstrCount> imem_{};
    std::array<SmRegs, kMachines> sm_{};
    Machine m_;
    bool enabled_ = false;
    uint64_t base_cycle_ = 0;
    uint64_t synced_cycle_ = 0;
    std::vector<InputChange> input_changes_;  // not yet reached by m_
    uint32_t latest_inputs_ = 0;             // the pins as last seen
    uint32_t sensitivity_ = 0;               // pins the program can read
    uint32_t ctrl_ = 0;
    uint32_t fdebug_ = 0;
    uint32_t input_sync_bypass_ = 0;
    std::array<uint32_t, 2> inte_{}, intf_{};
    uint64_t executed_ = 0;
    uint64_t planned_cycle_ = 0;
    DreqSink* dma_ = nullptr;
    Event plan_event_;
    // Loop detection: the tick at which each (pc, forced) state was last seen
    // in the current stretch of pure instructions.
    std::array<uint64_t, 2 * kInstrCount> seen_tick_{};
    std::array<uint64_t, 2 * kInstrCount> seen_gen_{};
    uint64_t gen_ = 1;  // 64 bits: never wraps onto a stale entry
};

}  // namespace sim
