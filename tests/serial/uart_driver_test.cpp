// The UART driver against the PL011 model: the divisor rule, the line format,
// sending that blocks on a full FIFO, receiving that never blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "hw/hw.h"
#include "serial/uart_port.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/uart.h"

namespace {

using sim::Picos;

class UartDriverTest : public ::testing::Test {
protected:
    void bring_up(bool turbo = false) {
        board.chip().make_current();
        board.chip().set_run_end(60 * sim::kPsPerS);
        reset_io();
        init_clock();
        if (turbo) set_turbo_mode();
        init_uart1();
    }
    std::string received() const {
        std::string s;
        for (const auto& b : terminal->received()) s += static_cast<char>(b.value);
        return s;
    }
    void idle_ms(double ms) { board.chip().idle_for(static_cast<Picos>(ms * 1e9)); }

    sim::Board board;
    sim::Uart& uart = board.chip().uart();
    sim::SerialTerminal* terminal = board.find_device<sim::SerialTerminal>();
};

struct DivisorCase {
    uint32_t baud;
    bool turbo;
    uint32_t ibrd, fbrd;
};
void PrintTo(const DivisorCase& c, std::ostream* os) { *os << c.baud << (c.turbo ? "_turbo" : ""); }

class DivisorTest : public UartDriverTest, public ::testing::WithParamInterface<DivisorCase> {};

// D = SystemCoreClock / (baud / 4), truncated; IBRD = D / 64, FBRD = D mod 64.
TEST_P(DivisorTest, DivisorRuleGivesTheRegistersAndARateCloseToTheNominal) {
    const DivisorCase& c = GetParam();
    bring_up(c.turbo);
    set_baudrate1(c.baud);
    EXPECT_EQ(board.chip().read(hw::uart1::UARTIBRD), c.ibrd);
    EXPECT_EQ(board.chip().read(hw::uart1::UARTFBRD), c.fbrd);
    EXPECT_EQ(uart.ibrd_in_effect(), c.ibrd) << "latched by the LCR_H write";
    EXPECT_EQ(uart.fbrd_in_effect(), c.fbrd);
    EXPECT_EQ(uart.lcr_h(), 0x70u);
    EXPECT_LT(std::abs(uart.baud() - c.baud) / c.baud, 1e-3) << "actual rate " << uart.baud();
}

INSTANTIATE_TEST_SUITE_P(Examples, DivisorTest,
                         ::testing::Values(DivisorCase{9600, false, 863, 18}, DivisorCase{115200, false, 71, 60},
                                           DivisorCase{256000, false, 32, 23}, DivisorCase{115200, true, 143, 56},
                                           DivisorCase{9600, true, 1726, 36}, DivisorCase{19200, false, 431, 41},
                                           DivisorCase{230400, false, 35, 62}));

TEST_F(UartDriverTest, InitBringsTheLineUpAt115200EightNOne) {
    bring_up();
    EXPECT_EQ(uart.ibrd_in_effect(), 71u);
    EXPECT_EQ(uart.fbrd_in_effect(), 60u);
    EXPECT_EQ(uart.lcr_h(), hw::uart::LCR_H_WLEN_8 | hw::uart::LCR_H_FEN);
    EXPECT_EQ(uart.cr() & (hw::uart::CR_UARTEN | hw::uart::CR_TXE | hw::uart::CR_RXE),
              hw::uart::CR_UARTEN | hw::uart::CR_TXE | hw::uart::CR_RXE);
    EXPECT_EQ(board.chip().pins().ctrl(4) & 0x1f, 2u);
    EXPECT_EQ(board.chip().pins().ctrl(5) & 0x1f, 2u);
    EXPECT_NEAR(uart.baud(), 115204.2, 0.1);
}

TEST_F(UartDriverTest, EmptyLineIsJustCrLf) {
    bring_up();
    sende_str1("");
    idle_ms(1);
    EXPECT_EQ(received(), "\r\n");
}

TEST_F(UartDriverTest, IntegerLineIsTheDigitsThenCrLf) {
    bring_up();
    sende_integer(-12);
    sende_integer(0);
    idle_ms(1);
    EXPECT_EQ(received(), "-12\r\n0\r\n");
}

// 102 bytes at 9600 baud: the call returns once the last byte fits behind the
// 32 in the FIFO and the one in the shift register, 69 frames after the start.
TEST_F(UartDriverTest, LongLineAtNinetySixHundredBlocksTheSender) {
    bring_up();
    set_baudrate1(9600);
    const std::string text(100, 'x');
    const Picos t0 = board.chip().now();
    sende_str1(text.c_str());
    const double frames = static_cast<double>(board.chip().now() - t0) * 1e-12 / (10.0 / uart.baud());
    EXPECT_NEAR(frames, 69.0, 0.5);
    idle_ms(40);
    EXPECT_EQ(received(), text + "\r\n");
}

TEST_F(UartDriverTest, NothingReceivedIsMinusOneAndConsumesNothing) {
    bring_up();
    EXPECT_EQ(getchar_rp(), -1);
    EXPECT_EQ(getchar_rp(), -1);
    terminal->send(std::string("\xff\x00", 2));
    idle_ms(0.2);
    EXPECT_EQ(getchar_rp(), 255) << "0xFF is a byte, not the empty mark";
    EXPECT_EQ(getchar_rp(), 0);
    EXPECT_EQ(getchar_rp(), -1);
}

TEST_F(UartDriverTest, BytesArriveAtTheLinesRateNotAllAtOnce) {
    bring_up();
    terminal->send("abc");
    const double frame_ms = 10.0 / uart.baud() * 1e3;
    idle_ms(1.5 * frame_ms);
    EXPECT_EQ(getchar_rp(), 'a');
    EXPECT_EQ(getchar_rp(), -1);
    idle_ms(2 * frame_ms);
    EXPECT_EQ(getchar_rp(), 'b');
    EXPECT_EQ(getchar_rp(), 'c');
}

TEST(BaudString, TextsOfTheRatesAreFiveCharacters) {
    const char* expected[] = {"9600 ", "19200", "38400", "57600", "115k2", "230k4", "256k0"};
    for (std::size_t i = 0; i < baud_tab.size(); ++i) {
        EXPECT_STREQ(baud_string[i], expected[i]);
    }
}

// The whole firmware: the stored rate is in force once the start-up is done.
struct StartCase {
    uint8_t index;
    bool turbo;
    uint32_t ibrd;
    double baud;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << "index" << int(c.index) << (c.turbo ? "_turbo" : ""); }

class StartRateTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRateTest, StoredRateIsInForceAfterTheStartUp) {
    sim::BoardOptions o;
    o.turbo_jumper = GetParam().turbo;
    sim::Board board(o);
    baudraten_index = GetParam().index;  // as the parameter set holds it
    board.run(sim::linked_firmware(), static_cast<Picos>(0.5 * 1e12));
    EXPECT_EQ(board.chip().uart().ibrd_in_effect(), GetParam().ibrd);
    EXPECT_NEAR(board.chip().uart().baud(), GetParam().baud, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Indices, StartRateTest,
                         ::testing::Values(StartCase{4, false, 71, 115204.2}, StartCase{0, false, 863, 9600.0},
                                           StartCase{0, true, 1726, 9600.0}, StartCase{6, true, 64, 256046.3}));

}  // namespace
