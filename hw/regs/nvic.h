// Cortex-M0+ NVIC and SCB in the private peripheral bus (ARMv6-M ARM B3.4).
#pragma once
#include "hw/regs/base.h"

namespace hw::nvic {
constexpr uint32_t ISER = PPB_BASE + 0xe100;
constexpr uint32_t ICER = PPB_BASE + 0xe180;
constexpr uint32_t ISPR = PPB_BASE + 0xe200;
constexpr uint32_t ICPR = PPB_BASE + 0xe280;
constexpr uint32_t IPR0 = PPB_BASE + 0xe400;     // IPR0..IPR7, one byte per IRQ
constexpr uint32_t ipr(unsigned irq) { return IPR0 + 4 * (irq / 4); }
constexpr unsigned ipr_shift(unsigned irq) { return 8 * (irq % 4); }
// IRQ numbers of the RP2040 (data sheet 2.3.2).
constexpr unsigned TIMER_IRQ_0 = 0;
constexpr unsigned PWM_IRQ_WRAP = 4;
constexpr unsigned IRQ_COUNT = 32;
// The two priority bits the M0+ implements sit in bits 7:6 of each byte.
constexpr uint32_t PRIORITY_LOWEST = 0xc0;
}  // namespace hw::nvic

namespace hw::scb {
constexpr uint32_t VTOR = PPB_BASE + 0xed08;
}  // namespace hw::scb
