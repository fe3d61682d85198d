// RESETS (data sheet 2.14): reset control of the peripherals.
#pragma once
#include "hw/regs/base.h"

namespace hw::resets {

constexpr uint32_t RESET = RESETS_BASE + 0x0;
constexpr uint32_t WDSEL = RESETS_BASE + 0x4;
constexpr uint32_t RESET_DONE = RESETS_BASE + 0x8;

// Bit positions shared by RESET, WDSEL and RESET_DONE.
constexpr uint32_t ADC = 1u << 0;
constexpr uint32_t BUSCTRL = 1u << 1;
constexpr uint32_t DMA = 1u << 2;
constexpr uint32_t I2C0 = 1u << 3;
constexpr uint32_t I2C1 = 1u << 4;
constexpr uint32_t IO_BANK0 = 1u << 5;
constexpr uint32_t IO_QSPI = 1u << 6;
constexpr uint32_t JTAG = 1u << 7;
constexpr uint32_t PADS_BANK0 = 1u << 8;
constexpr uint32_t PADS_QSPI = 1u << 9;
constexpr uint32_t PIO0 = 1u << 10;
constexpr uint32_t PIO1 = 1u << 11;
constexpr uint32_t PLL_SYS = 1u << 12;
constexpr uint32_t PLL_USB = 1u << 13;
constexpr uint32_t PWM = 1u << 14;
constexpr uint32_t RTC = 1u << 15;
constexpr uint32_t SPI0 = 1u << 16;
constexpr uint32_t SPI1 = 1u << 17;
constexpr uint32_t SYSCFG = 1u << 18;
constexpr uint32_t SYSINFO = 1u << 19;
constexpr uint32_t TBMAN = 1u << 20;
constexpr uint32_t TIMER = 1u << 21;
constexpr uint32_t UART0 = 1u << 22;
constexpr uint32_t UART1 = 1u << 23;
constexpr uint32_t USBCTRL = 1u << 24;
constexpr uint32_t ALL = 0x01ffffff;

}  // namespace hw::resets
