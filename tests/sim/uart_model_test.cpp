// The PL011 model of UART1: rate from clk_peri and the divisors, the FIFOs
// and their flags, the pace of the line in both directions, the line control
// taken only while disabled, the receive DREQ that paces a DMA channel.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "sim/board/printable_text.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/uart.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

using hw::uart::FR_BUSY;
using hw::uart::FR_RXFE;
using hw::uart::FR_RXFF;
using hw::uart::FR_TXFE;
using hw::uart::FR_TXFF;

class UartTest : public ChipTest {
protected:
    void SetUp() override {
        bring_up_clocks(turbo_);
        release(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0 | hw::resets::UART1);
        wr(hw::io_bank0::gpio_ctrl(4), hw::io_bank0::FUNC_UART);
        wr(hw::io_bank0::gpio_ctrl(5), hw::io_bank0::FUNC_UART);
    }
    void start(uint32_t ibrd, uint32_t fbrd, uint32_t lcr_h = 0x70) {
        wr(hw::uart1::UARTIBRD, ibrd);
        wr(hw::uart1::UARTFBRD, fbrd);
        wr(hw::uart1::UARTLCR_H, lcr_h);
        wr(hw::uart1::UARTCR + hw::ALIAS_SET, hw::uart::CR_UARTEN);
    }
    // A new format on a running UART, as the PL011 wants it: disabled around the writes.
    void reformat(uint32_t ibrd, uint32_t fbrd, uint32_t lcr_h = 0x70) {
        wr(hw::uart1::UARTCR + hw::ALIAS_CLR, hw::uart::CR_UARTEN);
        start(ibrd, fbrd, lcr_h);
    }
    uint32_t fr() { return rd(hw::uart1::UARTFR); }
    sim::Uart& uart() { return chip.uart(); }

    bool turbo_ = false;
    sim::SerialTerminal terminal{chip};
};

struct RateCase {
    bool turbo;
    uint32_t ibrd, fbrd;
    double baud;  // 4 * clk_peri / (64 * IBRD + FBRD)
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << "ibrd" << c.ibrd << "_fbrd" << c.fbrd; }

class UartRateTest : public UartTest, public ::testing::WithParamInterface<RateCase> {
protected:
    void SetUp() override {
        turbo_ = GetParam().turbo;
        UartTest::SetUp();
    }
};

