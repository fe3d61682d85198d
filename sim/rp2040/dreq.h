// The data-request handshake between paced peripherals and the DMA.
//
// A peripheral pulses a DREQ for every data item it makes available (a word
// pushed into a receive FIFO, a slot freed in a transmit FIFO); the DMA counts
// the pulses of the channels paced by that DREQ and performs one transfer per
// pulse. When a channel is (re)triggered the handshake starts again from what
// the peripheral holds at that moment (dreq_level).
#pragma once
#include <cstdint>

namespace sim {

// DREQ numbers (the DMA's TREQ_SEL) of the peripherals modelled here.
namespace treq {
constexpr unsigned kPio0Tx0 = 0;  // PIO0 TX FIFOs 0..3
constexpr unsigned kPio0Rx0 = 4;  // PIO0 RX FIFOs 0..3
constexpr unsigned kUart1Rx = 23;  // UART1 receive FIFO
constexpr unsigned kPermanent = 0x3f;  // unpaced
constexpr unsigned kCount = 0x40;
}  // namespace treq

class DreqSource {
public:
    virtual ~DreqSource() = default;
    // Items the peripheral can take or give now for DREQ `n`.
    virtual unsigned dreq_level(unsigned n) = 0;
};

class DreqSink {
public:
    static constexpr uint64_t kNoPulse = ~uint64_t{0};
    virtual ~DreqSink() = default;
    // DREQ `n` pulsed at clk_sys cycle `cycle`.
    virtual void dreq_pulse(unsigned n, uint64_t cycle) = 0;
    // The next pulse of DREQ `n` as the source foresees it, at `cycle`
    // (kNoPulse: none any more), so that the source need not come back for
    // it. A sink that takes it (true) counts it before it acts at cycle + 1
    // or later, as if it had come then, and the source leaves that pulse out
    // when it gets there; otherwise the source pulses as usual.
    virtual bool dreq_foreseen(unsigned /*n*/, uint64_t /*cycle*/) { return false; }
};

}  // namespace sim
