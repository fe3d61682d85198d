// IO_BANK0 (data sheet 2.19.6.1) and PADS_BANK0 (2.19.6.3).
#pragma once
#include "hw/regs/base.h"

namespace hw::io_bank0 {
constexpr unsigned GPIO_COUNT = 30;
constexpr uint32_t gpio_status(unsigned n) { return IO_BANK0_BASE + 8 * n; }
constexpr uint32_t gpio_ctrl(unsigned n) { return IO_BANK0_BASE + 8 * n + 4; }
constexpr uint32_t CTRL_FUNCSEL_MASK = 0x1f;
constexpr uint32_t CTRL_OUTOVER_LSB = 8;
constexpr uint32_t CTRL_OEOVER_LSB = 12;
constexpr uint32_t CTRL_INOVER_LSB = 16;
constexpr uint32_t CTRL_INOVER_MASK = 3u << CTRL_INOVER_LSB;
constexpr uint32_t CTRL_INOVER_INVERT = 1u << CTRL_INOVER_LSB;  // INOVER = 1: invert the peripheral input
constexpr uint32_t CTRL_RESET_VALUE = 0x1f;
// FUNCSEL values.
constexpr uint32_t FUNC_SPI = 1;
constexpr uint32_t FUNC_UART = 2;
constexpr uint32_t FUNC_I2C = 3;
constexpr uint32_t FUNC_PWM = 4;
constexpr uint32_t FUNC_SIO = 5;
constexpr uint32_t FUNC_PIO0 = 6;
constexpr uint32_t FUNC_PIO1 = 7;
constexpr uint32_t FUNC_NULL = 0x1f;
}  // namespace hw::io_bank0

namespace hw::pads_bank0 {
constexpr uint32_t VOLTAGE_SELECT = PADS_BANK0_BASE + 0x00;
constexpr uint32_t gpio(unsigned n) { return PADS_BANK0_BASE + 4 + 4 * n; }
constexpr uint32_t SLEWFAST = 1u << 0;
constexpr uint32_t SCHMITT = 1u << 1;
constexpr uint32_t PDE = 1u << 2;
constexpr uint32_t PUE = 1u << 3;
constexpr uint32_t DRIVE_LSB = 4;                       // 2 bits: 0 2 mA, 1 4 mA, 2 8 mA, 3 12 mA
constexpr uint32_t DRIVE_8MA = 2;
constexpr uint32_t IE = 1u << 6;
constexpr uint32_t OD = 1u << 7;
constexpr uint32_t RESET_VALUE = 0x56;   // IE, 4 mA, pull-down, Schmitt trigger
}  // namespace hw::pads_bank0
