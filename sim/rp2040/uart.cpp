#include "sim/rp2040/uart.h"

#include <algorithm>

#include "hw/regs/io.h"
#include "hw/regs/resets.h"
#include "hw/regs/uart.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/model_time.h"
#include "sim/rp2040/pins.h"

namespace sim {

namespace {

constexpr uint32_t off(uint32_t addr) { return addr - hw::UART1_BASE; }

constexpr uint32_t kCrStored = 0xff87;  // CTSEn..DTR, RXE, TXE, LBE, SIRLP, SIREN, UARTEN
constexpr uint32_t kCrSiren = 1u << 1;

// The peer's pace while the UART has no rate of its own: 115200 baud, 8N1.
constexpr Picos kDefaultFrame = 10 * kPsPerS / 115200;

constexpr uint8_t kPeriphId[8] = {0x11, 0x10, 0x34, 0x00, 0x0d, 0xf0, 0x05, 0xb1};

// IFLS trigger levels in eighths of the FIFO: 1/8, 1/4, 1/2, 3/4, 7/8.
constexpr unsigned kTriggerEighths[8] = {1, 2, 4, 6, 7, 7, 7, 7};

}  // namespace

Uart::Uart(Chip& chip)
    : Block(chip, "UART1", hw::UART1_BASE, hw::resets::UART1),
      tx_done_(chip.events(), [this](Picos when) { on_tx_done(when); }),
      rx_arrival_(chip.events(), [this](Picos when) { on_rx_arrival(when); }) {
    reset();
    // UART1 TX idles high wherever its function is selected; the bytes
    // themselves are handed to the peer whole, not bit by bit on the pin.
    for (unsigned gpio : {4u, 8u, 20u, 24u}) {
        chip.pins().set_function_output(hw::io_bank0::FUNC_UART, gpio, true, true);
    }
}

void Uart::reset() {
    tx_done_.cancel();
    rx_arrival_.cancel();
    ibrd_ = fbrd_ = ibrd_eff_ = fbrd_eff_ = 0;
    lcr_h_ = 0;
    cr_ = hw::uart::CR_RESET_VALUE;
    ilpr_ = 0;
    ifls_ = hw::uart::IFLS_RESET_VALUE;
    imsc_ = 0;
    dmacr_ = 0;
    rsr_ = 0;
    tx_fifo_.clear();
    tx_shifting_ = false;
    rx_fifo_.clear();
    overrun_pending_ = false;
    // The peer keeps sending into a UART in reset: those bytes are dropped.
    schedule_rx();
}

unsigned Uart::fifo_depth() const { return (lcr_h_ & hw::uart::LCR_H_FEN) ? hw::uart::FIFO_DEPTH : 1; }

bool Uart::pin_is_uart(unsigned gpio) const {
    const Pins& pins = chip_.pins();
    return (pins.ctrl(gpio) & hw::io_bank0::CTRL_FUNCSEL_MASK) == hw::io_bank0::FUNC_UART;
}

bool Uart::tx_running() const {
    return (chip_.ready_mask() & reset_bit()) && (cr_ & hw::uart::CR_UARTEN) && (cr_ & hw::uart::CR_TXE) &&
           frame_time() != 0;
}

bool Uart::rx_running() const {
    return (chip_.ready_mask() & reset_bit()) && (cr_ & hw::uart::CR_UARTEN) && (cr_ & hw::uart::CR_RXE) &&
           pin_is_uart(kRxPin) && (chip_.pins().pad(kRxPin) & hw::pads_bank0::IE);
}

double Uart::baud() const {
    const uint64_t div64 = uint64_t{ibrd_eff_} * 64 + fbrd_eff_;
    const uint64_t peri = chip_.clocks().peri_hz();
    if (ibrd_eff_ == 0 || peri == 0) {
        return 0.0;
    }
    return 4.0 * static_cast<double>(peri) / static_cast<double>(div64);
}

Picos Uart::frame_time() const {
    const uint64_t peri = chip_.clocks().peri_hz();
    if (ibrd_eff_ == 0 || peri == 0) {
        return 0;
    }
    const unsigned data_bits = 5 + ((lcr_h_ & hw::uart::LCR_H_WLEN_MASK) >> hw::uart::LCR_H_WLEN_LSB);
    const unsigned bits = 1 + data_bits + ((lcr_h_ & hw::uart::LCR_H_PEN) ? 1 : 0) +
                          ((lcr_h_ & hw::uart::LCR_H_STP2) ? 2 : 1);
    // 16 clocks of the baud generator per bit, the divisor in 1/64.
    const uint64_t div64 = uint64_t{ibrd_eff_} * 64 + fbrd_eff_;
    return periods_to_ps_ceil(uint64_t{bits} * div64, 4 * peri);
}

uint32_t Uart::flags() const {
    // The main loop's poll for a received byte, with nothing queued either way.
    if (!tx_shifting_ && tx_fifo_.empty() && rx_fifo_.empty()) {
        return hw::uart::FR_RXFE | hw::uart::FR_TXFE;
    }
    uint32_t fr = 0;
    if (tx_shifting_ || !tx_fifo_.empty()) fr |= hw::uart::FR_BUSY;
    if (rx_fifo_.empty()) fr |= hw::uart::FR_RXFE;
    if (tx_fifo_.size() >= fifo_depth()) fr |= hw::uart::FR_TXFF;
    if (rx_fifo_.size() >= fifo_depth()) fr |= hw::uart::FR_RXFF;
    if (tx_fifo_.empty()) fr |= hw::uart::FR_TXFE;
    return fr;
}

void Uart::check_unmodelled_modes() {
    if (imsc_ != 0) {
        throw UnmodelledAccess(chip_.access_address(), true, "UART interrupts");
    }
    if (dmacr_ & (hw::uart::DMACR_TXDMAE | hw::uart::DMACR_DMAONERR)) {
        throw UnmodelledAccess(chip_.access_address(), true, "UART transmit DMA requests, DMA on error");
    }
    if (cr_ & hw::uart::CR_LBE) {
        throw UnmodelledAccess(chip_.access_address(), true, "UART loopback");
    }
    if (cr_ & kCrSiren) {
        throw UnmodelledAccess(chip_.access_address(), true, "UART IrDA");
    }
    if (lcr_h_ & hw::uart::LCR_H_BRK) {
        throw UnmodelledAccess(chip_.access_address(), true, "UART break");
    }
}

uint32_t Uart::peek(uint32_t offset) {
    switch (offset) {
        case off(hw::uart1::UARTDR):
            return rx_fifo_.empty() ? 0 : rx_fifo_.front();
        case off(hw::uart1::UARTRSR):
            return rsr_;
        case off(hw::uart1::UARTFR):
            return flags();
        case hw::uart::UARTILPR_OFFSET:
            return ilpr_;
        case off(hw::uart1::UARTIBRD):
            return ibrd_;
        case off(hw::uart1::UARTFBRD):
            return fbrd_;
        case off(hw::uart1::UARTLCR_H):
            return lcr_h_;
        case off(hw::uart1::UARTCR):
            return cr_;
        case off(hw::uart1::UARTIFLS):
            return ifls_;
        case off(hw::uart1::UARTIMSC):
            return imsc_;
        case hw::uart::UARTRIS_OFFSET: {
            const std::size_t depth = fifo_depth();
            uint32_t ris = 0;
            if (rx_fifo_.size() * 8 >= depth * kTriggerEighths[(ifls_ >> 3) & 7]) ris |= hw::uart::RIS_RX;
            if (tx_fifo_.size() * 8 <= depth * kTriggerEighths[ifls_ & 7]) ris |= hw::uart::RIS_TX;
            return ris;
        }
        case hw::uart::UARTMIS_OFFSET:
            return 0;  // no interrupt is ever unmasked
        case off(hw::uart1::UARTDMACR):
            return dmacr_;
        default:
            if (offset >= hw::uart::UARTPERIPHID0_OFFSET && offset < hw::uart::UARTPERIPHID0_OFFSET + 32) {
                return kPeriphId[(offset - hw::uart::UARTPERIPHID0_OFFSET) / 4];
            }
            unmodelled();
    }
}

uint32_t Uart::read(uint32_t offset) {
    if (offset == off(hw::uart1::UARTDR)) {
        if (rx_fifo_.empty()) {
            return 0;
        }
        const uint16_t v = rx_fifo_.front();
        rx_fifo_.pop_front();
        rsr_ = (rsr_ & hw::uart::RSR_OE) | ((v >> 8) & 7u);  // FE, PE, BE of this byte
        return v;
    }
    return peek(offset);
}

void Uart::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::uart1::UARTDR):
            if (tx_fifo_.size() >= fifo_depth()) {
                ++tx_lost_;
                return;
            }
            tx_fifo_.push_back(static_cast<uint8_t>(value));
            start_next_tx();
            return;
        case off(hw::uart1::UARTRSR):
            rsr_ = 0;  // any write clears the errors
            return;
        case off(hw::uart1::UARTFR):
        case hw::uart::UARTRIS_OFFSET:
        case hw::uart::UARTMIS_OFFSET:
            return;  // read-only
        case hw::uart::UARTILPR_OFFSET:
            ilpr_ = value & 0xff;
            return;
        case off(hw::uart1::UARTIBRD):
            check_disabled("IBRD");
            ibrd_ = value & 0xffff;
            return;
        case off(hw::uart1::UARTFBRD):
            check_disabled("FBRD");
            fbrd_ = value & 0x3f;
            return;
        case off(hw::uart1::UARTLCR_H): {
            check_disabled("LCR_H");
            // The divisor and the line control form one register, updated by this write.
            const bool fifo_was_on = lcr_h_ & hw::uart::LCR_H_FEN;
            lcr_h_ = value & 0xff;
            ibrd_eff_ = ibrd_;
            fbrd_eff_ = ibrd_ == 0xffff ? 0 : fbrd_;
            if (fifo_was_on && !(lcr_h_ & hw::uart::LCR_H_FEN)) {
                // FIFOs off: what is held beyond the one holding register is flushed.
                while (tx_fifo_.size() > 1) tx_fifo_.pop_back();
                while (rx_fifo_.size() > 1) rx_fifo_.pop_back();
            }
            check_unmodelled_modes();
            start_next_tx();
            return;
        }
        case off(hw::uart1::UARTCR):
            cr_ = value & kCrStored;
            check_unmodelled_modes();
            start_next_tx();
            return;
        case off(hw::uart1::UARTIFLS):
            ifls_ = value & 0x3f;
            return;
        case off(hw::uart1::UARTIMSC):
            imsc_ = value & 0x7ff;
            check_unmodelled_modes();
            return;
        case hw::uart::UARTICR_OFFSET:
            return;  // nothing is ever raised
        case off(hw::uart1::UARTDMACR): {
            const bool was_on = rx_dreq_on();
            dmacr_ = value & 7u;
            check_unmodelled_modes();
            if (!was_on && rx_dreq_on()) {
                // The request stands for what the FIFO holds already.
                for (std::size_t i = 0; i < rx_fifo_.size(); ++i) pulse_rx_dreq(chip_.now());
            }
            return;
        }
        default:
            unmodelled();
    }
}

