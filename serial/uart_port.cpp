#include "serial/uart_port.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

const std::array<uint32_t, 7> baud_tab = {9600, 19200, 38400, 57600, 115200, 230400, 256000};
const std::array<const char*, 7> baud_string = {"9600 ", "19200", "38400", "57600", "115k2", "230k4", "256k0"};

uint32_t baudrate_aus_index(uint8_t index) {
    return index < baud_tab.size() ? baud_tab[index] : baud_tab[BAUDRATEN_INDEX_STANDARD];
}

namespace {

constexpr unsigned TX_PIN = 4;
constexpr unsigned RX_PIN = 5;
constexpr uint32_t LCR_H_8N1_FIFO = hw::uart::LCR_H_WLEN_8 | hw::uart::LCR_H_FEN;  // 0x70

// PL011 divisor with 6 fraction bits, from clk_peri = clk_sys:
// 64 * clk / (16 * baud) = clk / (baud / 4), truncated.
void schreibe_teiler(uint32_t baud) {
    const uint32_t teiler = SystemCoreClock / (baud / 4);
    hw::write(hw::uart1::UARTIBRD, teiler >> 6);
    hw::write(hw::uart1::UARTFBRD, teiler & 0x3F);
}

}  // namespace

void init_uart1() {
    hw::unreset_and_wait(hw::resets::UART1);
    hw::write(hw::io_bank0::gpio_ctrl(TX_PIN), hw::io_bank0::FUNC_UART);
    hw::write(hw::io_bank0::gpio_ctrl(RX_PIN), hw::io_bank0::FUNC_UART);
    schreibe_teiler(115200);
    hw::write(hw::uart1::UARTLCR_H, LCR_H_8N1_FIFO);  // also latches the divisor
    hw::set_bits(hw::uart1::UARTCR, hw::uart::CR_UARTEN);  // TXE and RXE are on from reset
}

// The LCR_H write makes the new divisor take effect.
void set_baudrate1(uint32_t baud) {
    schreibe_teiler(baud);
    hw::write(hw::uart1::UARTLCR_H, LCR_H_8N1_FIFO);
}

void uart1_putc(uint8_t c) {
    while (hw::read(hw::uart1::UARTFR) & hw::uart::FR_TXFF) {
    }
    hw::write(hw::uart1::UARTDR, c);
}

// Error flags in DR bits 11:8 are dropped: a damaged byte counts like any other.
int getchar_rp() {
    if (hw::read(hw::uart1::UARTFR) & hw::uart::FR_RXFE) {
        return -1;
    }
    return static_cast<int>(hw::read(hw::uart1::UARTDR) & 0xFF);
}

void sende_str1(const char* text) {
    for (; *text != '\0'; ++text) {
        uart1_putc(static_cast<uint8_t>(*text));
    }
    uart1_putc(13);
    uart1_putc(10);
}

// Digit by digit by repeated subtraction of the weights, without division.
void long2a(int32_t wert, char* text, uint8_t form) {
    (void)form;
    static constexpr uint32_t tab[11] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                         10000,      1000,      100,      10,      1, 0};
    unsigned pos = 0;
    if (wert == 0) {
        text[pos++] = '0';
        text[pos] = '\0';
        return;
    }
    uint32_t rest = static_cast<uint32_t>(wert);
    if (wert < 0) {
        text[pos++] = '-';
        rest = 0u - rest;  // also right for -2147483648
    }
    unsigned i = 0;
    while (tab[i] > rest) {
        ++i;
    }
    for (; tab[i] != 0; ++i) {
        char ziffer = '0';
        while (rest >= tab[i]) {
            rest -= tab[i];
            ++ziffer;
        }
        text[pos++] = ziffer;
    }
    text[pos] = '\0';
}

void sende_integer(int32_t wert) {
    char text[LONG2A_LAENGE];
    long2a(wert, text, 0);
    sende_str1(text);
}
