// SPI1 (PL022 master) and the AS6501 behind it: frame timing and status,
// the opcodes, the stamping of input edges against the reference, the
// interrupt and strobe lines, noise, reference error and the absent chip.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition_support.h"

namespace simtest {
namespace {

class SpiTest : public AcquisitionTest {
protected:
    // One received frame, once it is in the FIFO.
    uint32_t receive() {
        while (!(rd(hw::spi1::SSPSR) & hw::spi::SR_RNE)) {
        }
        return rd(hw::spi1::SSPDR);
    }
};

// A frame enters the receive FIFO one PCLK cycle short of a frame after its
// end (31 cycles at 32 a frame): BSY falls first, and a reader that takes it
// for "all answers are in" finds six of the seven.
TEST_F(SpiTest, SevenBytesQueuedAtOnceTakeFiftySixBitClocksAndTheLastComesAfterBsy) {
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);  // loopback: the frames come back
    EXPECT_EQ(chip.spi1().sck_hz(), 33'150'000u);             // 132.6 MHz / 4
    const uint64_t start = cycle();
    for (uint8_t b : {0x68, 1, 2, 3, 4, 5, 6}) wr(hw::spi1::SSPDR, b);
    EXPECT_NE(rd(hw::spi1::SSPSR) & hw::spi::SR_BSY, 0u);
    while (!(rd(hw::spi1::SSPSR) & hw::spi::SR_RNE)) {
    }
    const uint64_t first = cycle() - start;
    while (rd(hw::spi1::SSPSR) & hw::spi::SR_BSY) {
    }
    const uint64_t all = cycle() - start;
    // 8 x 4 cycles per frame, 31 more into the FIFO, seen by a poll of 4 cycles per access.
    EXPECT_GE(first, 32u + 31u);
    EXPECT_LE(first, 32u + 31u + 12u);
    EXPECT_GE(all, 7u * 32u);
    EXPECT_LE(all, 7u * 32u + 12u);
    // Six answers are in at BSY = 0 (six reads take 24 cycles); the seventh
    // enters 31 cycles after its end.
    std::vector<uint32_t> back;
    for (int i = 0; i < 6; ++i) back.push_back(rd(hw::spi1::SSPDR));
    EXPECT_EQ(back, (std::vector<uint32_t>{0x68, 1, 2, 3, 4, 5}));
    EXPECT_EQ(receive(), 6u);
    EXPECT_GE(cycle() - start, 7u * 32u + 31u);
    EXPECT_EQ(rd(hw::spi1::SSPSR) & hw::spi::SR_RNE, 0u);
}

// The same at 265.2 MHz with the prescaler of 6: 48 cycles a frame, 47 into
// the FIFO.
TEST_F(SpiTest, AtTheTurboClockTheLastFrameEntersFortySevenCyclesAfterItsEnd) {
    start_spi(0x87, 6);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);  // off the PLL while its post dividers change
    wr(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    select_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    ASSERT_EQ(chip.sys_hz(), 265'200'000u);
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    const Picos cycle_ps = kPsPerS / chip.sys_hz();
    wr(hw::spi1::SSPDR, 0x5A);
    const Picos start = chip.now();
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    EXPECT_GE(chip.now() - start, 48 * cycle_ps);
    EXPECT_LT(chip.now() - start, 52 * cycle_ps);
    EXPECT_EQ(rd(hw::spi1::SSPSR) & hw::spi::SR_RNE, 0u);
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_RNE, hw::spi::SR_RNE);
    EXPECT_GE(chip.now() - start, (48 + 47) * cycle_ps);
    EXPECT_LT(chip.now() - start, (48 + 47 + 5) * cycle_ps);
    EXPECT_EQ(rd(hw::spi1::SSPDR), 0x5Au);
}

