// UART1, an ARM PrimeCell PL011 (data sheet 4.2).
#pragma once
#include "hw/regs/base.h"

namespace hw::uart1 {
constexpr uint32_t UARTDR = UART1_BASE + 0x000;
constexpr uint32_t UARTRSR = UART1_BASE + 0x004;
constexpr uint32_t UARTFR = UART1_BASE + 0x018;
constexpr uint32_t UARTIBRD = UART1_BASE + 0x024;
constexpr uint32_t UARTFBRD = UART1_BASE + 0x028;
constexpr uint32_t UARTLCR_H = UART1_BASE + 0x02c;
constexpr uint32_t UARTCR = UART1_BASE + 0x030;
constexpr uint32_t UARTIFLS = UART1_BASE + 0x034;
constexpr uint32_t UARTIMSC = UART1_BASE + 0x038;
constexpr uint32_t UARTDMACR = UART1_BASE + 0x048;
}  // namespace hw::uart1

namespace hw::uart {
// UARTFR.
constexpr uint32_t FR_BUSY = 1u << 3;
constexpr uint32_t FR_RXFE = 1u << 4;
constexpr uint32_t FR_TXFF = 1u << 5;
constexpr uint32_t FR_RXFF = 1u << 6;
constexpr uint32_t FR_TXFE = 1u << 7;
// UARTLCR_H.
constexpr uint32_t LCR_H_BRK = 1u << 0;
constexpr uint32_t LCR_H_PEN = 1u << 1;
constexpr uint32_t LCR_H_STP2 = 1u << 3;
constexpr uint32_t LCR_H_FEN = 1u << 4;
constexpr uint32_t LCR_H_WLEN_LSB = 5;
constexpr uint32_t LCR_H_WLEN_8 = 3u << LCR_H_WLEN_LSB;
// UARTCR.
constexpr uint32_t CR_UARTEN = 1u << 0;
constexpr uint32_t CR_TXE = 1u << 8;
constexpr uint32_t CR_RXE = 1u << 9;
}  // namespace hw::uart
