// PIO0 (data sheet 3.7).
#pragma once
#include "hw/regs/base.h"

namespace hw::pio0 {
constexpr uint32_t CTRL = PIO0_BASE + 0x000;
constexpr uint32_t FSTAT = PIO0_BASE + 0x004;
constexpr uint32_t FDEBUG = PIO0_BASE + 0x008;
constexpr uint32_t FLEVEL = PIO0_BASE + 0x00c;
constexpr uint32_t TXF0 = PIO0_BASE + 0x010;
constexpr uint32_t RXF0 = PIO0_BASE + 0x020;
constexpr uint32_t IRQ = PIO0_BASE + 0x030;
constexpr uint32_t IRQ_FORCE = PIO0_BASE + 0x034;
constexpr uint32_t INPUT_SYNC_BYPASS = PIO0_BASE + 0x038;
constexpr uint32_t instr_mem(unsigned i) { return PIO0_BASE + 0x048 + 4 * i; }
constexpr unsigned INSTR_MEM_SIZE = 32;
constexpr uint32_t SM0_CLKDIV = PIO0_BASE + 0x0c8;
constexpr uint32_t SM0_EXECCTRL = PIO0_BASE + 0x0cc;
constexpr uint32_t SM0_SHIFTCTRL = PIO0_BASE + 0x0d0;
constexpr uint32_t SM0_ADDR = PIO0_BASE + 0x0d4;
constexpr uint32_t SM0_INSTR = PIO0_BASE + 0x0d8;
constexpr uint32_t SM0_PINCTRL = PIO0_BASE + 0x0dc;
constexpr uint32_t INTR = PIO0_BASE + 0x128;
// CTRL: SM_ENABLE bits 3:0, SM_RESTART 7:4, CLKDIV_RESTART 11:8.
constexpr uint32_t CTRL_SM0_ENABLE = 1u << 0;
constexpr uint32_t CTRL_SM0_RESTART = 1u << 4;
constexpr uint32_t CTRL_SM0_CLKDIV_RESTART = 1u << 8;
// FSTAT: RXFULL 3:0, RXEMPTY 11:8, TXFULL 19:16, TXEMPTY 27:24.
constexpr uint32_t FSTAT_RXFULL_SM0 = 1u << 0;
constexpr uint32_t FSTAT_RXEMPTY_SM0 = 1u << 8;
constexpr uint32_t FSTAT_TXFULL_SM0 = 1u << 16;
constexpr uint32_t FSTAT_TXEMPTY_SM0 = 1u << 24;
// EXECCTRL fields.
constexpr uint32_t EXECCTRL_WRAP_BOTTOM_LSB = 7;
constexpr uint32_t EXECCTRL_WRAP_TOP_LSB = 12;
constexpr uint32_t EXECCTRL_JMP_PIN_LSB = 24;
constexpr uint32_t EXECCTRL_RESET_VALUE = 0x0001f000;
constexpr uint32_t SHIFTCTRL_RESET_VALUE = 0x000c0000;
constexpr uint32_t CLKDIV_RESET_VALUE = 0x00010000;
}  // namespace hw::pio0
