// SIO (data sheet 2.3.1): single-cycle GPIO access. SIO has its own SET/CLR/XOR
// registers and no atomic address aliases.
#pragma once
#include "hw/regs/base.h"

namespace hw::sio {
constexpr uint32_t CPUID = SIO_BASE + 0x000;
constexpr uint32_t GPIO_IN = SIO_BASE + 0x004;
constexpr uint32_t GPIO_OUT = SIO_BASE + 0x010;
constexpr uint32_t GPIO_OUT_SET = SIO_BASE + 0x014;
constexpr uint32_t GPIO_OUT_CLR = SIO_BASE + 0x018;
constexpr uint32_t GPIO_OUT_XOR = SIO_BASE + 0x01c;
constexpr uint32_t GPIO_OE = SIO_BASE + 0x020;
constexpr uint32_t GPIO_OE_SET = SIO_BASE + 0x024;
constexpr uint32_t GPIO_OE_CLR = SIO_BASE + 0x028;
constexpr uint32_t GPIO_OE_XOR = SIO_BASE + 0x02c;
constexpr uint32_t GPIO_MASK = 0x3fffffff;    // GPIO 0..29
}  // namespace hw::sio
