// PIO0 state machine 0: the instruction words decoded from their bit fields,
// the strobe watcher the firmware loads, its receive FIFO, forced
// instructions, wrap, delays and the clock divider; and the model with its
// shortcuts against the machine stepped tick by tick (the reference mode).
#include <ostream>
#include <string>
#include <vector>

#include "acquisition_support.h"

namespace simtest {
namespace {

class PioTest : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        strobe.drive(17, false);
    }
    // A 50 ns strobe as the board gives it; returns the RX level 30 ns after its rising edge.
    unsigned pulse(Picos high = 50 * kPsPerNs) {
        strobe.drive(17, true);
        chip.idle_for(30 * kPsPerNs);
        const unsigned level = chip.pio0().sm0_rx_level();
        chip.idle_for(high - 30 * kPsPerNs);
        strobe.drive(17, false);
        chip.idle_for(2 * kPsPerUs);
        return level;
    }
    void load(std::initializer_list<uint16_t> words) {
        unsigned i = 0;
        for (uint16_t w : words) wr(hw::pio0::instr_mem(i++), w);
    }
    void enable() { wr(hw::pio0::CTRL + hw::ALIAS_SET, 1); }
    sim::PinDriver strobe{chip.pins()};
};

struct ProgramCase {
    const char* name;
    unsigned address;   // the word replaced in the firmware's program
    uint16_t word;
    uint32_t gpio17_ctrl;
    uint32_t execctrl;
    std::vector<unsigned> levels;  // RX level 30 ns after each of three strobes
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class StrobeProgram : public PioTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(StrobeProgram, PushesFollowTheDecodedWords) {
    const ProgramCase& c = GetParam();
    std::array<uint16_t, 5> program = kStrobeProgram;
    program[c.address] = c.word;
    chip.idle_for(kPsPerUs);
    start_pio(program, c.gpio17_ctrl, c.execctrl);
    chip.idle_for(kPsPerUs);
    std::vector<unsigned> levels;
    for (int i = 0; i < 3; ++i) levels.push_back(pulse());
    EXPECT_EQ(levels, c.levels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrobeProgram,
    ::testing::Values(
        ProgramCase{"AsLoadedByTheFirmware", 3, 0x8000, kStrobeCtrl, kStrobeExecctrl, {1, 2, 3}},
        ProgramCase{"PushBlockingBehavesAlikeWhileThereIsRoom", 3, 0x8020, kStrobeCtrl, kStrobeExecctrl, {1, 2, 3}},
        ProgramCase{"Address2AlwaysJumps", 2, 0x0002, kStrobeCtrl, kStrobeExecctrl, {0, 0, 0}},
        ProgramCase{"Address2JumpsTo3", 2, 0x00C3, kStrobeCtrl, kStrobeExecctrl, {4, 4, 4}},
        ProgramCase{"Address3PullsInsteadOfPushing", 3, 0x8080, kStrobeCtrl, kStrobeExecctrl, {0, 0, 0}},
        ProgramCase{"Address0JumpsOnXZero", 0, 0x0042, kStrobeCtrl, kStrobeExecctrl, {1, 4, 4}},
        ProgramCase{"JumpPin16", 3, 0x8000, kStrobeCtrl, 0x10003000, {0, 0, 0}},
        ProgramCase{"Gpio17NotInverted", 3, 0x8000, 0x00005, kStrobeExecctrl, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

TEST_F(PioTest, AFullFifoDropsTheStrobeAndFlagsIt) {
    start_pio();
    std::vector<unsigned> levels;
    for (int i = 0; i < 5; ++i) levels.push_back(pulse());
    EXPECT_EQ(levels, (std::vector<unsigned>{1, 2, 3, 4, 4}));
    EXPECT_NE(rd(hw::pio0::FDEBUG) & 1u, 0u);  // RXSTALL of SM0
    EXPECT_EQ(rd(hw::pio0::FSTAT) & hw::pio0::FSTAT_RXFULL_SM0, hw::pio0::FSTAT_RXFULL_SM0);
    rd(hw::pio0::RXF0);
    EXPECT_EQ(pulse(), 4u);  // room for one again: the next strobe is taken
    EXPECT_EQ((rd(hw::pio0::FLEVEL) >> 4) & 0xfu, 4u);
}

TEST_F(PioTest, OneStrobeHeldHighPushesOnce) {
    start_pio();
    EXPECT_EQ(pulse(20 * kPsPerUs), 1u);
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 1u);
    EXPECT_EQ(pulse(), 2u);
}

// The machine remembers the wait loops it has found and passes over them
// later; a changed word must end that, and a loop passed over still counts
// one instruction per cycle.
TEST_F(PioTest, AChangedProgramEndsTheLoopsFoundBefore) {
    start_pio();
    EXPECT_EQ(pulse(), 1u);
    EXPECT_EQ(pulse(), 2u);  // the wait at address 2 has been passed over several times
    wr(hw::pio0::instr_mem(2), 0x0003);  // jmp 3: no more waiting, a push every other cycle
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 4u);  // full; the pushes that follow are dropped
    wr(hw::pio0::instr_mem(2), kStrobeProgram[2]);  // waiting again
    while (chip.pio0().sm0_rx_level() > 0) (void)rd(hw::pio0::RXF0);
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 0u);
    EXPECT_EQ(pulse(), 1u);
    (void)chip.pio0().sm0_pc();  // brought up to now
    const uint64_t executed = chip.pio0().sm0_instructions_executed();
    const uint64_t start = chip.cycles();
    for (int i = 0; i < 3; ++i) chip.idle_for(7 * kPsPerUs);
    (void)chip.pio0().sm0_pc();
    EXPECT_EQ(chip.pio0().sm0_instructions_executed() - executed, chip.cycles() - start);
}

// The IRQ word at address 4 lies outside the wrap of the firmware's program
// and never runs; with the wrap top at 4 it runs after every push.
TEST_F(PioTest, WrapTopDecidesWhetherTheIrqWordRuns) {
    start_pio();
    pulse();
    pulse();
    EXPECT_EQ(rd(hw::pio0::IRQ), 0u);
    wr(hw::pio0::SM0_EXECCTRL, 0x11004000);
    pulse();
    EXPECT_EQ(rd(hw::pio0::IRQ), 1u);
    EXPECT_NE(rd(hw::pio0::INTR) & (1u << 8), 0u);  // SM0's flag 0 towards the system
    wr(hw::pio0::IRQ, 1);
    EXPECT_EQ(rd(hw::pio0::IRQ), 0u);
}

TEST_F(PioTest, ForcedInstructionsExecuteAtOnceEvenWhileDisabled) {
    wr(hw::pio0::SM0_INSTR, 0x0003);  // jmp 3
    EXPECT_EQ(rd(hw::pio0::SM0_ADDR), 3u);
    wr(hw::pio0::SM0_INSTR, 0xE027);  // set x, 7
    EXPECT_EQ(chip.pio0().sm0_x(), 7u);
    EXPECT_EQ(rd(hw::pio0::SM0_ADDR), 3u);  // a forced instruction does not advance
    // A forced wait that cannot complete stalls the machine until it can.
    wr(hw::pio0::SM0_INSTR, 0x2085);  // wait 1 gpio 5
    EXPECT_NE(rd(hw::pio0::SM0_EXECCTRL) & (1u << 31), 0u);  // EXEC_STALLED
    load({0xE03F});                    // set x, 31: not reached while the wait stalls
    enable();
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.pio0().sm0_x(), 7u);
    strobe.drive(5, true);
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(rd(hw::pio0::SM0_EXECCTRL) & (1u << 31), 0u);
    strobe.release(5);
}

// set x, 31 [7] / loop: jmp x-- loop [3] / irq set 1 / jmp 3, at a clock
// divider of 2.5: tick k falls on cycle floor(2.5 k) after the enable; the
// IRQ is the 137th tick (8 + 32 x 4 ticks before it).
TEST_F(PioTest, DelaysLoopsAndTheFractionalDividerTimeTheInstructions) {
    load({0xE73F, 0x0341, 0xC001, 0x0003});
    wr(hw::pio0::SM0_CLKDIV, (2u << 16) | (128u << 8));
    enable();
    const uint64_t first_tick = cycle() + 1;
    chip.idle_until(at_cycle(first_tick + 340));
    EXPECT_EQ(chip.pio0().irq_flags(), 0u);
    chip.idle_until(at_cycle(first_tick + 341));
    EXPECT_EQ(chip.pio0().irq_flags(), 2u);
    EXPECT_EQ(chip.pio0().sm0_x(), 0xffffffffu);  // x-- ran once more on the way out
    EXPECT_EQ(chip.pio0().sm0_pc(), 3u);
}

// JMP (always or on the pin) and any other word that just advances, with
// delays and the wrap, one tick at a time: what the machine must show
// however it gets there.
struct JumpMachine {
    std::vector<uint16_t> words;
    uint32_t execctrl;
    unsigned pc = 0;
    unsigned delay = 0;
    void tick(bool pin) {
        if (delay > 0) {
            --delay;
            return;
        }
        const uint16_t w = words[pc];
        const unsigned top = (execctrl >> 12) & 31u;
        const unsigned next = pc == top ? (execctrl >> 7) & 31u : pc + 1;
        const unsigned cond = (w >> 5) & 7u;
        const bool jmp = (w >> 13) == 0 && (cond == 0 || (cond == 6 && pin));
        pc = jmp ? (w & 31u) : next;
        delay = (w >> 8) & 31u;
    }
};

struct JumpLoopCase {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t execctrl;        // jump pin 5 or 6, the wrap
    uint32_t second_execctrl; // after a restart: another jump pin or wrap
};

void PrintTo(const JumpLoopCase& c, std::ostream* os) { *os << c.name; }

class JumpLoops : public PioTest, public ::testing::WithParamInterface<JumpLoopCase> {};

// Looked at every cycle, then far apart, across changes of the pin and a
// restart with another jump pin or wrap: the address is that of the machine
// stepped tick by tick.
TEST_P(JumpLoops, LandWhereTheMachineSteppedTickByTickWouldBe) {
    const JumpLoopCase& c = GetParam();
    for (unsigned i = 0; i < c.words.size(); ++i) wr(hw::pio0::instr_mem(i), c.words[i]);
    wr(hw::pio0::SM0_EXECCTRL, c.execctrl);
    JumpMachine ref{c.words, c.execctrl};
    unsigned pin_gpio = (c.execctrl >> 24) & 31u;
    enable();
    uint64_t first_tick = cycle() + 1;
    uint64_t done = 0;  // ticks the reference has made
    bool level = false;      // the pin as driven last (low: the pad's pull-down)
    bool before = false;     // and before that
    uint64_t seen_from = 0;  // first cycle at which the machine sees `level`
    auto check_at = [&](uint64_t at) {
        chip.idle_until(at_cycle(at));
        const uint64_t ticks = cycle() - first_tick;
        for (; done < ticks; ++done) {
            ref.tick(first_tick + done >= seen_from ? level : before);
        }
        EXPECT_EQ(chip.pio0().sm0_pc(), ref.pc) << "tick " << ticks;
    };
    auto set_pin = [&](bool high) {
        // Seen through the input synchroniser, two cycles later.
        before = level;
        level = high;
        seen_from = cycle() + sim::Pio::kInputSyncCycles;
        strobe.drive(pin_gpio, high);
    };
    for (uint64_t k = 1; k <= 40; ++k) check_at(first_tick + k);
    set_pin(true);
    for (uint64_t k = 1; k <= 40; ++k) check_at(cycle() + 1);
    for (uint64_t gap : {97u, 1000u, 12345u, 3u}) check_at(cycle() + gap);
    set_pin(false);
    for (uint64_t gap : {1u, 2u, 5u, 777u}) check_at(cycle() + gap);
    set_pin(true);
    check_at(cycle() + 4321);

    // Restarted with the other configuration: no delay left, the address kept.
    wr(hw::pio0::CTRL, 0);
    const unsigned pc = chip.pio0().sm0_pc();
    wr(hw::pio0::SM0_EXECCTRL, c.second_execctrl);
    strobe.release(pin_gpio);
    pin_gpio = (c.second_execctrl >> 24) & 31u;
    ref = JumpMachine{c.words, c.second_execctrl, pc, 0};
    level = before = false;
    wr(hw::pio0::CTRL, 1u | (1u << 4));  // enable, SM_RESTART
    first_tick = cycle() + 1;
    done = 0;
    set_pin(false);
    for (uint64_t k = 1; k <= 30; ++k) check_at(first_tick + k);
    set_pin(true);
    for (uint64_t gap : {1u, 1u, 2u, 64u, 999u}) check_at(cycle() + gap);
    set_pin(false);
    check_at(cycle() + 5000);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, JumpLoops,
    ::testing::Values(
        // jmp 1 [3] / jmp pin 0 [1] / jmp 0 [2]: loops of 6 or 9 ticks.
        JumpLoopCase{"DelayedLoops", {0x0301, 0x01C0, 0x0200}, 0x05002000, 0x06001000},
        // jmp pin 2 [4] / jmp 0 / mov y, x / jmp 0 [7]: the jumps lead out of the loop to another word.
        JumpLoopCase{"JumpsLeadingToAnotherWord", {0x04C2, 0x0000, 0xA041, 0x0700}, 0x05003000, 0x06002000},
        // jmp pin 1 / jmp pin 0 [2] with the wrap from 1 to 0: pin high, a loop of two jumps.
        JumpLoopCase{"WrapInsideTheLoop", {0x00C1, 0x02C0}, 0x05001000, 0x06001000}),
    [](const ::testing::TestParamInfo<JumpLoopCase>& i) { return std::string(i.param.name); });

// Strobes whose pushes the DMA takes, as the firmware's channels do, some
// ending before the DMA takes the word and some after: the model may leave
// the machine where a push left it and work its loops out only when asked.
// Looked at now and then, at uneven times, the address is that of the
// machine stepped tick by tick, and every push comes as long after its
// strobe as the first one (the DMA copies a free-running counter at each).
TEST_F(PioTest, BetweenPushesTakenByTheDmaTheMachineIsWhereTheReferenceIs) {
    wr(hw::pwm::csr(3), 1);  // free-running, one count per cycle
    start_dma(hw::pwm::ctr(3));
    start_pio();
    JumpMachine ref{{kStrobeProgram.begin(), kStrobeProgram.end()}, kStrobeExecctrl};
    const uint64_t first_tick = cycle() + 1;
    const uint64_t executed = chip.pio0().sm0_instructions_executed();  // the forced jump
    uint64_t done = 0;
    bool level = false, before = false;  // GPIO 17 as driven last and before; the machine reads it inverted
    uint64_t seen_from = 0;
    auto step_to = [&](uint64_t c) {
        for (; first_tick + done < c; ++done) ref.tick(!(first_tick + done >= seen_from ? level : before));
    };
    auto set = [&](bool high) {
        step_to(cycle());
        before = level;
        level = high;
        seen_from = cycle() + sim::Pio::kInputSyncCycles;
        strobe.drive(17, high);
    };
    std::vector<uint32_t> delays;
    for (unsigned i = 0; i < 24; ++i) {
        chip.idle_until(at_cycle(cycle() + 40 + 13 * (i % 7)));
        const uint32_t counter = rd(hw::pwm::ctr(3));
        set(true);
        chip.idle_until(at_cycle(cycle() + 1 + i % 12));
        set(false);
        chip.idle_until(at_cycle(cycle() + 30));
        delays.push_back((event - counter) & 0xffffu);
        if (i % 3 == 2) {
            chip.idle_until(at_cycle(cycle() + i % 5));
            const unsigned pc = chip.pio0().sm0_pc();
            step_to(cycle());
            EXPECT_EQ(pc, ref.pc) << "strobe " << i;
        }
    }
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 0u);
    for (unsigned i = 1; i < delays.size(); ++i) EXPECT_EQ(delays[i], delays[0]) << "strobe " << i;
    (void)chip.pio0().sm0_pc();
    EXPECT_EQ(chip.pio0().sm0_instructions_executed() - executed, cycle() - first_tick);
}

