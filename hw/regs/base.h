// Base addresses of the RP2040 blocks used by the firmware and the atomic
// register aliases (RP2040 data sheet, 2.2 "Address map" and 2.1.2 "Atomic
// register access").
#pragma once
#include <cstdint>

namespace hw {

// Atomic aliases of every APB/AHB-Lite peripheral register (not SIO, not PPB).
constexpr uint32_t ALIAS_XOR = 0x1000;
constexpr uint32_t ALIAS_SET = 0x2000;
constexpr uint32_t ALIAS_CLR = 0x3000;

constexpr uint32_t XIP_BASE = 0x10000000;
constexpr uint32_t XIP_SSI_BASE = 0x18000000;
constexpr uint32_t SRAM_BASE = 0x20000000;
constexpr uint32_t SRAM_END = 0x20042000;

constexpr uint32_t CLOCKS_BASE = 0x40008000;
constexpr uint32_t RESETS_BASE = 0x4000c000;
constexpr uint32_t IO_BANK0_BASE = 0x40014000;
constexpr uint32_t PADS_BANK0_BASE = 0x4001c000;
constexpr uint32_t XOSC_BASE = 0x40024000;
constexpr uint32_t PLL_SYS_BASE = 0x40028000;
constexpr uint32_t BUSCTRL_BASE = 0x40030000;
constexpr uint32_t UART1_BASE = 0x40038000;
constexpr uint32_t SPI1_BASE = 0x40040000;
constexpr uint32_t ADC_BASE = 0x4004c000;
constexpr uint32_t PWM_BASE = 0x40050000;
constexpr uint32_t TIMER_BASE = 0x40054000;
constexpr uint32_t WATCHDOG_BASE = 0x40058000;
constexpr uint32_t VREG_AND_CHIP_RESET_BASE = 0x40064000;
constexpr uint32_t DMA_BASE = 0x50000000;
constexpr uint32_t PIO0_BASE = 0x50200000;
constexpr uint32_t SIO_BASE = 0xd0000000;
constexpr uint32_t PPB_BASE = 0xe0000000;

}  // namespace hw
