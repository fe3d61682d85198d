// PWM: counting the edges of the B input (slice 2 on GPIO 21, fed by a fast
// waveform or by pin changes), the 16-bit wrap, the sub-interval and
// millisecond slices (6 and 7, divider 100) with their wrap flags and IRQ 4,
// and slice 6 standing still while its CSR is 0.
#include <ostream>
#include <vector>

#include "acquisition_support.h"

namespace simtest {
namespace {

class PwmInputTest : public AcquisitionTest {
protected:
    uint32_t ctr2() { return rd(hw::pwm::ctr(2)); }
    // What the counter must read at the chip's now: every edge up to two cycles ago.
    uint64_t edges_seen() {
        const Picos sync = sim::periods_to_ps(sim::Pwm::kInputSyncCycles, chip.sys_hz());
        return signal->edges_until(chip.now() - sync, false);
    }
};

TEST_F(PwmInputTest, Slice2CountsEveryEdgeOfA50MHzInputAndWrapsAt16Bits) {
    fit(50e6);
    start_edge_counter();
    const uint64_t base = edges_seen();
    EXPECT_EQ(rd(hw::pwm::INTR) & (1u << 2), 0u);
    const Picos t0 = chip.now();
    for (Picos t : {1 * kPsPerUs, 1310 * kPsPerUs, 1311 * kPsPerUs, 7 * kPsPerMs}) {
        chip.idle_until(t0 + t);
        const uint32_t ctr = ctr2();
        EXPECT_EQ(ctr, (edges_seen() - base) & 0xffffu) << t;
    }
    // 65 536 edges take 1.31 ms: the wrap flag is up and stays until cleared.
    EXPECT_NE(rd(hw::pwm::INTR) & (1u << 2), 0u);
    EXPECT_EQ(chip.pwm().slice(2).wraps, (edges_seen() - base) / 65536);
}

struct InputPathCase {
    const char* name;
    uint32_t gpio21_ctrl;
    uint32_t pad;
    uint32_t csr;
    uint32_t expected;  // count of a 1 kHz input at 2.75 ms
};

void PrintTo(const InputPathCase& c, std::ostream* os) { *os << c.name; }

class PwmInputPath : public PwmInputTest, public ::testing::WithParamInterface<InputPathCase> {};

// From 5 ms to 7.75 ms a 1 kHz input has rising edges at 6 and 7 ms and
// falling ones at 5.5, 6.5 and 7.5 ms.
TEST_P(PwmInputPath, TheCountedEdgesFollowFunctionPadOverrideAndInversion) {
    const InputPathCase& c = GetParam();
    fit(1e3);
    chip.idle_until(5 * kPsPerMs);
    wr(hw::pads_bank0::gpio(21), c.pad);
    wr(hw::io_bank0::gpio_ctrl(21), c.gpio21_ctrl);
    wr(hw::pwm::csr(2), c.csr);
    chip.idle_until(7750 * kPsPerUs);
    EXPECT_EQ(ctr2(), c.expected);
}

constexpr uint32_t kRise = 0x21, kFall = 0x31;
constexpr uint32_t kPadReset = hw::pads_bank0::RESET_VALUE;
constexpr uint32_t kPwm = hw::io_bank0::FUNC_PWM;
constexpr uint32_t kInvert = hw::io_bank0::CTRL_INOVER_INVERT;

INSTANTIATE_TEST_SUITE_P(
    Cases, PwmInputPath,
    ::testing::Values(InputPathCase{"Rising", kPwm, kPadReset, kRise, 2},
                      InputPathCase{"Falling", kPwm, kPadReset, kFall, 3},
                      InputPathCase{"RisingOfTheInvertedInput", kPwm | kInvert, kPadReset, kRise, 3},
                      InputPathCase{"RisingWithBInv", kPwm, kPadReset, kRise | hw::pwm::CSR_B_INV, 3},
                      InputPathCase{"NotThePwmFunction", hw::io_bank0::FUNC_SIO, kPadReset, kRise, 0},
                      InputPathCase{"InputDisabled", kPwm, kPadReset & ~hw::pads_bank0::IE, kRise, 0},
                      InputPathCase{"InputForcedHigh", kPwm | (3u << hw::io_bank0::CTRL_INOVER_LSB), kPadReset,
                                    kRise, 0}),
    [](const ::testing::TestParamInfo<InputPathCase>& i) { return std::string(i.param.name); });

// The input path is taken from IO_BANK0 and the pads at every count, also
// when they change between two reads of a counting slice: inverted at
// 6.25 ms, the input starts afresh (the next read counts nothing before it)
// and then rises where the pin falls, at 9.5 ms; the pad's input switched
// off at 10.25 ms ends the counting.
TEST_F(PwmInputTest, APathChangedWhileCountingTakesEffectAtTheNextCount) {
    fit(1e3);
    chip.idle_until(5 * kPsPerMs);
    wr(hw::io_bank0::gpio_ctrl(21), kPwm);
    wr(hw::pwm::csr(2), kRise);
    struct Step {
        Picos at;
        uint32_t ctrl, pad;  // GPIO 21, written after the read
        uint32_t expected;
    };
    const Step steps[] = {
        {6250 * kPsPerUs, kPwm | kInvert, kPadReset, 1},  // the rising edge at 6 ms
        {8750 * kPsPerUs, kPwm | kInvert, kPadReset, 1},  // afresh: 7 and 8 ms are not counted
        {10250 * kPsPerUs, kPwm | kInvert, kPadReset & ~hw::pads_bank0::IE, 2},  // 9.5 ms
        {12250 * kPsPerUs, kPwm | kInvert, kPadReset & ~hw::pads_bank0::IE, 2},
    };
    for (const Step& st : steps) {
        chip.idle_until(st.at);
        EXPECT_EQ(ctr2(), st.expected) << st.at;
        wr(hw::pads_bank0::gpio(21), st.pad);
        wr(hw::io_bank0::gpio_ctrl(21), st.ctrl);
    }
}

// A slice that counted its waveform counts on from what it kept while
// nothing changed; each change between two reads must reach the next one. A
// 1 kHz input: rising edges at whole milliseconds, falling ones half way.
struct BetweenReadsCase {
    const char* name;
    void (*change)(PwmInputTest&);  // right after the read at 6.25 ms
    uint32_t expected;              // the read at 8.75 ms
};

void PrintTo(const BetweenReadsCase& c, std::ostream* os) { *os << c.name; }

class PwmBetweenReads : public PwmInputTest, public ::testing::WithParamInterface<BetweenReadsCase> {
public:
    void write(uint32_t addr, uint32_t value) { wr(addr, value); }
    sim::SignalSource& source() { return *signal; }
    void switch_prescaler(bool in) { prescaler(in); }
};

TEST_P(PwmBetweenReads, TheNextReadCountsWithTheChange) {
    const BetweenReadsCase& c = GetParam();
    fit(1e3);
    chip.idle_until(5 * kPsPerMs);
    wr(hw::io_bank0::gpio_ctrl(21), kPwm);
    wr(hw::pwm::csr(2), kRise);
    chip.idle_until(6250 * kPsPerUs);
    ASSERT_EQ(ctr2(), 1u);  // the edge at 6 ms
    c.change(*this);
    chip.idle_until(8750 * kPsPerUs);
    EXPECT_EQ(ctr2(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PwmBetweenReads,
    ::testing::Values(
        BetweenReadsCase{"Nothing", [](PwmInputTest&) {}, 3},  // 7 and 8 ms
        // The inverted path first seen by the pin change of the other B pin
        // (GPIO 5): counting starts afresh at the next read all the same.
        BetweenReadsCase{"InvertedPathSeenAtAPinChange",
                         [](PwmInputTest& t) {
                             auto& b = static_cast<PwmBetweenReads&>(t);
                             b.write(hw::io_bank0::gpio_ctrl(21), kPwm | kInvert);
                             b.write(hw::io_bank0::gpio_ctrl(5), hw::io_bank0::FUNC_SIO);
                             b.write(hw::sio::GPIO_OE_SET, 1u << 5);
                             b.write(hw::sio::GPIO_OUT_SET, 1u << 5);
                         },
                         1},
        BetweenReadsCase{"DividerTwo",  // 7 and 8 ms make one step
                         [](PwmInputTest& t) {
                             static_cast<PwmBetweenReads&>(t).write(hw::pwm::div(2), 2u << hw::pwm::DIV_INT_LSB);
                         },
                         2},
        BetweenReadsCase{"FallingEdges",  // 6.5, 7.5 and 8.5 ms
                         [](PwmInputTest& t) { static_cast<PwmBetweenReads&>(t).write(hw::pwm::csr(2), kFall); }, 4},
        BetweenReadsCase{"TwiceTheFrequency",  // phase 6.25 to 11.25: 7 to 11
                         [](PwmInputTest& t) { static_cast<PwmBetweenReads&>(t).source().set_frequency(2e3); }, 6},
        BetweenReadsCase{"Prescaler",  // every fourth edge: phase 8
                         [](PwmInputTest& t) { static_cast<PwmBetweenReads&>(t).switch_prescaler(true); }, 2}),
    [](const ::testing::TestParamInfo<BetweenReadsCase>& i) { return std::string(i.param.name); });

TEST_F(PwmInputTest, IntegerDividerCountsEveryNthEdge) {
    fit(10e6);
    wr(hw::pwm::div(2), 10u << hw::pwm::DIV_INT_LSB);
    start_edge_counter();
    const uint64_t base = edges_seen();
    chip.idle_until(3 * kPsPerMs);
    EXPECT_EQ(ctr2(), ((edges_seen() - base) / 10) & 0xffffu);
}

TEST_F(PwmInputTest, EdgesBeforeTheSliceIsEnabledAreNotCounted) {
    fit(10e6);
    wr(hw::io_bank0::gpio_ctrl(21), kPwm);
    chip.idle_for(2 * kPsPerMs);
    EXPECT_EQ(ctr2(), 0u);
    wr(hw::pwm::csr(2), kRise);
    chip.idle_for(10 * kPsPerUs);
    const uint32_t c = ctr2();
    EXPECT_GE(c, 99u);
    EXPECT_LE(c, 101u);
}

TEST_F(PwmInputTest, PinFedInputCountsItsRisingEdges) {
    sim::PinDriver outside(chip.pins());
    outside.drive(21, false);
    start_edge_counter();
    for (int i = 0; i < 5; ++i) {
        chip.idle_for(kPsPerUs);
        outside.drive(21, true);
        chip.idle_for(kPsPerUs);
        outside.drive(21, false);
    }
    EXPECT_EQ(ctr2(), 5u);
}

// Pin changes reach a slice only while it counts its B input, through
// whichever of its two B pins has the PWM function at the change; the
// slices' inputs do not disturb each other.
TEST_F(PwmInputTest, PinFedInputsCountWhileTheSliceCountsAndThePinHasThePwmFunction) {
    sim::PinDriver outside(chip.pins());
    outside.drive(5, false);   // slice 2's other B pin
    outside.drive(23, false);  // slice 3's
    auto pulses = [&](unsigned gpio, int n) {
        for (int i = 0; i < n; ++i) {
            chip.idle_for(kPsPerUs);
            outside.drive(gpio, true);
            chip.idle_for(kPsPerUs);
            outside.drive(gpio, false);
        }
    };
    wr(hw::io_bank0::gpio_ctrl(23), kPwm);
    wr(hw::pwm::csr(3), kRise);
    struct Step {
        const char* what;
        uint32_t gpio5_ctrl;
        uint32_t csr2;
        int pulses;
        uint32_t ctr2, ctr3;  // after the step's pulses on GPIO 5 and 23
    };
    const Step steps[] = {
        {"slice 2 counts, GPIO 5 not in the PWM function", hw::io_bank0::FUNC_SIO, kRise, 3, 0, 3},
        {"GPIO 5 switched to the PWM function", kPwm, kRise, 2, 2, 5},
        {"slice 2 stopped", kPwm, 0, 4, 2, 9},
        {"slice 2 counting again", kPwm, kRise, 3, 5, 12},
        {"counting falling edges", kPwm, kFall, 1, 6, 13},
        {"GPIO 5 back to SIO", hw::io_bank0::FUNC_SIO, kRise, 2, 6, 15},
    };
    for (const Step& st : steps) {
        wr(hw::io_bank0::gpio_ctrl(5), st.gpio5_ctrl);
        wr(hw::pwm::csr(2), st.csr2);
        pulses(5, st.pulses);
        pulses(23, st.pulses);
        EXPECT_EQ(ctr2(), st.ctr2) << st.what;
        EXPECT_EQ(rd(hw::pwm::ctr(3)), st.ctr3) << st.what;
    }
}

TEST_F(PwmInputTest, WrapInterruptOfAnEdgeCountingSliceComesWithTheWrappingEdge) {
    fit(10e6);
    std::vector<Picos> at;
    chip.set_irq_handler(hw::nvic::PWM_IRQ_WRAP, [&] {
        at.push_back(chip.now());
        chip.write(hw::pwm::INTR, 1u << 2);
    });
    wr(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
    wr(hw::pwm::top(2), 999);
    wr(hw::pwm::INTE, 1u << 2);
    start_edge_counter();
    const uint64_t base = edges_seen();
    chip.idle_for(350 * kPsPerUs);
    ASSERT_EQ(at.size(), 3u);
    for (std::size_t i = 0; i < at.size(); ++i) {
        // The wrapping edge, seen after the synchroniser, then the exception entry.
        const sim::Instant edge = signal->time_of_edge(base + 1000 * (i + 1), false);
        EXPECT_GE(at[i], edge.ceil()) << i;
        EXPECT_LE(at[i], edge.ceil() + 250 * kPsPerNs) << i;
    }
}

class SubIntervalSlices : public AcquisitionTest {
protected:
    // Slices 6 and 7 as init_F1_timer sets them for a clock of SystemCoreClock.
    void start(uint32_t system_clock) {
        wr(hw::pwm::div(7), 1600);  // 100.0
        wr(hw::pwm::top(7), system_clock / 100000 - 1);
        wr(hw::pwm::csr(7), 1);
        wr(hw::pwm::INTE + hw::ALIAS_SET, 1u << 7);
        wr(hw::pwm::div(6), 1600);
        wr(hw::pwm::top(6), system_clock / 5000000 - 1);
        wr(hw::pwm::csr(6), 1);
        wr(hw::pwm::INTE + hw::ALIAS_SET, 1u << 6);
        wr(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
    }
    void record() {
        chip.set_irq_handler(hw::nvic::PWM_IRQ_WRAP, [this] {
            const uint64_t c = chip.cycles() - chip.options().irq_entry_cycles;
            const uint32_t ints = chip.read(hw::pwm::INTS);
            if (ints & (1u << 6)) {
                chip.write(hw::pwm::INTR, 0x40);
                six.push_back(c);
            }
            if (chip.read(hw::pwm::INTS) & (1u << 7)) {
                chip.write(hw::pwm::INTR, 0x80);
                seven.push_back(c);
            }
        });
    }
    std::vector<uint64_t> six, seven;
};

struct ClockCase {
    bool turbo;
    uint32_t hz;
    uint64_t six_period;    // (TOP + 1) x 100 cycles
    uint64_t seven_period;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << (c.turbo ? "turbo" : "normal"); }

class SubIntervalPeriods : public SubIntervalSlices, public ::testing::WithParamInterface<ClockCase> {
protected:
    void SetUp() override {}
};

TEST_P(SubIntervalPeriods, BothSlicesWrapAtTheirPeriodsThroughIrq4) {
    const ClockCase& c = GetParam();
    bring_up_clocks(c.turbo);
    release(hw::resets::PWM);
    ASSERT_EQ(chip.sys_hz(), c.hz);
    record();
    start(c.hz);
    chip.idle_for(3 * kPsPerMs + 10 * kPsPerUs);
    ASSERT_GE(seven.size(), 3u);
    ASSERT_GE(six.size(), 150u);
    for (std::size_t i = 1; i < seven.size(); ++i) EXPECT_EQ(seven[i] - seven[i - 1], c.seven_period);
    // A slice-6 wrap that falls inside the handler of a slice-7 wrap is taken
    // when that handler returns; the others come at their exact period.
    auto after_seven = [&](uint64_t t) {
        for (uint64_t s7 : seven) {
            if (t >= s7 && t - s7 < 200) return true;
        }
        return false;
    };
    unsigned checked = 0;
    for (std::size_t i = 1; i < six.size(); ++i) {
        if (after_seven(six[i]) || after_seven(six[i - 1])) continue;
        EXPECT_EQ(six[i] - six[i - 1], c.six_period) << i;
        ++checked;
    }
    EXPECT_GT(checked, 140u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SubIntervalPeriods,
                         ::testing::Values(ClockCase{false, 132600000, 2600, 132600},
                                           ClockCase{true, 265200000, 5300, 265200}),
                         [](const ::testing::TestParamInfo<ClockCase>& i) {
                             return std::string(i.param.turbo ? "Turbo" : "Normal");
                         });

TEST_F(SubIntervalSlices, Slice6StandsStillWhileItsCsrIs0AndGoesOnFromThere) {
    record();
    start(132600000);
    chip.idle_for(100 * kPsPerUs);
    const std::size_t wraps_before = six.size();
    wr(hw::pwm::csr(6), 0);
    const uint64_t stopped_at = chip.cycles();
    const uint32_t held = rd(hw::pwm::ctr(6));
    chip.idle_for(50 * kPsPerUs);
    EXPECT_EQ(rd(hw::pwm::ctr(6)), held);
    EXPECT_EQ(six.size(), wraps_before);  // no sub-interval ends while it stands
    wr(hw::pwm::csr(6), 1);
    const uint64_t restarted_at = chip.cycles();
    chip.idle_for(40 * kPsPerUs);
    ASSERT_GT(six.size(), wraps_before);
    // The interrupted sub-interval is longer by exactly the time it stood.
    const uint64_t expected_wrap = (wraps_before > 0 ? six[wraps_before - 1] : 0) + 2600 + (restarted_at - stopped_at);
    EXPECT_NEAR(static_cast<double>(six[wraps_before]), static_cast<double>(expected_wrap), 8.0);
}

}  // namespace
}  // namespace simtest
