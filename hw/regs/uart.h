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
// UARTDMACR.
constexpr uint32_t DMACR_RXDMAE = 1u << 0;
constexpr uint32_t DMACR_TXDMAE = 1u << 1;
constexpr uint32_t DMACR_DMAONERR = 1u << 2;
}  // namespace hw::uart

// Further PL011 registers and fields (for the virtual chip's UART model).
namespace hw::uart {
constexpr uint32_t UARTILPR_OFFSET = 0x020;
constexpr uint32_t UARTRIS_OFFSET = 0x03c;
constexpr uint32_t UARTMIS_OFFSET = 0x040;
constexpr uint32_t UARTICR_OFFSET = 0x044;
constexpr uint32_t UARTPERIPHID0_OFFSET = 0xfe0;  // PERIPHID0..3, then PCELLID0..3
constexpr uint32_t DR_FE = 1u << 8;  // framing, parity, break, overrun error of a received byte
constexpr uint32_t DR_PE = 1u << 9;
constexpr uint32_t DR_BE = 1u << 10;
constexpr uint32_t DR_OE = 1u << 11;
constexpr uint32_t RSR_OE = 1u << 3;
constexpr uint32_t LCR_H_EPS = 1u << 2;
constexpr uint32_t LCR_H_WLEN_MASK = 3u << LCR_H_WLEN_LSB;  // 5 + WLEN data bits
constexpr uint32_t LCR_H_SPS = 1u << 7;
constexpr uint32_t CR_LBE = 1u << 7;
constexpr uint32_t CR_RESET_VALUE = CR_TXE | CR_RXE;
constexpr uint32_t IFLS_RESET_VALUE = 0x12;
constexpr uint32_t RIS_RX = 1u << 4;
constexpr uint32_t RIS_TX = 1u << 5;
constexpr unsigned FIFO_DEPTH = 32;
}  // namespace hw::uart