void Uart::check_disabled(const char* reg) const {
    if (cr_ & hw::uart::CR_UARTEN) {
        throw SimError(std::string("UART1: ") + reg + " written at " + hex32(chip_.access_address()) +
                       " while UARTEN is set (the PL011 takes a new line control or divisor only while disabled)");
    }
}

bool Uart::rx_dreq_on() const { return (dmacr_ & hw::uart::DMACR_RXDMAE) != 0 && dma_ != nullptr; }

unsigned Uart::dreq_level(unsigned n) {
    return n == treq::kUart1Rx && (dmacr_ & hw::uart::DMACR_RXDMAE) ? static_cast<unsigned>(rx_fifo_.size()) : 0;
}

void Uart::pulse_rx_dreq(Picos when) { dma_->dreq_pulse(treq::kUart1Rx, cycle_at_or_after(chip_, when)); }

void Uart::clocks_changed() { start_next_tx(); }

void Uart::start_next_tx() {
    if (tx_shifting_ || tx_fifo_.empty() || !tx_running()) {
        return;
    }
    tx_shift_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    tx_shifting_ = true;
    // The line is idle: frames that follow each other are chained in on_tx_done.
    tx_done_.schedule_at(chip_.now() + frame_time());
}

void Uart::on_tx_done(Picos when) {
    tx_shifting_ = false;
    ++bytes_sent_;
    if (pin_is_uart(kTxPin) && tx_sink_) {
        tx_sink_(tx_shift_, when);
    }
    if (!tx_fifo_.empty() && tx_running()) {
        tx_shift_ = tx_fifo_.front();
        tx_fifo_.pop_front();
        tx_shifting_ = true;
        tx_done_.schedule_at(when + frame_time());
    }
}

void Uart::send_to_rx(const std::string& bytes) {
    for (char c : bytes) {
        line_in_.push_back(static_cast<uint8_t>(c));
    }
    schedule_rx();
}

void Uart::schedule_rx() {
    if (line_in_.empty() || rx_arrival_.pending()) {
        return;
    }
    const Picos frame = frame_time() != 0 ? frame_time() : kDefaultFrame;
    rx_arrival_.schedule_at(std::max(chip_.now(), line_free_at_) + frame);
}

void Uart::on_rx_arrival(Picos when) {
    const uint8_t byte = line_in_.front();
    line_in_.pop_front();
    line_free_at_ = when;
    if (!rx_running()) {
        ++rx_dropped_;
    } else if (rx_fifo_.size() >= fifo_depth()) {
        ++rx_overruns_;
        rsr_ |= hw::uart::RSR_OE;
        overrun_pending_ = true;
    } else {
        rx_fifo_.push_back(static_cast<uint16_t>(byte | (overrun_pending_ ? hw::uart::DR_OE : 0)));
        overrun_pending_ = false;
        if (rx_dreq_on()) pulse_rx_dreq(when);
    }
    schedule_rx();
}

}  // namespace sim
