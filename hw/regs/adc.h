// ADC (data sheet 4.9).
#pragma once
#include "hw/regs/base.h"

namespace hw::adc {
constexpr uint32_t CS = ADC_BASE + 0x00;
constexpr uint32_t RESULT = ADC_BASE + 0x04;
constexpr uint32_t FCS = ADC_BASE + 0x08;
constexpr uint32_t FIFO = ADC_BASE + 0x0c;
constexpr uint32_t DIV = ADC_BASE + 0x10;
constexpr uint32_t CS_EN = 1u << 0;
constexpr uint32_t CS_TS_EN = 1u << 1;
constexpr uint32_t CS_START_ONCE = 1u << 2;
constexpr uint32_t CS_START_MANY = 1u << 3;
constexpr uint32_t CS_READY = 1u << 8;
constexpr uint32_t CS_ERR = 1u << 9;
constexpr uint32_t CS_AINSEL_LSB = 12;    // 3 bits
constexpr uint32_t CS_RROBIN_LSB = 16;    // 5 bits
}  // namespace hw::adc