// A wait on the status register ends at the same cycle with the same value
// whether its polls are made one by one or skipped up to the frame ends, for
// each bit the driver waits on.
TEST_F(SpiTest, AWaitEndsAtTheCycleOfThePlainPollingLoop) {
    struct Case {
        const char* what;
        uint32_t mask, want;
    };
    const Case cases[] = {
        {"first byte received", hw::spi::SR_RNE, hw::spi::SR_RNE},
        {"line idle", hw::spi::SR_BSY, 0},
        {"room in the transmit FIFO", hw::spi::SR_TNF, hw::spi::SR_TNF},
    };
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    auto idle_and_empty = [&] {
        while (rd(hw::spi1::SSPSR) & hw::spi::SR_BSY) {
        }
        while (rd(hw::spi1::SSPSR) & hw::spi::SR_RNE) (void)rd(hw::spi1::SSPDR);
    };
    for (const Case& c : cases) {
        for (bool skip : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (skip ? ", skipped" : ", plain"));
            idle_and_empty();
            // Eight frames fill the transmit FIFO, so TNF too has to wait.
            for (int i = 0; i < 9; ++i) wr(hw::spi1::SSPDR, i);
            const uint64_t start = cycle();
            uint64_t plain_cycles = 0;
            uint32_t plain_value = 0;
            {
                // the plain loop, read by read
                uint32_t v;
                do {
                    v = rd(hw::spi1::SSPSR);
                } while ((v & c.mask) != c.want);
                plain_value = v;
                plain_cycles = cycle() - start;
            }
            // the same wait again from the same state, through wait_until
            idle_and_empty();
            chip.set_wait_skipping(skip);
            for (int i = 0; i < 9; ++i) wr(hw::spi1::SSPDR, i);
            const uint64_t start2 = cycle();
            const uint64_t skipped_before = chip.skipped_polls();
            const uint32_t v = chip.wait_until(hw::spi1::SSPSR, c.mask, c.want);
            EXPECT_EQ(v, plain_value);
            EXPECT_EQ(cycle() - start2, plain_cycles);
            if (skip && plain_cycles > 8) {
                EXPECT_GT(chip.skipped_polls(), skipped_before) << "the skip did not skip";
            } else if (!skip) {
                EXPECT_EQ(chip.skipped_polls(), skipped_before);
            }
        }
    }
}

// The status at any instant of a queued transaction, looked at only then:
// frames end back to back from the first write on, each DSS+1 bit clocks
// long, and a look at a frame's end instant finds it ended. Each transaction
// starts a few cycles later than the one before (so that some reads fall on
// a frame's end to the picosecond), and is looked at on every access or only
// every 97 ns.
TEST_F(SpiTest, StatusReadAtAnyInstantShowsTheFramesEndedByThen) {
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    const Picos frame = sim::periods_to_ps_ceil(8 * 4, chip.clocks().peri_hz());
    const Picos to_fifo = frame - sim::periods_to_ps_ceil(1, chip.sys_hz());  // from a frame's end into the FIFO
    constexpr unsigned kFrames = 7;
    unsigned on_an_end = 0;
    for (unsigned shift = 0; shift < 24; ++shift) {
        const bool sparse = shift % 2 == 1;
        SCOPED_TRACE(::testing::Message() << "shifted by " << shift << " cycles, " << (sparse ? "sparse" : "dense"));
        chip.spend_cycles(shift);
        wr(hw::spi1::SSPDR, 0x68);
        const Picos start = chip.now();  // the first frame starts at the write
        for (uint8_t b = 1; b < kFrames; ++b) wr(hw::spi1::SSPDR, b);
        for (Picos next = start;;) {
            if (sparse) {
                next += 97 * kPsPerNs;
                chip.idle_until(next);
            }
            const uint32_t sr = rd(hw::spi1::SSPSR);
            const Picos seen = chip.now();
            const unsigned ended = static_cast<unsigned>(std::min<Picos>((seen - start) / frame, kFrames));
            const unsigned in_fifo =
                seen < start + frame + to_fifo
                    ? 0
                    : static_cast<unsigned>(std::min<Picos>((seen - start - to_fifo) / frame, kFrames));
            if (ended > 0 && ended < kFrames && seen == start + ended * frame) ++on_an_end;
            const unsigned queued = ended < kFrames ? kFrames - 1 - ended : 0;
            SCOPED_TRACE(::testing::Message() << "at +" << (seen - start) << " ps, " << ended << " frames ended, "
                                              << in_fifo << " in the FIFO");
            ASSERT_EQ((sr & hw::spi::SR_RNE) != 0, in_fifo > 0);
            ASSERT_EQ((sr & hw::spi::SR_BSY) != 0, ended < kFrames);
            ASSERT_EQ((sr & hw::spi::SR_TFE) != 0, queued == 0);
            if (in_fifo == kFrames) break;
        }
        std::vector<uint32_t> back;
        while (rd(hw::spi1::SSPSR) & hw::spi::SR_RNE) back.push_back(rd(hw::spi1::SSPDR));
        EXPECT_EQ(back, (std::vector<uint32_t>{0x68, 1, 2, 3, 4, 5, 6}));
    }
    EXPECT_GT(on_an_end, 0u) << "no read fell on a frame's end";
}

