// PWM (data sheet 4.5): eight slices with a shared interrupt.
#pragma once
#include "hw/regs/base.h"

namespace hw::pwm {
constexpr unsigned SLICE_COUNT = 8;
constexpr uint32_t slice_base(unsigned s) { return PWM_BASE + 0x14 * s; }
constexpr uint32_t csr(unsigned s) { return slice_base(s) + 0x00; }
constexpr uint32_t div(unsigned s) { return slice_base(s) + 0x04; }
constexpr uint32_t ctr(unsigned s) { return slice_base(s) + 0x08; }
constexpr uint32_t cc(unsigned s) { return slice_base(s) + 0x0c; }
constexpr uint32_t top(unsigned s) { return slice_base(s) + 0x10; }
constexpr uint32_t EN = PWM_BASE + 0xa0;
constexpr uint32_t INTR = PWM_BASE + 0xa4;
constexpr uint32_t INTE = PWM_BASE + 0xa8;
constexpr uint32_t INTF = PWM_BASE + 0xac;
constexpr uint32_t INTS = PWM_BASE + 0xb0;
// CSR fields.
constexpr uint32_t CSR_EN = 1u << 0;
constexpr uint32_t CSR_PH_CORRECT = 1u << 1;
constexpr uint32_t CSR_A_INV = 1u << 2;
constexpr uint32_t CSR_B_INV = 1u << 3;
constexpr uint32_t CSR_DIVMODE_LSB = 4;
constexpr uint32_t CSR_DIVMODE_MASK = 3u << CSR_DIVMODE_LSB;
constexpr uint32_t DIVMODE_FREE = 0;
constexpr uint32_t DIVMODE_LEVEL = 1;
constexpr uint32_t DIVMODE_RISE = 2;
constexpr uint32_t DIVMODE_FALL = 3;
constexpr uint32_t CSR_PH_RET = 1u << 6;
constexpr uint32_t CSR_PH_ADV = 1u << 7;
// DIV: INT bits 11:4, FRAC bits 3:0.
constexpr uint32_t DIV_INT_LSB = 4;
constexpr uint32_t DIV_RESET_VALUE = 0x10;
constexpr uint32_t TOP_RESET_VALUE = 0xffff;
// CC: A bits 15:0, B bits 31:16.
constexpr uint32_t CC_B_LSB = 16;
constexpr uint32_t slice_bit(unsigned s) { return 1u << s; }
}  // namespace hw::pwm
