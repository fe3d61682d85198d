// The PL011 model of UART1: rate from clk_peri and the divisors, the FIFOs
// and their flags, the pace of the line in both directions.
#include <cmath>
#include <cstring>
#include <string>

#include "sim/devices/serial_terminal.h"
#include "sim/printable_text.h"
#include "sim/uart.h"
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
    wr(hw::uart1::UARTLCR_H, 0x70 | hw::uart::LCR_H_PEN | hw::uart::LCR_H_STP2);  // 8E2: 12 bits
    EXPECT_NEAR(static_cast<double>(uart().frame_time()) / static_cast<double>(ten), 1.2, 1e-6);
    wr(hw::uart1::UARTLCR_H, 0x10);  // 5N1: 7 bits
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

TEST_F(UartTest, InterruptsAndDmaAreNotModelled) {
    EXPECT_THROW(wr(hw::uart1::UARTIMSC, 1u << 4), sim::UnmodelledAccess);
    EXPECT_THROW(wr(hw::uart1::UARTDMACR, 1), sim::UnmodelledAccess);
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