// Pins the program does not read change without a call to the PIO; once a
// new jump pin makes it read one, it must start from that pin's level and
// hear of every change at once: the first strobe on it is pushed as fast as
// any later one (the DMA copies a free-running counter at each push).
TEST_F(PioTest, APinReadOnlyAfterReprogrammingIsSeenFromItsLevelOn) {
    wr(hw::pwm::csr(3), 1);  // free-running, one count per cycle
    start_dma(hw::pwm::ctr(3));
    start_pio(kStrobeProgram, hw::io_bank0::FUNC_SIO, kStrobeExecctrl);  // GPIO 17, not inverted: low
    event = 0xdeadbeef;
    for (const bool level : {true, false, true}) {  // GPIO 5, not read yet
        strobe.drive(5, level);
        chip.idle_for(kPsPerUs);
    }
    EXPECT_EQ(event, 0xdeadbeefu);
    wr(hw::pio0::SM0_EXECCTRL, (kStrobeExecctrl & ~(31u << 24)) | (5u << 24));  // jump pin 5: high, waiting
    auto fall = [&] {
        chip.idle_for(kPsPerUs);
        const uint32_t before = rd(hw::pwm::ctr(3));
        strobe.drive(5, false);
        chip.idle_for(kPsPerUs);
        strobe.drive(5, true);
        return (event - before) & 0xffffu;
    };
    const uint32_t first = fall();
    const uint32_t second = fall();
    EXPECT_LT(first, 30u);
    EXPECT_EQ(first, second);
}