// One port, its format, divider and clk_peri changed between transactions:
// each transaction takes the frames of the setting it runs with.
TEST_F(SpiTest, FrameLengthFollowsEachChangeOfFormatDividerAndClock) {
    struct Setting {
        const char* what;
        uint32_t cr0, cpsr, peri_ctrl;
        unsigned bits, divisor;
    };
    constexpr uint32_t kSys = hw::clocks::CLK_PERI_ENABLE;
    constexpr uint32_t kXosc = hw::clocks::CLK_PERI_ENABLE | (4u << hw::clocks::CLK_AUXSRC_LSB);
    const Setting settings[] = {
        {"8 bits / 4", 0x87, 4, kSys, 8, 4},       {"8 bits / 8", 0x87, 8, kSys, 8, 8},
        {"SCR 2", 0x287, 4, kSys, 8, 12},          {"16 bits", 0x8F, 4, kSys, 16, 4},
        {"from the crystal", 0x87, 4, kXosc, 8, 4}, {"back to 8 bits / 4", 0x87, 4, kSys, 8, 4},
    };
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    const Picos poll = 4 * (kPsPerS / chip.sys_hz() + 1);
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        wr(hw::clocks::CLK_PERI_CTRL, s.peri_ctrl);
        wr(hw::spi1::SSPCR0, s.cr0);
        wr(hw::spi1::SSPCPSR, s.cpsr);
        const Picos frame = sim::periods_to_ps_ceil(s.bits * s.divisor, chip.clocks().peri_hz());
        wr(hw::spi1::SSPDR, 0xA5C3);
        const Picos start = chip.now();
        wr(hw::spi1::SSPDR, 0x1234);
        wr(hw::spi1::SSPDR, 0x00FF);
        chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
        EXPECT_GE(chip.now() - start, 3 * frame);
        EXPECT_LT(chip.now() - start, 3 * frame + poll);
        const uint32_t mask = (1u << s.bits) - 1u;
        EXPECT_EQ(receive(), 0xA5C3 & mask);
        EXPECT_EQ(receive(), 0x1234 & mask);
        EXPECT_EQ(receive(), 0x00FF & mask);
    }
}

// clk_peri changed alone, the port's registers left as they are: the next
// transaction's frames follow the new clock, and back.
TEST_F(SpiTest, FrameLengthFollowsAClockChangeAlone) {
    constexpr uint32_t kSys = hw::clocks::CLK_PERI_ENABLE;
    constexpr uint32_t kXosc = hw::clocks::CLK_PERI_ENABLE | (4u << hw::clocks::CLK_AUXSRC_LSB);
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    wr(hw::spi1::SSPCR0, 0x87);
    wr(hw::spi1::SSPCPSR, 4);
    const Picos poll = 4 * (kPsPerS / chip.sys_hz() + 1);
    for (uint32_t peri_ctrl : {kSys, kXosc, kSys}) {
        SCOPED_TRACE(peri_ctrl);
        wr(hw::clocks::CLK_PERI_CTRL, peri_ctrl);
        const Picos frame = sim::periods_to_ps_ceil(8 * 4, chip.clocks().peri_hz());
        wr(hw::spi1::SSPDR, 0x5A);
        const Picos start = chip.now();
        wr(hw::spi1::SSPDR, 0x3C);
        chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
        EXPECT_GE(chip.now() - start, 2 * frame);
        EXPECT_LT(chip.now() - start, 2 * frame + poll);
        EXPECT_EQ(receive(), 0x5Au);
        EXPECT_EQ(receive(), 0x3Cu);
    }
}

