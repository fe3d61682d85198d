// The receive path on the chip model: UART1, its receive DREQ and the DMA
// ring the driver reads; the interpreter on top of it. Bytes come while
// nobody reads (the main loop busy elsewhere), then are read as the main loop
// would: one per call.
#include <gtest/gtest.h>

#include <string>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "sim/board/board.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/uart.h"
#include "storage/param_store.h"

namespace {

using sim::Picos;

constexpr int CAN = 24;
constexpr std::size_t kRing = 256;

class ReceiveRing : public ::testing::Test {
protected:
    void SetUp() override {
        board.chip().make_current();
        board.chip().set_run_end(60 * sim::kPsPerS);
        reset_io();
        init_clock();
        init_uart1();
        set_baudrate1(256000);
    }
    // The terminal sends; nobody reads until the last byte is in.
    void arrive(const std::string& bytes) {
        terminal->send(bytes);
        board.chip().idle_for(static_cast<Picos>(bytes.size() + 1) * uart.frame_time());
    }
    // Everything getchar_rp has now, one call each, up to the empty mark.
    std::string take() {
        std::string s;
        for (int c = getchar_rp(); c >= 0; c = getchar_rp()) s += static_cast<char>(c);
        return s;
    }
    // Printable, no CAN among them: byte i of a pattern that does not repeat within the ring.
    static std::string pattern(std::size_t n, char first = 'A') {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + (i * 7 + i / 26) % 64);
        return s;
    }

    sim::Board board;
    sim::Uart& uart = board.chip().uart();
    sim::SerialTerminal* terminal = board.find_device<sim::SerialTerminal>();
};

// Far more than the 32-byte FIFO, while nobody reads: all of it is there.
TEST_F(ReceiveRing, ARingFullWaitsWholeUntilItIsRead) {
    const std::string bytes = pattern(kRing);
    arrive(bytes);
    EXPECT_EQ(uart.rx_overruns(), 0u);
    EXPECT_EQ(take(), bytes);
    EXPECT_EQ(getchar_rp(), -1);
}

// More than the ring holds: the excess, the oldest bytes not yet read, is
// lost in one piece; one CAN stands for it; the latest 256 follow in order,
// and so does whatever comes next.
TEST_F(ReceiveRing, ABurstLongerThanTheRingLosesTheOldestExcessOnly) {
    arrive("0123456789");
    EXPECT_EQ(take(), "0123456789");
    const std::string burst = pattern(400);
    arrive(burst);
    EXPECT_EQ(take(), std::string(1, CAN) + burst.substr(400 - kRing));
    arrive("end");
    EXPECT_EQ(take(), "end");
}

// Two bursts over the ring, a few bytes read in between: each loss is one
// CAN, and every byte the ring still held is delivered.
TEST_F(ReceiveRing, EachLossIsMarkedOnceBetweenWholeStretches) {
    const std::string first = pattern(300);
    arrive(first);
    EXPECT_EQ(getchar_rp(), CAN);
    std::string got;
    for (int i = 0; i < 5; ++i) got += static_cast<char>(getchar_rp());
    EXPECT_EQ(got, first.substr(300 - kRing, 5));
    const std::string second = pattern(270, 'a');
    arrive(second);
    EXPECT_EQ(take(), std::string(1, CAN) + second.substr(270 - kRing));
}

// The interpreter on the ring. A number cut by a loss is not finished with
// the digits after it (".2" lost "..." "000A" would read as .2000A): the CAN
// ends it, the rest waits for the next prefix, and every command wholly
// within the kept bytes is served.
TEST_F(ReceiveRing, TheInterpreterNeverJoinsBothSidesOfALossAndRecoversAtTheNextPrefix) {
    // As the main loop: one byte per pass, the saves' write cycles included.
    auto serve = [&] {
        for (int i = 0; i < 1000; ++i) {
            handle_ser_input();
            board.chip().idle_for(10 * sim::kPsPerUs);
        }
    };
    F1_messzeit = 1000;
    led_ein_zeit = 50;
    arrive(".2");
    serve();
    std::string burst = std::string(100, 'x') + "000A";
    burst += std::string(kRing - 4 - 4, ' ') + ".7L" + " ";
    arrive(burst);
    serve();
    EXPECT_EQ(F1_messzeit, 1000u) << "no command from both sides of the loss";
    EXPECT_EQ(led_ein_zeit, 7u) << "the command within the kept bytes";
    arrive(".A");
    serve();
    board.chip().idle_for(sim::kPsPerMs);
    ASSERT_FALSE(terminal->lines().empty());
    EXPECT_EQ(terminal->lines().back(), "A1000");
}

// A new rate waits for the transmitter: a line already handed over leaves
// whole at the old rate, one frame after the other, and the next one at the
// new rate; 8N1 with FIFOs and the enables stay.
TEST_F(ReceiveRing, ARateChangeLetsTheLastLineLeaveAtTheOldRate) {
    const Picos old_frame = uart.frame_time();
    sende_str1("0123456789");
    set_baudrate1(9600);
    EXPECT_EQ(uart.lcr_h(), 0x70u);
    EXPECT_EQ(uart.cr() & 0x301u, 0x301u) << "UARTEN, TXE, RXE";
    EXPECT_NEAR(uart.baud(), 9600.0, 1.0);
    sende_str1("x");
    board.chip().idle_for(5 * sim::kPsPerMs);
    const auto& got = terminal->received();
    ASSERT_EQ(got.size(), 15u);
    for (std::size_t i = 1; i < 12; ++i) {
        EXPECT_NEAR(static_cast<double>(got[i].at - got[i - 1].at), static_cast<double>(old_frame), 1e4) << i;
    }
    EXPECT_NEAR(static_cast<double>(got[14].at - got[13].at), static_cast<double>(uart.frame_time()), 1e4);
}

// Bytes that came before a rate change wait in the ring through it.
TEST_F(ReceiveRing, ARateChangeKeepsWhatWasReceived) {
    arrive("abc");
    set_baudrate1(9600);
    EXPECT_EQ(take(), "abc");
}

}  // namespace