// Bytes leave back to back, one 10-bit frame each, at the rate the divisor gives.
TEST_P(UartRateTest, BytesLeaveAtTheFrameTimeOfTheProgrammedRate) {
    const RateCase& c = GetParam();
    start(c.ibrd, c.fbrd);
    EXPECT_NEAR(uart().baud(), c.baud, 0.05);
    const Picos t0 = chip.now();
    for (char ch : std::string("abcd")) {
        wr(hw::uart1::UARTDR, static_cast<uint8_t>(ch));
    }
    chip.idle_for(static_cast<Picos>(5 * 10 / c.baud * 1e12));
    ASSERT_EQ(terminal.received().size(), 4u);
    const double frame_s = 10.0 / c.baud;
    for (std::size_t i = 0; i < 4; ++i) {
        const double at_s = static_cast<double>(terminal.received()[i].at - t0) * 1e-12;
        EXPECT_NEAR(at_s, (i + 1) * frame_s, 1e-7) << "byte " << i;
        EXPECT_EQ(terminal.received()[i].value, static_cast<uint8_t>("abcd"[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, UartRateTest,
                         ::testing::Values(RateCase{false, 863, 18, 4.0 * 132.6e6 / 55250},
                                           RateCase{false, 71, 60, 4.0 * 132.6e6 / 4604},
                                           RateCase{false, 32, 23, 4.0 * 132.6e6 / 2071},
                                           RateCase{true, 143, 56, 4.0 * 265.2e6 / 9208}));

TEST_F(UartTest, NewDivisorTakesEffectOnlyWithTheLineControlWrite) {
    start(71, 60);
    const double before = uart().baud();
    wr(hw::uart1::UARTCR + hw::ALIAS_CLR, hw::uart::CR_UARTEN);
    wr(hw::uart1::UARTIBRD, 863);
    wr(hw::uart1::UARTFBRD, 18);
    EXPECT_EQ(uart().baud(), before);
    EXPECT_EQ(rd(hw::uart1::UARTIBRD), 863u);
    wr(hw::uart1::UARTLCR_H, 0x70);
    EXPECT_NEAR(uart().baud(), 4.0 * 132.6e6 / 55250, 1e-6);
}

TEST_F(UartTest, FrameLengthFollowsTheLineControl) {
    start(71, 60, 0x70);  // 8N1: 10 bits
    const Picos ten = uart().frame_time();
    reformat(71, 60, 0x70 | hw::uart::LCR_H_PEN | hw::uart::LCR_H_STP2);  // 8E2: 12 bits
    EXPECT_NEAR(static_cast<double>(uart().frame_time()) / static_cast<double>(ten), 1.2, 1e-6);
    reformat(71, 60, 0x10);  // 5N1: 7 bits
    EXPECT_NEAR(static_cast<double>(uart().frame_time()) / static_cast<double>(ten), 0.7, 1e-6);
}

// One byte in the shift register, 32 in the FIFO; the writer then has to wait.
TEST_F(UartTest, TransmitFifoHoldsThirtyTwoBytesBehindTheShiftRegister) {
    start(863, 18);  // 9600 baud
    EXPECT_EQ(fr() & (FR_TXFE | FR_TXFF | FR_BUSY), FR_TXFE);
    wr(hw::uart1::UARTDR, 'x');
    EXPECT_EQ(fr() & (FR_TXFE | FR_BUSY), FR_TXFE | FR_BUSY) << "the first byte went to the shift register";
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(fr() & FR_TXFF, 0u) << i;
        wr(hw::uart1::UARTDR, 'a' + i % 26);
    }
    EXPECT_NE(fr() & FR_TXFF, 0u);
    EXPECT_EQ(uart().tx_fifo_level(), 32u);
    const Picos full_at = chip.now();
    while (fr() & FR_TXFF) {
    }
    // Room comes when the first frame ends: about 1.04 ms at 9600 baud.
    EXPECT_NEAR(static_cast<double>(chip.now() - full_at) * 1e-9, 1.04, 0.01);
    wr(hw::uart1::UARTDR, 'z');
    EXPECT_EQ(uart().tx_writes_lost(), 0u);
}

TEST_F(UartTest, WithoutFifosEachDirectionHoldsOneByte) {
    start(71, 60, hw::uart::LCR_H_WLEN_8);  // FEN off
    wr(hw::uart1::UARTDR, 'a');  // into the shift register
    wr(hw::uart1::UARTDR, 'b');  // holding register
    EXPECT_NE(fr() & FR_TXFF, 0u);
    terminal.send("xy");
    chip.idle_for(300 * kPsPerUs);
    EXPECT_NE(fr() & FR_RXFF, 0u);
    EXPECT_EQ(uart().rx_overruns(), 1u);
}

TEST_F(UartTest, ReceivedBytesArriveOneFrameApart) {
    start(71, 60);
    const Picos frame = uart().frame_time();
    const Picos t0 = chip.now();
    terminal.send(std::string("\x01\xff", 2));
    chip.idle_until(t0 + frame - 100 * kPsPerNs);
    EXPECT_NE(fr() & FR_RXFE, 0u);
    chip.idle_until(t0 + frame + 100 * kPsPerNs);
    EXPECT_EQ(fr() & FR_RXFE, 0u);
    EXPECT_EQ(rd(hw::uart1::UARTDR), 0x01u);
    EXPECT_NE(fr() & FR_RXFE, 0u) << "the second byte is still on the line";
    chip.idle_until(t0 + 2 * frame + 100 * kPsPerNs);
    EXPECT_EQ(rd(hw::uart1::UARTDR), 0xffu);
}

TEST_F(UartTest, FullReceiveFifoLosesFurtherBytesWithAnOverrun) {
    start(71, 60);
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += static_cast<char>('0' + i);
    terminal.send(forty);
    chip.idle_for(41 * uart().frame_time());
    EXPECT_NE(fr() & FR_RXFF, 0u);
    EXPECT_EQ(uart().rx_overruns(), 8u);
    EXPECT_NE(rd(hw::uart1::UARTRSR) & hw::uart::RSR_OE, 0u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(rd(hw::uart1::UARTDR) & 0xff, static_cast<uint32_t>('0' + i));
    }
    EXPECT_NE(fr() & FR_RXFE, 0u);
}

TEST_F(UartTest, NothingReachesTheLineWhileTxIsNotOnItsPin) {
    start(71, 60);
    wr(hw::io_bank0::gpio_ctrl(4), hw::io_bank0::FUNC_SIO);
    wr(hw::uart1::UARTDR, 'a');
    chip.idle_for(200 * kPsPerUs);
    EXPECT_EQ(uart().bytes_sent(), 1u);
    EXPECT_TRUE(terminal.received().empty());
}

TEST_F(UartTest, NothingIsReceivedWhileRxIsNotOnItsPinOrTheUartIsOff) {
    wr(hw::uart1::UARTIBRD, 71);
    wr(hw::uart1::UARTFBRD, 60);
    wr(hw::uart1::UARTLCR_H, 0x70);  // UARTEN still off
    terminal.send("a");
    chip.idle_for(200 * kPsPerUs);
    wr(hw::uart1::UARTCR + hw::ALIAS_SET, hw::uart::CR_UARTEN);
    wr(hw::io_bank0::gpio_ctrl(5), hw::io_bank0::FUNC_SIO);
    terminal.send("b");
    chip.idle_for(200 * kPsPerUs);
    EXPECT_NE(fr() & FR_RXFE, 0u);
    EXPECT_EQ(uart().rx_bytes_lost(), 2u);
}

TEST_F(UartTest, TransmissionWaitsForUartenAndAValidDivisor) {
    wr(hw::uart1::UARTDR, 'a');
    chip.idle_for(1 * kPsPerMs);
    EXPECT_TRUE(terminal.received().empty());
    EXPECT_NE(fr() & FR_BUSY, 0u) << "BUSY as soon as the FIFO holds a byte";
    start(71, 60);
    chip.idle_for(200 * kPsPerUs);
    ASSERT_EQ(terminal.received().size(), 1u);
}

TEST_F(UartTest, RateFollowsClkPeri) {
    start(71, 60);
    const double at_sys = uart().baud();
    wr(hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_PERI_ENABLE | (4u << hw::clocks::CLK_AUXSRC_LSB));  // xosc
    EXPECT_NEAR(uart().baud() / at_sys, 12e6 / 132.6e6, 1e-9);
}

TEST_F(UartTest, InterruptsAndTransmitDmaAreNotModelled) {
    EXPECT_THROW(wr(hw::uart1::UARTIMSC, 1u << 4), sim::UnmodelledAccess);
    EXPECT_THROW(wr(hw::uart1::UARTDMACR, hw::uart::DMACR_TXDMAE), sim::UnmodelledAccess);
    EXPECT_THROW(wr(hw::uart1::UARTDMACR, hw::uart::DMACR_RXDMAE | hw::uart::DMACR_DMAONERR), sim::UnmodelledAccess);
}

// The PL011 takes a new line control or divisor only while it is disabled
// (a character could be corrupted otherwise): each write with UARTEN set
// stops the run, the same write with UARTEN clear is taken.
class EnabledWriteTest : public UartTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EnabledWriteTest, StopsTheRunWhileEnabledAndIsTakenWhileDisabled) {
    start(71, 60);
    EXPECT_THROW(wr(GetParam(), 0x30), sim::SimError);
    wr(hw::uart1::UARTCR + hw::ALIAS_CLR, hw::uart::CR_UARTEN);
    EXPECT_NO_THROW(wr(GetParam(), 0x30));
    EXPECT_EQ(rd(GetParam()), 0x30u);
}

INSTANTIATE_TEST_SUITE_P(Registers, EnabledWriteTest,
                         ::testing::Values(hw::uart1::UARTLCR_H, hw::uart1::UARTIBRD, hw::uart1::UARTFBRD),
                         [](const auto& info) {
                             return std::string(info.param == hw::uart1::UARTLCR_H  ? "LCR_H"
                                                : info.param == hw::uart1::UARTIBRD ? "IBRD"
                                                                                    : "FBRD");
                         });

// Receive DMA: a channel paced by UART1's receive DREQ (23) into a ring of
// words, as the driver sets it up.
class UartDmaTest : public UartTest {
protected:
    static constexpr unsigned kChannel = 2;
    static constexpr unsigned kRingBits = 6;  // 16 words
    void SetUp() override {
        UartTest::SetUp();
        release(hw::resets::DMA);
        start(32, 23);  // 256000 baud
    }
    void arm(uint32_t count, unsigned chain_to = kChannel) {
        wr(hw::dma::read_addr(kChannel), hw::uart1::UARTDR);
        wr(hw::dma::write_addr(kChannel), chip.bus_address(ring.data()));
        wr(hw::dma::trans_count(kChannel), count);
        wr(hw::dma::ctrl_trig(kChannel),
           hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | hw::dma::CTRL_INCR_WRITE |
               (kRingBits << hw::dma::CTRL_RING_SIZE_LSB) | hw::dma::CTRL_RING_SEL |
               (chain_to << hw::dma::CTRL_CHAIN_TO_LSB) | (hw::dma::TREQ_UART1_RX << hw::dma::CTRL_TREQ_SEL_LSB));
    }
    std::string ring_text(std::size_t from, std::size_t n) const {
        std::string s;
        for (std::size_t i = from; i < from + n; ++i) s += static_cast<char>(ring[i % ring.size()] & 0xff);
        return s;
    }
    uint32_t transferred() { return 1000 - rd(hw::dma::trans_count(kChannel)); }

    alignas(1u << kRingBits) std::array<uint32_t, (1u << kRingBits) / 4> ring{};
};

// Forty bytes back to back, more than the FIFO holds, with nobody reading
// UARTDR: each leaves the FIFO for the ring within a few cycles of its stop
// bit, nothing overruns, and the write address wraps inside the ring.
TEST_F(UartDmaTest, EachReceivedByteGoesToTheRingAsItArrives) {
    arm(1000);
    wr(hw::uart1::UARTDMACR, hw::uart::DMACR_RXDMAE);
    const Picos frame = uart().frame_time();
    const Picos t0 = chip.now();
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += static_cast<char>('A' + i);
    terminal.send(forty);
    chip.idle_until(t0 + frame + 100 * kPsPerNs);  // 13 cycles after the first stop bit
    EXPECT_EQ(transferred(), 1u);
    EXPECT_EQ(uart().rx_fifo_level(), 0u);
    chip.idle_until(t0 + 40 * frame + frame / 2);
    EXPECT_EQ(transferred(), 40u);
    EXPECT_EQ(uart().rx_overruns(), 0u);
    EXPECT_EQ(ring_text(40, 16), forty.substr(24)) << "the latest sixteen, wrapped";
    EXPECT_EQ(rd(hw::dma::write_addr(kChannel)), chip.bus_address(ring.data()) + 4 * (40 % 16));
}

// Without RXDMAE the request stays low and the bytes stay in the FIFO; set
// later, it stands for the bytes already held.
TEST_F(UartDmaTest, BytesHeldWhenTheRequestIsEnabledAreTakenToo) {
    arm(1000);
    terminal.send("xyz");
    chip.idle_for(4 * uart().frame_time());
    EXPECT_EQ(transferred(), 0u);
    EXPECT_EQ(uart().rx_fifo_level(), 3u);
    wr(hw::uart1::UARTDMACR, hw::uart::DMACR_RXDMAE);
    chip.idle_for(kPsPerUs);
    EXPECT_EQ(transferred(), 3u);
    EXPECT_EQ(ring_text(0, 3), "xyz");
    EXPECT_NE(fr() & FR_RXFE, 0u);
}

// The driver's re-arming: a ring channel whose count runs out chains to a
// second channel, which chains back; the ring goes on where it stopped.
TEST_F(UartDmaTest, AChainBackRestartsTheRingWhereItStopped) {
    arm(3, 3);
    uint32_t dummy = 0;  // copied onto itself
    wr(hw::dma::read_addr(3), chip.bus_address(&dummy));
    wr(hw::dma::write_addr(3), chip.bus_address(&dummy));
    wr(hw::dma::trans_count(3), 1);
    wr(hw::dma::al1_ctrl(3), hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (kChannel << hw::dma::CTRL_CHAIN_TO_LSB) |
                                 (hw::dma::TREQ_PERMANENT << hw::dma::CTRL_TREQ_SEL_LSB));
    wr(hw::uart1::UARTDMACR, hw::uart::DMACR_RXDMAE);
    terminal.send("abcdefghij");
    chip.idle_for(11 * uart().frame_time());
    EXPECT_EQ(ring_text(0, 10), "abcdefghij");
    EXPECT_EQ(uart().rx_fifo_level(), 0u);
    EXPECT_EQ(rd(hw::dma::trans_count(kChannel)), 2u) << "three per run: the fourth run has taken one";
}

TEST_F(UartTest, TerminalSplitsLinesAtLineFeedAndDropsTheCarriageReturn) {
    start(71, 60);
    for (char ch : std::string("ok\r\nsecond\r\nrest")) {
        while (fr() & FR_TXFF) {
        }
        wr(hw::uart1::UARTDR, static_cast<uint8_t>(ch));
    }
    chip.idle_for(3 * kPsPerMs);
    ASSERT_EQ(terminal.lines().size(), 2u);
    EXPECT_EQ(terminal.lines()[0], "ok");
    EXPECT_EQ(terminal.lines()[1], "second");
    EXPECT_EQ(terminal.unfinished_line(), "rest");
}

struct EscapeCase {
    const char* text;
    bool ok;
    std::string bytes;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << (c.ok ? "good" : "bad") << "_" << std::strlen(c.text); }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, CEscapesBecomeBytes) {
    std::string bytes, error;
    EXPECT_EQ(sim::parse_c_escapes(GetParam().text, bytes, error), GetParam().ok) << error;
    if (GetParam().ok) {
        EXPECT_EQ(bytes, GetParam().bytes);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EscapeTest,
                         ::testing::Values(EscapeCase{"A1000\\r", true, "A1000\r"},
                                           EscapeCase{"\\e5A\\r\\n", true, "\x1b" "5A\r\n"},
                                           EscapeCase{"\\x00\\xFf\\\\", true, std::string("\0\xff\\", 3)},
                                           EscapeCase{"\\q", false, ""}, EscapeCase{"\\x4", false, ""},
                                           EscapeCase{"end\\", false, ""}));

TEST(SerialText, PrintableStaysOthersAndBackslashAreEscaped) {
    EXPECT_EQ(sim::printable_text("10.0000000000 MHz"), "10.0000000000 MHz");
    EXPECT_EQ(sim::printable_text(std::string("a\x1b\xe5\\", 4)), "a\\x1b\\xe5\\x5c");
}

}  // namespace
}  // namespace simtest