// SPI1_IRQ follows the unmasked raw interrupts at each look at the port:
// the transmit FIFO half empty or less, the receive FIFO half full or more,
// data waiting on an idle line; with nothing unmasked it is low.
TEST_F(SpiTest, TheInterruptLineFollowsTheUnmaskedFifoLevels) {
    constexpr uint32_t kTxim = 1u << 3, kRxim = 1u << 2, kRtim = 1u << 1;
    start_spi();
    wr(hw::spi1::SSPCR1 + hw::ALIAS_SET, hw::spi::CR1_LBM);
    auto line = [&] { return chip.nvic().line(sim::Spi::kIrq); };
    (void)rd(hw::spi1::SSPDR);
    EXPECT_FALSE(line());
    wr(hw::spi1::SSPIMSC, kTxim);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_TRUE(line()) << "the transmit FIFO is empty";
    for (uint8_t b = 1; b <= 6; ++b) wr(hw::spi1::SSPDR, b);
    EXPECT_FALSE(line()) << "five frames wait behind the first";
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    EXPECT_TRUE(line()) << "all sent";
    wr(hw::spi1::SSPIMSC, kRxim);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_TRUE(line()) << "five of six received frames left";
    (void)rd(hw::spi1::SSPDR);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_FALSE(line()) << "three left";
    wr(hw::spi1::SSPIMSC, kRtim);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_TRUE(line()) << "two wait on an idle line";
    wr(hw::spi1::SSPIMSC, 0);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_FALSE(line()) << "nothing unmasked";
    (void)rd(hw::spi1::SSPDR);
    EXPECT_FALSE(line());
    wr(hw::spi1::SSPIMSC, kTxim);
    (void)rd(hw::spi1::SSPDR);
    EXPECT_TRUE(line()) << "unmasked again";
}

class TdcTest : public AcquisitionTest {
protected:
    std::vector<uint8_t> read_config() {
        select(true);
        transfer(0x40);
        std::vector<uint8_t> v;
        for (int i = 0; i < 17; ++i) v.push_back(transfer(0));
        select(false);
        return v;
    }
    const std::vector<uint8_t> table_{0x11, 0x85, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xA1,
                                      0x13, 0x00, 0x0A, 0xCC, 0xCC, 0xF1, 0x7D, 0x04};
    // Waits for the interrupt line (at most 1 ms).
    bool wait_ready() {
        const Picos until = chip.now() + kPsPerMs;
        while (!tdc_ready()) {
            if (chip.now() > until) return false;
        }
        return true;
    }
};

TEST_F(TdcTest, ConfigurationIsStoredAndReadBackOnlyInMode1) {
    fit(10e6);
    start_spi();
    start_tdc();
    EXPECT_EQ(read_config(), table_);
    EXPECT_TRUE(tdc_chip->measuring());
    transaction({0x30});
    EXPECT_FALSE(tdc_chip->measuring());
    EXPECT_EQ(read_config(), std::vector<uint8_t>(17, 0));
}

