#include "sim/spi.h"

#include <algorithm>

#include "hw/regs/base.h"
#include "hw/regs/io.h"
#include "hw/regs/resets.h"
#include "sim/chip.h"
#include "sim/clocks.h"
#include "sim/model_time.h"
#include "sim/pins.h"

namespace sim {

namespace {

constexpr uint32_t kCr0 = 0x000;
constexpr uint32_t kCr1 = 0x004;
constexpr uint32_t kDr = 0x008;
constexpr uint32_t kSr = 0x00c;
constexpr uint32_t kCpsr = 0x010;
constexpr uint32_t kImsc = 0x014;
constexpr uint32_t kRis = 0x018;
constexpr uint32_t kMis = 0x01c;
constexpr uint32_t kIcr = 0x020;
constexpr uint32_t kDmacr = 0x024;
constexpr uint32_t kPeriphId0 = 0xfe0;
// SSPPeriphID0..3, SSPPCellID0..3.
constexpr uint32_t kIds[8] = {0x22, 0x10, 0x34, 0x00, 0x0d, 0xf0, 0x05, 0xb1};

constexpr uint32_t kSrBsy = 1u << 4;

// The GPIOs that can carry SPI1 RX (function 1).
constexpr unsigned kRxPins[] = {8, 12, 24, 28};

bool has_spi_function(const Pins& pins, unsigned gpio) {
    return (pins.ctrl(gpio) & hw::io_bank0::CTRL_FUNCSEL_MASK) == hw::io_bank0::FUNC_SPI;
}

}  // namespace

uint32_t Spi::raw_interrupts() const {
    uint32_t ris = 0;
    if (overrun_) ris |= 1u << 0;                           // RORRIS
    if (rx_.count > 0 && !busy_ && tx_.count == 0) ris |= 1u << 1;  // RTRIS: data waits, the line is idle
    if (rx_.count >= kFifoDepth / 2) ris |= 1u << 2;        // RXRIS
    if (tx_.count <= kFifoDepth / 2) ris |= 1u << 3;        // TXRIS
    return ris;
}

inline void Spi::update_irq() {
    if (imsc_ == 0) {
        chip_.set_irq_line(kIrq, false);
        return;
    }
    chip_.set_irq_line(kIrq, (raw_interrupts() & imsc_) != 0);
}

Spi::Spi(Chip& chip) : Block(chip, "SPI1", hw::SPI1_BASE, hw::resets::SPI1) {}

void Spi::attach(SpiPeer* peer, unsigned sck_gpio, unsigned mosi_gpio, unsigned miso_gpio) {
    peer_ = peer;
    sck_gpio_ = sck_gpio;
    mosi_gpio_ = mosi_gpio;
    miso_gpio_ = miso_gpio;
}

uint64_t Spi::sck_hz() const {
    const uint64_t div = uint64_t{cpsr_} * (1 + ((cr0_ >> 8) & 0xffu));
    return div == 0 ? 0 : chip_.clocks().peri_hz() / div;
}

void Spi::reset() {
    cr0_ = cr1_ = cpsr_ = imsc_ = dmacr_ = 0;
    overrun_ = false;
    tx_ = Fifo{};
    rx_ = Fifo{};
    busy_ = false;
    update_irq();
}

void Spi::clocks_changing() { sync(); }

inline const Spi::Timing& Spi::timing() {
    const uint64_t peri = chip_.clocks().peri_hz();
    if (timing_.cr0 != cr0_ || timing_.cpsr != cpsr_ || timing_.peri_hz != peri) {
        refresh_timing(peri);
    }
    return timing_;
}

void Spi::refresh_timing(uint64_t peri) {
    timing_.cr0 = cr0_;
    timing_.cpsr = cpsr_;
    timing_.peri_hz = peri;
    const uint64_t div = uint64_t{cpsr_} * (1 + ((cr0_ >> 8) & 0xffu));
    // Without a bit clock (CPSDVSR 0, clk_peri off) a frame never ends.
    timing_.frame_ps = (div == 0 || peri == 0) ? kNever : periods_to_ps_ceil(bits() * div, peri);
    timing_.sck_hz = div == 0 ? 0 : peri / div;
}

void Spi::check_format() const {
    if (cr1_ & 4u) {
        throw SimError("SPI1 in slave mode is not modelled");
    }
    if (((cr0_ >> 4) & 3u) != 0) {
        throw SimError("SPI1 frame formats other than Motorola SPI are not modelled");
    }
}

void Spi::start_frame(Picos at) {
    if (!enabled() || tx_.count == 0) return;
    check_format();
    frame_data_ = tx_.pop();
    busy_ = true;
    const Picos length = frame_ps();
    frame_end_ = length == kNever ? kNever : at + length;
}

uint16_t Spi::line_idle_value(unsigned gpio, unsigned nbits) const {
    const uint16_t ones = static_cast<uint16_t>((1u << nbits) - 1u);
    const Pins& pins = chip_.pins();
    return pins.level(gpio) ? ones : 0;  // the pad's pull (or what it last held)
}

void Spi::complete_frames(Picos t) {
    // Nothing the frames do to a device reaches the pins' functions or the
    // port's registers, so the wiring and the format hold for all of them:
    // the frames that have ended go to the device in one batch.
    const Timing& timing_now = timing();
    const Picos length = timing_now.frame_ps;
    const bool modelled = (cr1_ & 4u) == 0 && ((cr0_ >> 4) & 3u) == 0;
    // The running frame, and the queued ones that follow it back to back
    // and have ended too (an unmodelled format stops the run as the next
    // frame starts, so that one is taken alone).
    unsigned count = 1;
    if (length != kNever && enabled() && modelled) {
        const Picos more = (t - frame_end_) / length;
        count += static_cast<unsigned>(std::min<Picos>(more, tx_.count));
    }
    const unsigned n = bits();
    const uint16_t mask = static_cast<uint16_t>((1u << n) - 1u);
    SpiPeer::Frame* frames = batch_.data();
    frames[0].mosi = frame_data_ & mask;
    frames[0].end = frame_end_;
    {
        unsigned h = tx_.head;
        Picos end = frame_end_;
        for (unsigned k = 1; k < count; ++k) {
            frames[k].mosi = tx_.data[h] & mask;
            h = (h + 1) % kFifoDepth;
            end += length;
            frames[k].end = end;
        }
    }
    auto receive = [this](uint16_t in) {
        if (rx_.full()) {
            overrun_ = true;  // RORRIS: the frame is lost
        } else {
            rx_.push(in);
        }
    };
    if (cr1_ & 1u) {
        for (unsigned k = 0; k < count; ++k) receive(frames[k].mosi);  // loopback
    } else {
        const Pins& pins = chip_.pins();
        int rx_pin = -1;
        for (unsigned g : kRxPins) {
            if (has_spi_function(pins, g)) {
                rx_pin = static_cast<int>(g);
                break;
            }
        }
        const bool to_peer =
            peer_ != nullptr && has_spi_function(pins, sck_gpio_) && has_spi_function(pins, mosi_gpio_);
        if (to_peer) {
            // The format fields of the batch's frames stay as long as the format does.
            if (batch_cr0_ != (cr0_ & 0xcfu) || batch_sck_hz_ != timing_now.sck_hz) {
                batch_cr0_ = cr0_ & 0xcfu;
                batch_sck_hz_ = timing_now.sck_hz;
                for (SpiPeer::Frame& f : batch_) {
                    f.bits = n;
                    f.cpol = (cr0_ >> 6) & 1u;
                    f.cpha = (cr0_ >> 7) & 1u;
                    f.sck_hz = timing_now.sck_hz;
                }
            }
            peer_->spi_frames(frames, driven_.data(), count);
        }
        const bool from_peer = to_peer && rx_pin >= 0 && static_cast<unsigned>(rx_pin) == miso_gpio_;
        if (from_peer && rx_.count + count <= kFifoDepth) {
            // The usual case: room for every answer; the line is read only
            // for frames the device left alone.
            unsigned tail = (rx_.head + rx_.count) % kFifoDepth;
            for (unsigned k = 0; k < count; ++k) {
                rx_.data[tail] = driven_[k] ? static_cast<uint16_t>(*driven_[k] & mask)
                                            : line_idle_value(static_cast<unsigned>(rx_pin), n);
                tail = (tail + 1) % kFifoDepth;
            }
            rx_.count += count;
        } else {
            for (unsigned k = 0; k < count; ++k) {
                if (rx_pin < 0) {
                    receive(0);
                } else if (from_peer && driven_[k]) {
                    receive(*driven_[k] & mask);
                } else {
                    receive(line_idle_value(static_cast<unsigned>(rx_pin), n));
                }
            }
        }
    }
    frames_ += count;
    tx_.drop(count - 1);  // the frames that followed the running one
    busy_ = false;
    // The next frame follows without a gap.
    start_frame(frames[count - 1].end);
}

void Spi::sync_active() {
    const Picos t = acting_time(chip_);
    // While a frame runs, every change of the state has been followed by
    // update_irq(): before its end a look finds nothing to do.
    if (busy_ && t < frame_end_) return;
    sync_at(t);
}

void Spi::sync_at(Picos t) {
    if (busy_ && frame_end_ <= t) complete_frames(t);
    if (!busy_) start_frame(t);
    update_irq();
}



uint32_t Spi::peek(uint32_t offset) {
    sync();
    switch (offset) {
        case kCr0: return cr0_;
        case kCr1: return cr1_;
        case kDr: return rx_.count ? rx_.data[rx_.head] : 0;
        case kSr: {
            uint32_t sr = 0;
            if (tx_.count == 0) sr |= 1u << 0;            // TFE
            if (!tx_.full()) sr |= 1u << 1;               // TNF
            if (rx_.count > 0) sr |= 1u << 2;             // RNE
            if (rx_.full()) sr |= 1u << 3;                // RFF
            if (busy_ || tx_.count > 0) sr |= 1u << 4;    // BSY
            return sr;
        }
        case kCpsr: return cpsr_;
        case kImsc: return imsc_;
        case kRis: return raw_interrupts();
        case kMis: return raw_interrupts() & imsc_;
        case kIcr: return 0;
        case kDmacr: return dmacr_;
        default:
            if (offset >= kPeriphId0 && offset < kPeriphId0 + 32) {
                return kIds[(offset - kPeriphId0) / 4];
            }
            unmodelled();
    }
}

Picos Spi::stable_until(uint32_t offset, uint32_t mask) {
    if (offset != kSr) {
        return 0;
    }
    sync();
    if (busy_ && (mask & ~kSrBsy) == 0 && frame_end_ != kNever) {
        // BSY alone: set until the last frame queued has ended, the frames
        // following each other back to back.
        const Picos length = frame_ps();
        if (length != kNever) {
            return frame_end_ + tx_.count * length;
        }
    }
    if (busy_) {
        return frame_end_;  // a read at the frame's end sees it completed
    }
    return tx_.count == 0 || !enabled() ? kNever : 0;
}

uint32_t Spi::read(uint32_t offset) {
    if (offset == kDr && !active()) {
        // The usual case, answers collected from an idle port: nothing to
        // bring up to date, so no frame of the slow path is set up.
        const uint32_t v = rx_.count ? rx_.pop() : 0;
        update_irq();
        return v;
    }
    return read_looked(offset);
}

uint32_t Spi::read_looked(uint32_t offset) {
    if (offset == kDr) {
        sync();
        const uint32_t v = rx_.count ? rx_.pop() : 0;
        update_irq();
        return v;
    }
    return peek(offset);
}

void Spi::write(uint32_t offset, uint32_t value) {
    if (offset == kDr && busy_) {
        // The usual case, data queued behind a running frame: one look serves
        // before and after the write.
        const Picos t = acting_time(chip_);
        if (t < frame_end_) {
            if (!tx_.full()) tx_.push(static_cast<uint16_t>(value));  // a write to a full FIFO is lost
            update_irq();
            return;
        }
    }
    write_looked(offset, value);
}

void Spi::write_looked(uint32_t offset, uint32_t value) {
    sync();
    switch (offset) {
        case kCr0:
            cr0_ = value & 0xffffu;
            break;
        case kCr1:
            cr1_ = value & 0xfu;  // LBM, SSE, MS, SOD
            break;
        case kDr:
            if (!tx_.full()) tx_.push(static_cast<uint16_t>(value));  // a write to a full FIFO is lost
            break;
        case kCpsr:
            cpsr_ = value & 0xfeu;  // even, 2..254; bit 0 reads 0
            break;
        case kImsc:
            imsc_ = value & 0xfu;
            break;
        case kIcr:
            if (value & 1u) overrun_ = false;  // RTIC needs no state here
            break;
        case kDmacr:
            dmacr_ = value & 3u;
            break;
        case kSr:
        case kRis:
        case kMis:
            break;  // read-only
        default:
            unmodelled();
    }
    // An enabled port with data starts a frame now; the interrupt line
    // follows what the write changed.
    if (active()) sync_at(acting_time(chip_));
}

}  // namespace sim