// mov isr, x / push block / jmp x-- 0 [31]: a word every 34 cycles, counting
// down from 31. Words taken at uneven times, some while a push is planned,
// some from a full FIFO that held the machine up: none lost, none twice.
TEST_F(PioTest, WordsTakenBetweenPlannedPushesComeOnceAndInOrder) {
    load({0xA0C1, 0x8020, 0x1F40});
    wr(hw::pio0::SM0_EXECCTRL, 2u << 12);  // wrap 2 -> 0
    wr(hw::pio0::SM0_INSTR, 0xE03F);       // set x, 31
    enable();
    std::vector<uint32_t> words;
    for (unsigned i = 0; words.size() < 60; ++i) {
        chip.idle_for(i % 10 == 9 ? 3 * kPsPerUs : (50 + 97 * (i % 7)) * kPsPerNs);
        const unsigned n = 1 + i % 3;
        for (unsigned k = 0; k < n && chip.pio0().sm0_rx_level() > 0; ++k) words.push_back(rd(hw::pio0::RXF0));
    }
    for (unsigned i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], 31u - i) << "word " << i;
    EXPECT_NE(rd(hw::pio0::FDEBUG) & 1u, 0u);  // RXSTALL: the FIFO was full at times
}

// The two interrupt lines follow INTS (RXNEMPTY of SM0 through INTE, or
// INTF) through strobes, pops and changes of the enables; an enabled RXNEMPTY
// pends the interrupt at the push itself.
struct IrqCase {
    const char* name;
    uint32_t inte0, intf0, inte1, intf1;
};