struct LinkCase {
    const char* name;
    uint32_t cr0;
    uint32_t cpsr;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class TdcBadLink : public TdcTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(TdcBadLink, AWrongModeOrAClockAbove50MHzGarblesTheReadBack) {
    fit(10e6);
    start_spi(GetParam().cr0, GetParam().cpsr);
    start_tdc();
    EXPECT_NE(read_config(), table_);
    EXPECT_GT(tdc_chip->garbled_frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TdcBadLink,
                         ::testing::Values(LinkCase{"Mode0", 0x07, 4}, LinkCase{"Mode3", 0xC7, 4},
                                           LinkCase{"Sixteen66MHz", 0x87, 2}),
                         [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

TEST_F(TdcTest, AClockBroughtBelow50MHzOnTheSamePortEndsTheGarbling) {
    fit(10e6);
    start_spi(0x87, 2);  // 66 MHz
    start_tdc();
    EXPECT_NE(read_config(), table_);
    const uint64_t garbled = tdc_chip->garbled_frames();
    EXPECT_GT(garbled, 0u);
    wr(hw::spi1::SSPCPSR, 4);  // 33 MHz
    start_tdc();
    EXPECT_EQ(read_config(), table_);
    EXPECT_EQ(tdc_chip->garbled_frames(), garbled);
}

// A result read queued at once, chip select raised while its frames still
// run, nobody looking at the port in between: the frames that ended before
// the rise reached the chip, the later ones read the data line's pull-up.
TEST_F(TdcTest, ChipSelectRisingInsideAQueuedReadCutsItAtThatInstant) {
    fit(10e6);
    start_spi();
    wr(hw::pads_bank0::gpio(12), 0x4a);  // pull-up on the data line
    start_tdc();
    const Picos frame = sim::periods_to_ps_ceil(8 * 4, chip.clocks().peri_hz());
    for (unsigned reached : {1u, 2u, 5u}) {
        SCOPED_TRACE(::testing::Message() << reached << " frames before the rise");
        ASSERT_TRUE(wait_ready());
        const uint64_t reads = tdc_chip->result_reads();
        const uint64_t stamps = tdc_chip->stamps();
        select(true);
        wr(hw::spi1::SSPDR, 0x68);
        const Picos start = chip.now();
        for (unsigned i = 1; i < 7; ++i) wr(hw::spi1::SSPDR, 0);
        chip.idle_until(start + reached * frame + frame / 2);
        select(false);
        const bool released = reached >= 2;  // a result byte went out
        if (!released) {
            EXPECT_TRUE(tdc_ready());
        }
        EXPECT_EQ(tdc_chip->result_reads(), reads + (released ? 1 : 0));
        chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
        std::vector<uint32_t> bytes;
        while (rd(hw::spi1::SSPSR) & hw::spi::SR_RNE) bytes.push_back(rd(hw::spi1::SSPDR));
        ASSERT_EQ(bytes.size(), 7u);
        EXPECT_EQ(bytes[0], 0x00u);  // the answer to the opcode
        if (reached > 4) {
            EXPECT_EQ(bytes[4], 0x00u);  // stop result bits 23..16 at 65 536 divisions
        }
        for (unsigned i = reached; i < 7; ++i) EXPECT_EQ(bytes[i], 0xffu) << i;
        chip.idle_for(150 * kPsPerNs);  // the next edge comes within one period
        EXPECT_EQ(tdc_chip->stamps(), stamps + (released ? 1 : 0));
    }
}

// Chip select high between two commands for less than the chip's 20 ns
// stops the run; at 265.2 MHz two SIO writes in a row are 15 ns apart. (A
// stopped run is over: one case per chip.)
struct SsnCase {
    const char* name;
    unsigned extra;  // cycles of 3.77 ns beyond the one access between the two writes
    bool stops;
};

void PrintTo(const SsnCase& c, std::ostream* os) { *os << c.name; }

class TdcChipSelectHigh : public TdcTest, public ::testing::WithParamInterface<SsnCase> {};

TEST_P(TdcChipSelectHigh, ShorterThanTheMinimumStopsTheRun) {
    const SsnCase& c = GetParam();
    fit(10e6);
    start_spi(0x87, 6);
    select_clk_sys(hw::clocks::CLK_SYS_SRC_REF);  // off the PLL while its post dividers change
    wr(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    select_clk_sys(hw::clocks::CLK_SYS_SRC_AUX);
    ASSERT_EQ(chip.sys_hz(), 265'200'000u);
    select(true);
    transfer(0x40);
    select(false);
    chip.spend_cycles(c.extra);
    if (c.stops) {
        EXPECT_THROW(select(true), sim::SimError);
    } else {
        EXPECT_NO_THROW(select(true));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TdcChipSelectHigh,
                         ::testing::Values(SsnCase{"Ns15", 0, true}, SsnCase{"Ns19", 1, true}, SsnCase{"Ns23", 2, false},
                                           SsnCase{"Ns117", 27, false}),
                         [](const ::testing::TestParamInfo<SsnCase>& i) { return std::string(i.param.name); });

TEST_F(TdcTest, EachStampIsTheNextEdgeAfterTheReadAgainstTheReference) {
    fit(10e6);
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    std::vector<uint64_t> stamps;
    std::vector<sim::Instant> edges;
    for (int i = 0; i < 50; ++i) {
        stamps.push_back(read_stamp());
        edges.push_back(tdc_chip->last_edge());
        // The next edge after the read is stamped, and the board strobes GPIO 17 for 50 ns at it.
        const Picos read_at = chip.now();
        const sim::Instant next = signal->time_of_edge(signal->edges_until(read_at, false) + 1, false);
        chip.idle_until(next.ceil() + 10 * kPsPerNs);
        EXPECT_TRUE(chip.pins().level(17)) << i;
        EXPECT_TRUE(tdc_ready()) << i;
        EXPECT_EQ(tdc_chip->last_edge().ps, next.ps) << i;
        chip.idle_until(next.ceil() + 60 * kPsPerNs);
        EXPECT_FALSE(chip.pins().level(17)) << i;
        chip.idle_for(static_cast<Picos>(19'600'000 + 1'234 * i));  // a sub-interval or so
        ASSERT_TRUE(wait_ready()) << i;
    }
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        // 10 MHz input and an exact 10 MHz reference: every stamp moves by whole reference periods.
        const uint64_t d = (stamps[i] - stamps[i - 1]) & ((uint64_t{1} << 40) - 1);
        const double dt_ps = static_cast<double>(edges[i].ps - edges[i - 1].ps) + (edges[i].frac - edges[i - 1].frac);
        EXPECT_EQ(d % 65536, 0u) << i;
        EXPECT_NEAR(static_cast<double>(d), dt_ps * 0.65536, 1.0) << i;
    }
}

TEST_F(TdcTest, InterruptStaysLowUntilResultsAreReadAndChipSelectRises) {
    fit(10e6);
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    const uint64_t stamps = tdc_chip->stamps();
    read_config();  // not a result read
    chip.idle_for(10 * kPsPerUs);
    EXPECT_TRUE(tdc_ready());
    EXPECT_EQ(tdc_chip->stamps(), stamps);
    select(true);
    transfer(0x68);
    transfer(0);
    chip.idle_for(10 * kPsPerUs);
    EXPECT_TRUE(tdc_ready());  // chip select still low
    select(false);
    EXPECT_TRUE(chip.pins().level(14)) << "high at the rise of chip select";
    chip.idle_for(150 * kPsPerNs);  // the next edge comes within one period
    EXPECT_TRUE(tdc_ready());
    EXPECT_EQ(tdc_chip->stamps(), stamps + 1);
}

TEST_F(TdcTest, AReferenceErrorStretchesTheStamps) {
    fit(1e6, 0.0, 1500.0);
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    const uint64_t s0 = read_stamp();
    const sim::Instant e0 = tdc_chip->last_edge();
    chip.idle_for(100 * kPsPerMs);
    ASSERT_TRUE(wait_ready());
    const uint64_t s1 = read_stamp();
    const sim::Instant e1 = tdc_chip->last_edge();
    const double dt_ps = static_cast<double>(e1.ps - e0.ps) + (e1.frac - e0.frac);
    const double units = static_cast<double>((s1 - s0) & ((uint64_t{1} << 40) - 1));
    EXPECT_NEAR(units, dt_ps * 0.65536 * (1.0 + 1500e-9), 1.0);
}

TEST_F(TdcTest, TimingNoiseHasTheGivenRms) {
    fit(10e6, 20.0);
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    uint64_t s_prev = read_stamp();
    sim::Instant e_prev = tdc_chip->last_edge();
    double sum2 = 0.0;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        chip.idle_for(20 * kPsPerUs);
        ASSERT_TRUE(wait_ready());
        const uint64_t s = read_stamp();
        const sim::Instant e = tdc_chip->last_edge();
        const double dt_ps = static_cast<double>(e.ps - e_prev.ps) + (e.frac - e_prev.frac);
        const double err = static_cast<double>((s - s_prev) & ((uint64_t{1} << 40) - 1)) / 0.65536 - dt_ps;
        sum2 += err * err;
        s_prev = s;
        e_prev = e;
    }
    // The difference of two independently noisy stamps: sqrt(2) x 20 ps (the 1.5 ps steps add little).
    const double rms = std::sqrt(sum2 / n);
    EXPECT_GT(rms, 0.93 * std::sqrt(2.0) * 20.0);
    EXPECT_LT(rms, 1.07 * std::sqrt(2.0) * 20.0);
}

TEST_F(TdcTest, NoSignalNoStamp) {
    fit(0.0);
    start_spi();
    start_tdc();
    chip.idle_for(5 * kPsPerMs);
    EXPECT_FALSE(tdc_ready());
    EXPECT_EQ(tdc_chip->stamps(), 0u);
}

struct AbsentCase {
    const char* name;
    uint32_t pad12;
    uint8_t reads;
};

void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.name; }

class TdcAbsent : public TdcTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(TdcAbsent, WithoutTheChipTheDataLineReadsItsPull) {
    fit(10e6, 0.0, 0.0, /*tdc=*/false);
    start_spi();
    wr(hw::pads_bank0::gpio(12), GetParam().pad12);
    start_tdc();
    EXPECT_EQ(read_config(), std::vector<uint8_t>(17, GetParam().reads));
    chip.idle_for(kPsPerMs);
    EXPECT_FALSE(tdc_ready());  // the pull-up of GPIO 14's pad
}

INSTANTIATE_TEST_SUITE_P(Cases, TdcAbsent,
                         ::testing::Values(AbsentCase{"PullDown", hw::pads_bank0::RESET_VALUE, 0x00},
                                           AbsentCase{"PullUp", 0x4a, 0xff}),
                         [](const ::testing::TestParamInfo<AbsentCase>& i) { return std::string(i.param.name); });

// A result read queued at once while chip select is high: the chip leaves
// every frame to the data line's pull, and counts no read.
class TdcDeselected : public TdcTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(TdcDeselected, AQueuedReadReadsThePullOfTheDataLine) {
    fit(10e6);
    start_spi();
    wr(hw::pads_bank0::gpio(12), GetParam().pad12);
    start_tdc();
    ASSERT_TRUE(wait_ready());
    (void)read_config();  // answers that were in the receive FIFO before
    for (uint8_t b : {0x68, 0, 0, 0, 0, 0, 0}) wr(hw::spi1::SSPDR, b);
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    std::vector<uint32_t> bytes;
    while (rd(hw::spi1::SSPSR) & hw::spi::SR_RNE) bytes.push_back(rd(hw::spi1::SSPDR));
    EXPECT_EQ(bytes, std::vector<uint32_t>(7, GetParam().reads));
    EXPECT_EQ(tdc_chip->result_reads(), 0u);
    EXPECT_TRUE(tdc_ready());
}

INSTANTIATE_TEST_SUITE_P(Cases, TdcDeselected,
                         ::testing::Values(AbsentCase{"PullDown", hw::pads_bank0::RESET_VALUE, 0x00},
                                           AbsentCase{"PullUp", 0x4a, 0xff}),
                         [](const ::testing::TestParamInfo<AbsentCase>& i) { return std::string(i.param.name); });

// A result read that finds a byte left in the receive FIFO: the answers
// queue behind it in order, and a frame beyond the eighth is lost and
// flagged (RORRIS).
TEST_F(TdcTest, AnswersQueueBehindAByteLeftInTheReceiveFifo) {
    constexpr uint32_t kRis = hw::SPI1_BASE + 0x018;
    fit(10e6);
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    wr(hw::spi1::SSPDR, 0x00);  // chip select high: reads the line
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    select(true);
    for (uint8_t b : {0x68, 0, 0, 0, 0, 0, 0}) wr(hw::spi1::SSPDR, b);
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    EXPECT_EQ(rd(kRis) & 1u, 0u);
    wr(hw::spi1::SSPDR, 0x00);  // a ninth frame: no room for its answer
    chip.wait_until(hw::spi1::SSPSR, hw::spi::SR_BSY, 0);
    chip.idle_for(sim::periods_to_ps_ceil(8 * 4, chip.clocks().peri_hz()));  // its answer reaches the full FIFO
    const uint64_t read = tdc_chip->last_stamp();  // the next edge after the rise is stamped anew
    select(false);
    EXPECT_EQ(rd(kRis) & 1u, 1u);
    std::vector<uint32_t> b;
    while (rd(hw::spi1::SSPSR) & hw::spi::SR_RNE) b.push_back(rd(hw::spi1::SSPDR));
    ASSERT_EQ(b.size(), 8u);
    const uint64_t stamp = ((uint64_t{b[2]} << 16 | uint64_t{b[3]} << 8 | b[4]) << 16) + (uint64_t{b[6]} << 8 | b[7]);
    EXPECT_EQ(b[1], 0x00u);  // the answer to the opcode
    EXPECT_EQ(stamp, read);
    EXPECT_EQ(tdc_chip->result_reads(), 1u);
}

TEST_F(TdcTest, ExternalReferenceShowsOnGpio20AndIsExact) {
    fit(1e6, 0.0, 1500.0);
    EXPECT_FALSE(chip.pins().level(20));
    reference->set_external(true);
    EXPECT_TRUE(chip.pins().level(20));
    start_spi();
    start_tdc();
    ASSERT_TRUE(wait_ready());
    const uint64_t s0 = read_stamp();
    chip.idle_for(10 * kPsPerMs);
    ASSERT_TRUE(wait_ready());
    const uint64_t s1 = read_stamp();
    EXPECT_EQ(((s1 - s0) & ((uint64_t{1} << 40) - 1)) % (10 * 65536), 0u);  // whole input periods of 1 us
    reference->set_external(false);
    EXPECT_FALSE(chip.pins().level(20));
}

}  // namespace
}  // namespace simtest
