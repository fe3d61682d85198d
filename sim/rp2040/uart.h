// UART1, an ARM PL011: the divisor registers, line control, the 32-byte
// transmit and receive FIFOs and their flags, and the timing of the line.
//
// Each character takes its frame time on the line (start bit, 5 to 8 data
// bits, parity, 1 or 2 stop bits) at the programmed rate:
// clk_peri / (16 * (IBRD + FBRD / 64)). A transmitted byte leaves the FIFO
// for the shift register when its frame starts and reaches the line's peer
// when the frame ends; it is sent only while UARTEN and TXE are set, the
// divisor is valid and GPIO 4 carries the UART1 TX function. Bytes from the
// peer arrive back to back, one frame time each, at the UART's current rate
// (the peer is taken to run at the rate the firmware chose); they are taken
// in while UARTEN and RXE are set and GPIO 5 carries UART1 RX, and are lost
// with an overrun when the receive FIFO is full.
//
// With RXDMAE set in UARTDMACR the receive DREQ (DREQ_UART1_RX, 23) pulses
// once for every byte that enters the receive FIFO (and once per byte held
// when RXDMAE is set), so a paced DMA channel takes each byte as it comes.
//
// The PL011 must not have its line control or divisor changed while it is
// enabled: a write to LCR_H, IBRD or FBRD with UARTEN set stops the run.
//
// Not modelled (a write that enables them stops the run): UART interrupts,
// transmit DMA requests, DMA on error, loopback, IrDA. A frame in flight
// keeps the rate it started with when the divisor or clk_peri changes.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/dreq.h"

namespace sim {

class Uart : public Block, public DreqSource {
public:
    static constexpr unsigned kTxPin = 4;
    static constexpr unsigned kRxPin = 5;

    explicit Uart(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;
    void reset() override;
    void clocks_changed() override;

    // The receive DREQ goes to the DMA.
    void connect_dma(DreqSink* dma) { dma_ = dma; }
    unsigned dreq_level(unsigned n) override;

    // --- The line ------------------------------------------------------------
    // Called with each byte at the end of its frame on the TX line.
    void set_tx_sink(std::function<void(uint8_t byte, Picos at)> sink) { tx_sink_ = std::move(sink); }
    // The peer sends bytes; they follow whatever it is still sending.
    void send_to_rx(const std::string& bytes);
    std::size_t rx_line_pending() const { return line_in_.size(); }

    // --- Views -----------------------------------------------------------------
    // The rate the divisor in effect gives at the current clk_peri; 0 when no
    // valid divisor is latched or clk_peri is off.
    double baud() const;
    uint32_t ibrd_in_effect() const { return ibrd_eff_; }
    uint32_t fbrd_in_effect() const { return fbrd_eff_; }
    uint32_t lcr_h() const { return lcr_h_; }
    uint32_t cr() const { return cr_; }
    // Duration of one character frame at the rate in effect (0 when none).
    Picos frame_time() const;
    std::size_t tx_fifo_level() const { return tx_fifo_.size(); }
    std::size_t rx_fifo_level() const { return rx_fifo_.size(); }
    uint64_t bytes_sent() const { return bytes_sent_; }
    uint64_t rx_overruns() const { return rx_overruns_; }
    uint64_t tx_writes_lost() const { return tx_lost_; }  // DR written while the TX FIFO was full
    uint64_t rx_bytes_lost() const { return rx_dropped_; }  // arrived while reception was off

private:
    unsigned fifo_depth() const;
    bool tx_running() const;
    bool rx_running() const;
    bool pin_is_uart(unsigned gpio) const;
    uint32_t flags() const;
    void start_next_tx();
    void on_tx_done(Picos when);
    void on_rx_arrival(Picos when);
    void schedule_rx();
    void check_unmodelled_modes();
    void check_disabled(const char* reg) const;  // line control and divisor: only while disabled
    bool rx_dreq_on() const;
    void pulse_rx_dreq(Picos when);

    uint32_t ibrd_ = 0, fbrd_ = 0;          // as written
    uint32_t ibrd_eff_ = 0, fbrd_eff_ = 0;  // latched by the LCR_H write
    uint32_t lcr_h_ = 0;
    uint32_t cr_ = 0;
    uint32_t ilpr_ = 0;
    uint32_t ifls_ = 0;
    uint32_t imsc_ = 0;
    uint32_t dmacr_ = 0;
    uint32_t rsr_ = 0;

    std::deque<uint8_t> tx_fifo_;
    bool tx_shifting_ = false;
    uint8_t tx_shift_ = 0;
    std::deque<uint16_t> rx_fifo_;  // data with its error bits 11:8
    bool overrun_pending_ = false;  // the next byte taken in carries OE

    std::deque<uint8_t> line_in_;   // what the peer still has to send
    Picos line_free_at_ = 0;        // the peer's current frame ends here

    uint64_t bytes_sent_ = 0;
    uint64_t rx_overruns_ = 0;
    uint64_t tx_lost_ = 0;
    uint64_t rx_dropped_ = 0;

    DreqSink* dma_ = nullptr;
    std::function<void(uint8_t, Picos)> tx_sink_;
    Event tx_done_;
    Event rx_arrival_;
};

}  // namespace sim