void PrintTo(const IrqCase& c, std::ostream* os) { *os << c.name; }

class PioIrqLines : public PioTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(PioIrqLines, FollowIntsThroughPushesAndPops) {
    const IrqCase& c = GetParam();
    constexpr uint32_t kInte0 = hw::PIO0_BASE + 0x12c, kIntf0 = kInte0 + 4, kInts0 = kInte0 + 8;
    constexpr uint32_t kInte1 = kInte0 + 12, kIntf1 = kInte0 + 16, kInts1 = kInte0 + 20;
    start_pio();
    auto check = [&](const char* when) {
        EXPECT_EQ(chip.nvic().line(sim::Pio::kIrq0), rd(kInts0) != 0) << when;
        EXPECT_EQ(chip.nvic().line(sim::Pio::kIrq1), rd(kInts1) != 0) << when;
    };
    wr(kInte0, c.inte0);
    wr(kIntf0, c.intf0);
    wr(kInte1, c.inte1);
    wr(kIntf1, c.intf1);
    check("after the enables");
    const bool low0 = !chip.nvic().line(sim::Pio::kIrq0), low1 = !chip.nvic().line(sim::Pio::kIrq1);
    wr(hw::nvic::ICPR, 3u << sim::Pio::kIrq0);
    strobe.drive(17, true);
    chip.idle_for(30 * kPsPerNs);
    check("after a push");
    // A line the push raised has pended its interrupt.
    const uint32_t pending = rd(hw::nvic::ISPR);
    if (low0) {
        EXPECT_EQ(((pending >> sim::Pio::kIrq0) & 1u) != 0, chip.nvic().line(sim::Pio::kIrq0));
    }
    if (low1) {
        EXPECT_EQ(((pending >> sim::Pio::kIrq1) & 1u) != 0, chip.nvic().line(sim::Pio::kIrq1));
    }
    strobe.drive(17, false);
    chip.idle_for(kPsPerUs);
    (void)rd(hw::pio0::RXF0);
    check("after the pop");
    pulse();
    check("after a second push");
    wr(kIntf0, 0);
    wr(kIntf1, 0);
    check("with nothing forced");
    (void)rd(hw::pio0::RXF0);
    check("after the second pop");
}

