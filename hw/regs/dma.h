// DMA (data sheet 2.5) and BUSCTRL (2.1.5).
#pragma once
#include "hw/regs/base.h"

namespace hw::dma {
constexpr unsigned CHANNEL_COUNT = 12;
constexpr uint32_t ch_base(unsigned c) { return DMA_BASE + 0x40 * c; }
constexpr uint32_t read_addr(unsigned c) { return ch_base(c) + 0x00; }
constexpr uint32_t write_addr(unsigned c) { return ch_base(c) + 0x04; }
constexpr uint32_t trans_count(unsigned c) { return ch_base(c) + 0x08; }
constexpr uint32_t ctrl_trig(unsigned c) { return ch_base(c) + 0x0c; }
constexpr uint32_t al1_ctrl(unsigned c) { return ch_base(c) + 0x10; }
constexpr uint32_t INTR = DMA_BASE + 0x400;
constexpr uint32_t INTE0 = DMA_BASE + 0x404;
constexpr uint32_t MULTI_CHAN_TRIGGER = DMA_BASE + 0x430;
constexpr uint32_t CHAN_ABORT = DMA_BASE + 0x444;
// CTRL fields.
constexpr uint32_t CTRL_EN = 1u << 0;
constexpr uint32_t CTRL_HIGH_PRIORITY = 1u << 1;
constexpr uint32_t CTRL_DATA_SIZE_LSB = 2;         // 0 byte, 1 half-word, 2 word
constexpr uint32_t CTRL_DATA_SIZE_WORD = 2u << CTRL_DATA_SIZE_LSB;
constexpr uint32_t CTRL_INCR_READ = 1u << 4;
constexpr uint32_t CTRL_INCR_WRITE = 1u << 5;
constexpr uint32_t CTRL_RING_SIZE_LSB = 6;         // 4 bits: wrap at 1 << RING_SIZE bytes, 0 = none
constexpr uint32_t CTRL_RING_SEL = 1u << 10;       // the ring applies to the write address
constexpr uint32_t CTRL_CHAIN_TO_LSB = 11;         // 4 bits
constexpr uint32_t CTRL_TREQ_SEL_LSB = 15;         // 6 bits
constexpr uint32_t CTRL_IRQ_QUIET = 1u << 21;
constexpr uint32_t CTRL_BUSY = 1u << 24;
constexpr uint32_t TREQ_PIO0_RX0 = 4;
constexpr uint32_t TREQ_UART1_RX = 23;
constexpr uint32_t TREQ_PERMANENT = 0x3f;
}  // namespace hw::dma

namespace hw::busctrl {
constexpr uint32_t BUS_PRIORITY = BUSCTRL_BASE + 0x00;
constexpr uint32_t BUS_PRIORITY_ACK = BUSCTRL_BASE + 0x04;
constexpr uint32_t PRIORITY_PROC0 = 1u << 0;
constexpr uint32_t PRIORITY_PROC1 = 1u << 4;
constexpr uint32_t PRIORITY_DMA_R = 1u << 8;
constexpr uint32_t PRIORITY_DMA_W = 1u << 12;
}  // namespace hw::busctrl
