// SPI1, an ARM PrimeCell PL022 (data sheet 4.4).
#pragma once
#include "hw/regs/base.h"

namespace hw::spi1 {
constexpr uint32_t SSPCR0 = SPI1_BASE + 0x000;
constexpr uint32_t SSPCR1 = SPI1_BASE + 0x004;
constexpr uint32_t SSPDR = SPI1_BASE + 0x008;
constexpr uint32_t SSPSR = SPI1_BASE + 0x00c;
constexpr uint32_t SSPCPSR = SPI1_BASE + 0x010;
constexpr uint32_t SSPIMSC = SPI1_BASE + 0x014;
constexpr uint32_t SSPDMACR = SPI1_BASE + 0x024;
}  // namespace hw::spi1

namespace hw::spi {
// SSPCR0: DSS 3:0 (data size - 1), FRF 5:4, SPO 6, SPH 7, SCR 15:8.
constexpr uint32_t CR0_DSS_8BIT = 7;
constexpr uint32_t CR0_SPO = 1u << 6;
constexpr uint32_t CR0_SPH = 1u << 7;
constexpr uint32_t CR0_SCR_LSB = 8;
// SSPCR1.
constexpr uint32_t CR1_LBM = 1u << 0;
constexpr uint32_t CR1_SSE = 1u << 1;
constexpr uint32_t CR1_MS = 1u << 2;
// SSPSR.
constexpr uint32_t SR_TFE = 1u << 0;
constexpr uint32_t SR_TNF = 1u << 1;
constexpr uint32_t SR_RNE = 1u << 2;
constexpr uint32_t SR_RFF = 1u << 3;
constexpr uint32_t SR_BSY = 1u << 4;
}  // namespace hw::spi