INSTANTIATE_TEST_SUITE_P(Cases, PioIrqLines,
                         ::testing::Values(IrqCase{"Disabled", 0, 0, 0, 0}, IrqCase{"RxNotEmptyOn0", 1, 0, 0, 0},
                                           IrqCase{"RxNotEmptyOn1", 0, 0, 1, 0},
                                           IrqCase{"TxNotFullOn0", 1u << 4, 0, 0, 0},
                                           IrqCase{"ForcedOn1", 0, 0, 0, 1u << 8}),
                         [](const ::testing::TestParamInfo<IrqCase>& i) { return std::string(i.param.name); });

// With RXNEMPTY enabled the interrupt comes at the push, not at the next look
// at the PIO: the processor idles through it. On either line.
TEST_F(PioTest, AnInterruptRaisedByThePushIsTakenAtIt) {
    start_pio();
    for (unsigned n = 0; n < 2; ++n) {
        const unsigned irq = n == 0 ? sim::Pio::kIrq0 : sim::Pio::kIrq1;
        const uint32_t inte = hw::PIO0_BASE + (n == 0 ? 0x12c : 0x138);
        wr(inte, 1u);  // SM0 RXNEMPTY
        uint64_t entered = 0;
        chip.set_irq_handler(irq, [&] {
            entered = chip.cycles();
            chip.write(hw::nvic::ICER, 1u << irq);
        });
        wr(hw::nvic::ISER, 1u << irq);
        chip.idle_for(kPsPerUs);
        const uint64_t rise = chip.cycles();
        strobe.drive(17, true);
        chip.idle_for(2 * kPsPerUs);
        ASSERT_NE(entered, 0u) << "line " << n;
        // The synchroniser, the jump, the push (the line is up the cycle after
        // it); then the exception entry.
        EXPECT_EQ(entered - rise, sim::Pio::kInputSyncCycles + 2u + chip.options().irq_entry_cycles) << "line " << n;
        strobe.drive(17, false);
        wr(inte, 0);
        (void)rd(hw::pio0::RXF0);
        wr(hw::nvic::ICPR, 1u << irq);
    }
}

uint32_t reversed(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

TEST_F(PioTest, PullMovOutInAndPushMoveTheData) {
    load({0x80A0,    // pull block
          0xA02F,    // mov x, ~osr
          0x6048,    // out y, 8
          0x4020,    // in x, 32
          0x8020,    // push block
          0x4040,    // in y, 32
          0x8020,    // push block
          0xA051,    // mov y, ::x
          0x4040,    // in y, 32
          0x8020,    // push block
          0x000A});  // jmp 10
    enable();
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(chip.pio0().sm0_rx_level(), 0u);  // the pull waits for data
    wr(hw::pio0::TXF0, 0x12345678);
    chip.idle_for(kPsPerUs);
    ASSERT_EQ(chip.pio0().sm0_rx_level(), 3u);
    EXPECT_EQ(rd(hw::pio0::RXF0), ~0x12345678u);
    EXPECT_EQ(rd(hw::pio0::RXF0), 0x78u);
    EXPECT_EQ(rd(hw::pio0::RXF0), reversed(~0x12345678u));
    EXPECT_EQ(rd(hw::pio0::RXF0), 0u);  // empty: reads 0 and flags RXUNDER
    EXPECT_NE(rd(hw::pio0::FDEBUG) & (1u << 8), 0u);
}

// --- The shortcuts against the reference --------------------------------------------

// A program and a stimulus played once with the model's shortcuts and once
// with every tick stepped at its cycle (which also checks each tick against
// the plan the shortcuts would have followed): the processor and the DMA see
// the same words at the same instants, the interrupt lines change alike, and
// the machine stands alike wherever it is looked at.
constexpr unsigned kNoPin = 32;

struct BothWaysCase {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t execctrl;
    uint32_t clkdiv = 0x10000;
    uint32_t pinctrl = 0;
    uint16_t first = 0x0000;  // forced before the enable
    unsigned pin = kNoPin;    // driven by the stimulus: pulses 1 to 12 cycles wide and level changes
    uint32_t pin_ctrl = 0;    // its IO_BANK0 CTRL, 0: as after reset
    unsigned other_pin = kNoPin;  // changed now and then besides
    bool dma = false;             // the firmware's channels take every word, stamping it with a counter
    bool irq_pops = false;        // RXNEMPTY on PIO0_IRQ_0; the handler pops
    uint32_t inte0 = 0;
    unsigned pop_every = 0;       // the processor pops RXF0 every n steps
    unsigned tx_every = 0;        // and writes TXF0
    unsigned clear_irq_every = 0; // and clears the IRQ flags
};

void PrintTo(const BothWaysCase& c, std::ostream* os) { *os << c.name; }

// A chip set up as the fixture sets it, with or without the shortcuts, to play one case on.
class Rig : public PioTest {
public:
    explicit Rig(bool shortcuts) {
        chip.pio0().set_shortcuts(shortcuts);
        PioTest::SetUp();
    }
    ~Rig() override { PioTest::TearDown(); }

    struct Played {
        std::vector<std::string> trace;
        unsigned activity = 0;  // words taken, handler entries, changes of the flags or the address looked at
    };
    Played play(const BothWaysCase& c) {
        Played out;
        auto note = [&](std::string s) { out.trace.push_back("c=" + std::to_string(cycle()) + " " + s); };
        wr(hw::pwm::csr(3), 1);  // free-running, one count per cycle
        if (c.dma) start_dma(hw::pwm::ctr(3));
        if (c.pin_ctrl != 0) wr(hw::io_bank0::gpio_ctrl(c.pin), c.pin_ctrl);
        for (unsigned i = 0; i < c.words.size(); ++i) wr(hw::pio0::instr_mem(i), c.words[i]);
        wr(hw::pio0::SM0_EXECCTRL, c.execctrl);
        wr(hw::pio0::SM0_PINCTRL, c.pinctrl);
        wr(hw::pio0::SM0_CLKDIV, c.clkdiv);
        wr(hw::pio0::SM0_INSTR, c.first);
        wr(hw::PIO0_BASE + 0x12c, c.inte0 | (c.irq_pops ? 1u : 0u));  // IRQ0_INTE
        if (c.irq_pops) {
            chip.set_irq_handler(sim::Pio::kIrq0, [&] {
                note("irq word=" + std::to_string(rd(hw::pio0::RXF0)));
                ++out.activity;
            });
            wr(hw::nvic::ISER, 1u << sim::Pio::kIrq0);
        }
        enable();
        uint32_t seed = 12345;
        auto random = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        bool level = false;
        uint32_t last_event = event, last_dummy = dummy, last_irq = 0;
        unsigned last_pc = 0;
        for (unsigned i = 0; i < 240; ++i) {
            const unsigned gap = random() % 4 == 0 ? 1 + random() % 30 : 60 + random() % 2500;
            chip.idle_until(at_cycle(cycle() + gap));
            if (c.pin != kNoPin) {
                if (random() % 3 == 0) {
                    level = !level;
                    strobe.drive(c.pin, level);
                } else {
                    strobe.drive(c.pin, !level);
                    chip.idle_until(at_cycle(cycle() + 1 + random() % 12));
                    strobe.drive(c.pin, level);
                }
            }
            if (c.other_pin != kNoPin && random() % 5 == 0) strobe.drive(c.other_pin, random() % 2 != 0);
            if (c.pop_every != 0 && i % c.pop_every == 0) {
                const uint32_t level_before = (rd(hw::pio0::FLEVEL) >> 4) & 0xfu;
                note("pop " + std::to_string(rd(hw::pio0::RXF0)) + " of " + std::to_string(level_before));
                if (level_before > 0) ++out.activity;
            }
            if (c.tx_every != 0 && i % c.tx_every == 0) wr(hw::pio0::TXF0, random());
            if (c.clear_irq_every != 0 && i % c.clear_irq_every == 0) wr(hw::pio0::IRQ, 0xff);
            std::string s = "event=" + std::to_string(event) + " word=" + std::to_string(dummy) + " lines=" +
                            std::to_string(chip.nvic().line(sim::Pio::kIrq0)) +
                            std::to_string(chip.nvic().line(sim::Pio::kIrq1));
            if (event != last_event || dummy != last_dummy) ++out.activity;
            last_event = event;
            last_dummy = dummy;
            if (i % 7 == 3) {  // a look at the machine itself
                const uint32_t irq = chip.pio0().irq_flags();
                const unsigned pc = chip.pio0().sm0_pc();
                if (irq != last_irq || pc != last_pc) ++out.activity;
                last_irq = irq;
                last_pc = pc;
                s += " pc=" + std::to_string(pc) + " x=" + std::to_string(chip.pio0().sm0_x());
                s += " rx=" + std::to_string(chip.pio0().sm0_rx_level()) + " irq=" + std::to_string(irq);
                s += " executed=" + std::to_string(chip.pio0().sm0_instructions_executed());
                s += " fdebug=" + std::to_string(rd(hw::pio0::FDEBUG));  // register reads: in this order
                s += " flevel=" + std::to_string(rd(hw::pio0::FLEVEL));
            }
            note(s);
        }
        if (c.irq_pops) wr(hw::nvic::ICER, 1u << sim::Pio::kIrq0);  // the handler refers to this call's locals
        return out;
    }

private:
    void TestBody() override {}
};

class BothWays : public ::testing::TestWithParam<BothWaysCase> {};

TEST_P(BothWays, TheShortcutsGiveWhatTheMachineSteppedTickByTickGives) {
    const Rig::Played fast = Rig(true).play(GetParam());
    const Rig::Played reference = Rig(false).play(GetParam());
    ASSERT_EQ(fast.trace.size(), reference.trace.size());
    for (std::size_t i = 0; i < fast.trace.size(); ++i) {
        ASSERT_EQ(fast.trace[i], reference.trace[i]) << "sample " << i;  // the first difference only
    }
    EXPECT_GE(reference.activity, 10u);  // the stimulus exercises the program
}

// A case with the fields `set` changes besides its program.
template <class Set>
BothWaysCase with(BothWaysCase c, Set set) {
    set(c);
    return c;
}
const std::vector<uint16_t> kStrobeWords{kStrobeProgram.begin(), kStrobeProgram.end()};

INSTANTIATE_TEST_SUITE_P(
    Programs, BothWays,
    ::testing::Values(
        with({"FirmwareStrobeWatcherWithItsDma", kStrobeWords, kStrobeExecctrl},
             [](BothWaysCase& c) {
                 c.pin = 17;
                 c.pin_ctrl = kStrobeCtrl;
                 c.dma = true;
             }),
        with({"StrobeWatcherFillingItsFifo", kStrobeWords, kStrobeExecctrl},
             [](BothWaysCase& c) {
                 c.pin = 17;
                 c.pin_ctrl = kStrobeCtrl;
                 c.pop_every = 9;
             }),
        with({"StrobesInterruptingTheProcessor", kStrobeWords, kStrobeExecctrl},
             [](BothWaysCase& c) {
                 c.pin = 17;
                 c.pin_ctrl = kStrobeCtrl;
                 c.irq_pops = true;
             }),
        // wait 1 gpio 5 / in pins, 3 (GPIO 5..7) / push / wait 0 gpio 5, with GPIO 6 changing as well.
        with({"PinsReadByWaitAndIn", {0x2085, 0x4003, 0x8000, 0x2005}, 3u << 12},
             [](BothWaysCase& c) {
                 c.pinctrl = 5u << 15;
                 c.pin = 5;
                 c.other_pin = 6;
                 c.dma = true;
             }),
        // jmp 1 [3] / jmp pin 0 [1] / jmp 0 [2] on GPIO 5: loops of jumps with delays, only looked at.
        with({"DelayedJumpLoops", {0x0301, 0x01C0, 0x0200}, 0x05002000},
             [](BothWaysCase& c) {
                 c.pin = 5;
                 c.other_pin = 6;
             }),
        // jmp pin 2 [4] / jmp 0 / push [2] / jmp 0 [7] on GPIO 5: chains of delayed jumps leading out to a push.
        with({"DelayedJumpsLeadingToAPush", {0x04C2, 0x0000, 0x8200, 0x0700}, 0x05003000},
             [](BothWaysCase& c) {
                 c.pin = 5;
                 c.dma = true;
             }),
        // mov x, pins / jmp !x 3 / jmp 4 [2] / jmp 4 [6] / jmp pin 1 / jmp 0, with optional side-set (so
        // that no word is decoded into a chain): while GPIO 7 is high a loop of 5 or 9 ticks as X (from
        // GPIO 5 on) is zero or not, found and remembered; while it is low X is read again at every turn.
        with({"RememberedLoopsDependingOnX", {0xA020, 0x0023, 0x0204, 0x0604, 0x00C1, 0x0000}, 0x4701f000},
             [](BothWaysCase& c) {
                 c.pinctrl = (1u << 29) | (5u << 15);  // SIDESET_COUNT 1, IN_BASE 5
                 c.pin = 7;
                 c.other_pin = 5;
             }),
        // mov isr, x / push block / jmp x-- 0 [31]: a word every 34 cycles into a FIFO popped now and then.
        with({"CountdownIntoAFullFifo", {0xA0C1, 0x8020, 0x1F40}, 2u << 12},
             [](BothWaysCase& c) {
                 c.first = 0xE03F;  // set x, 31
                 c.pop_every = 2;
             }),
        // set x, 31 [7] / jmp x-- 1 [3] / irq wait 1 / jmp 0 at a divider of 2.5, the flag on PIO0_IRQ_0.
        with({"IrqWaitAtAFractionalDivider", {0xE73F, 0x0341, 0xC021, 0x0000}, 0x0001f000},
             [](BothWaysCase& c) {
                 c.clkdiv = (2u << 16) | (128u << 8);
                 c.inte0 = 1u << 9;
                 c.clear_irq_every = 3;
             }),
        // pull block / mov x, ~osr / in x, 32 / push block / jmp 0, fed through TXF0.
        with({"PullAndPushFedByTheProcessor", {0x80A0, 0xA02F, 0x4020, 0x8020, 0x0000}, 0x0001f000},
             [](BothWaysCase& c) {
                 c.pop_every = 3;
                 c.tx_every = 2;
             })),
    [](const ::testing::TestParamInfo<BothWaysCase>& i) { return std::string(i.param.name); });

TEST_F(PioTest, PinOutputsAndOtherMachinesStopTheRun) {
    EXPECT_THROW(wr(hw::pio0::CTRL, 2), sim::UnmodelledAccess);
    load({0xE001});  // set pins, 1
    enable();
    EXPECT_THROW(chip.idle_for(kPsPerUs), sim::SimError);
}

}  // namespace
}  // namespace simtest
