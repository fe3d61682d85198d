#include "sim/rp2040/spi.h"

#include <algorithm>

#include "hw/regs/base.h"
#include "hw/regs/io.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/model_time.h"
#include "sim/rp2040/pins.h"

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

constexpr uint32_t kSrRne = 1u << 2;
constexpr uint32_t kSrRff = 1u << 3;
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
    if (!irq_quiet_) update_irq_line();
}

void Spi::update_irq_line() {
    const bool level = imsc_ != 0 && (raw_interrupts() & imsc_) != 0;
    if (level != irq_level_) {
        irq_level_ = level;
        chip_.set_irq_line(kIrq, level);
    }
    irq_quiet_ = imsc_ == 0 && !level;
}

Spi::Spi(Chip& chip) : Block(chip, "SPI1", hw::SPI1_BASE, hw::resets::SPI1) { batch_.ring = tx_.data.data(); }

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
    late_ = false;
    timing_valid_ = false;
    update_irq();
}

void Spi::clocks_changing() { sync(); }

void Spi::clocks_changed() { timing_valid_ = false; }

inline const Spi::Timing& Spi::timing() {
    if (!timing_valid_) refresh_timing(chip_.clocks().peri_hz());
    return timing_;
}

void Spi::refresh_timing(uint64_t peri) {
    timing_.cr0 = cr0_;
    timing_.cpsr = cpsr_;
    timing_.peri_hz = peri;
    timing_valid_ = true;
    const uint64_t div = uint64_t{cpsr_} * (1 + ((cr0_ >> 8) & 0xffu));
    // Without a bit clock (CPSDVSR 0, clk_peri off) a frame never ends.
    timing_.frame_ps = (div == 0 || peri == 0) ? kNever : periods_to_ps_ceil(bits() * div, peri);
    timing_.sck_hz = div == 0 ? 0 : peri / div;
    // A received frame enters the FIFO one PCLK (clk_sys) cycle short of a
    // frame after its end: the latest the PL022's clock-ratio rule allows.
    const uint64_t sys = chip_.clocks().sys_hz();
    const Picos pclk = sys == 0 ? 0 : periods_to_ps_ceil(1, sys);
    timing_.receive_ps = (timing_.frame_ps == kNever || timing_.frame_ps <= pclk) ? 0 : timing_.frame_ps - pclk;
}

void Spi::land_late_frame() {
    late_ = false;
    receive(late_data_);
    update_irq();
}

void Spi::unmodelled_format() const {
    if (cr1_ & 4u) {
        throw SimError("SPI1 in slave mode is not modelled");
    }
    throw SimError("SPI1 frame formats other than Motorola SPI are not modelled");
}

inline void Spi::start_frame(Picos at) {
    if (!enabled() || tx_.count == 0) return;
    if (!format_modelled()) unmodelled_format();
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

inline void Spi::receive(uint16_t in) {
    if (rx_.full()) {
        overrun_ = true;  // RORRIS: the frame is lost
    } else {
        rx_.push(in);
    }
}

void Spi::set_batch_format(uint64_t sck_hz) {
    batch_cr0_ = cr0_ & 0xcfu;
    batch_.bits = bits();
    batch_.mask = static_cast<uint16_t>((1u << batch_.bits) - 1u);
    batch_.cpol = (cr0_ >> 6) & 1u;
    batch_.cpha = (cr0_ >> 7) & 1u;
    batch_.sck_hz = sck_hz;
}

void Spi::complete_frames(Picos t) {
    // Nothing the frames do to a device reaches the pins' functions or the
    // port's registers, so the wiring and the format hold for all of them:
    // the frames that have ended go to the device in one batch.
    const Timing& timing_now = timing();
    const Picos length = timing_now.frame_ps;
    // The frame still on its way from the batch before entered before this
    // batch's first frame ended.
    if (late_) land_late_frame();
    // The running frame, and the queued ones that follow it back to back
    // and have ended too (an unmodelled format stops the run as the next
    // frame starts, so that one is taken alone).
    unsigned count = 1;
    if (length != kNever && t - frame_end_ >= length && enabled() && format_modelled()) {
        const Picos more = (t - frame_end_) / length;
        count += static_cast<unsigned>(std::min<Picos>(more, tx_.count));
    }
    SpiPeer::Batch& batch = batch_;
    if (batch_cr0_ != (cr0_ & 0xcfu) || batch.sck_hz != timing_now.sck_hz) set_batch_format(timing_now.sck_hz);
    batch.first = frame_data_;
    batch.head = tx_.head;
    batch.count = count;
    batch.first_end = frame_end_;  // frame k ends at first_end + k * length (count is 1 without a length)
    batch.length = length;
    bool delivered = false;
    if (rx_.count == 0) rx_.head = 0;
    const unsigned at = rx_.head + rx_.count;  // where the batch's answers go in the ring
    if ((cr1_ & 1u) == 0 && at + count <= kFifoDepth && peer_ != nullptr) {
        // The usual case: the device on the wires, its answers straight into
        // the receive FIFO, which holds them all without wrapping its ring.
        const Pins& pins = chip_.pins();
        const int rx_pin = rx_gpio(pins);
        if (rx_pin == static_cast<int>(miso_gpio_) && has_spi_function(pins, sck_gpio_) &&
            has_spi_function(pins, mosi_gpio_)) {
            uint16_t* answers = rx_.data.data() + at;
            const uint32_t driven = peer_->spi_frames(batch, answers);
            rx_.count += count;
            const uint32_t all = (1u << count) - 1u;
            if (driven != all) {
                // What the line reads where nothing drives it, after the batch.
                const uint16_t idle = line_idle_value(miso_gpio_, batch.bits);
                for (unsigned k = 0; k < count; ++k) {
                    if (!((driven >> k) & 1u)) answers[k] = idle;
                }
            }
            delivered = true;
        }
    }
    // The batch's last frame is still on its way into the FIFO unless its
    // instant has passed by the look (the earlier ones have entered: each
    // enters before the next one ends).
    const Picos last_end = frame_end_ + (count - 1) * length;
    const Picos enters = last_end + timing_now.receive_ps;
    if (delivered) {
        if (enters > t) {
            --rx_.count;
            late_data_ = rx_.data[rx_.head + rx_.count];
            late_at_ = enters;
            late_ = true;
        }
    } else {
        deliver(batch);  // all but the last answer; that one waits in late_data_
        if (enters > t) {
            late_at_ = enters;
            late_ = true;
        } else {
            receive(late_data_);
        }
    }
    frames_ += count;
    tx_.drop(count - 1);  // the frames that followed the running one
    busy_ = false;
    // The next frame follows without a gap.
    start_frame(frame_end_ + (count - 1) * length);
}

int Spi::rx_gpio(const Pins& pins) const {
    for (unsigned g : kRxPins) {
        if (has_spi_function(pins, g)) return static_cast<int>(g);
    }
    return -1;
}

void Spi::deliver(const SpiPeer::Batch& batch) {
    const unsigned count = batch.count;
    if (cr1_ & 1u) {
        for (unsigned k = 0; k + 1 < count; ++k) receive(batch.mosi(k));  // loopback
        late_data_ = batch.mosi(count - 1);
        return;
    }
    const Pins& pins = chip_.pins();
    const int rx_pin = rx_gpio(pins);
    const bool to_peer = peer_ != nullptr && has_spi_function(pins, sck_gpio_) && has_spi_function(pins, mosi_gpio_);
    const bool from_peer = to_peer && rx_pin >= 0 && static_cast<unsigned>(rx_pin) == miso_gpio_;
    uint16_t* miso = miso_.data();
    uint32_t driven = 0;
    if (to_peer) {
        driven = peer_->spi_frames(batch, miso);
        if (!from_peer) driven = 0;
    }
    // What the line reads where nothing drives it, after the batch.
    const uint16_t idle = rx_pin < 0 ? 0 : line_idle_value(static_cast<unsigned>(rx_pin), batch.bits);
    for (unsigned k = 0; k + 1 < count; ++k) receive((driven >> k) & 1u ? miso[k] : idle);
    late_data_ = (driven >> (count - 1)) & 1u ? miso[count - 1] : idle;
}

void Spi::sync_active() {
    const Picos t = acting_time(chip_);
    // A frame that has entered the receive FIFO by now entered before any
    // later frame's end.
    if (late_ && late_at_ <= t) land_late_frame();
    // While a frame runs, every change of the state has been followed by
    // update_irq(): before its end a look finds nothing to do.
    if (busy_ && t < frame_end_) return;
    sync_at(t);
}

void Spi::sync_at(Picos t) {
    if (late_ && late_at_ <= t) land_late_frame();
    if (busy_ && frame_end_ <= t) complete_frames(t);
    if (!busy_) start_frame(t);
    update_irq();
}

// True when the look at the acting instant has nothing to do: nothing
// runs or waits, or a frame runs that has not ended yet. Every look ends
// with a frame running if the port is enabled and has data queued, so
// between looks active() is busy_. The processor's own accesses act at the
// chip's now; a model acting for an earlier instant takes the general path.
inline bool Spi::nothing_due() const {
    if (!busy_ && !late_) return true;
    if (acting_detail::active) return false;
    const Picos now = chip_.now();
    return (!busy_ || now < frame_end_) && (!late_ || now < late_at_);
}

uint32_t Spi::status() const {
    uint32_t sr = 0;
    if (tx_.count == 0) sr |= 1u << 0;          // TFE
    if (!tx_.full()) sr |= 1u << 1;             // TNF
    if (rx_.count > 0) sr |= 1u << 2;           // RNE
    if (rx_.full()) sr |= 1u << 3;              // RFF
    if (busy_ || tx_.count > 0) sr |= kSrBsy;   // BSY
    return sr;
}

uint32_t Spi::peek(uint32_t offset) {
    sync();
    switch (offset) {
        case kCr0: return cr0_;
        case kCr1: return cr1_;
        case kDr: return rx_.count ? rx_.data[rx_.head] : 0;
        case kSr: return status();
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
    if (!nothing_due()) sync_active();
    if (busy_ && (mask & ~kSrBsy) == 0 && frame_end_ != kNever) {
        // BSY alone: set until the last frame queued has ended, the frames
        // following each other back to back.
        const Picos length = frame_ps();
        if (length != kNever) {
            return frame_end_ + tx_.count * length;
        }
    }
    // RNE and RFF change when the frame on its way enters the FIFO.
    const Picos enters = late_ && (mask & (kSrRne | kSrRff)) != 0 ? late_at_ : kNever;
    if (busy_) {
        return std::min(frame_end_, enters);  // a read at the frame's end sees it completed
    }
    return tx_.count == 0 || !enabled() ? enters : 0;
}

uint32_t Spi::read(uint32_t offset) {
    if (offset == kDr && nothing_due()) {
        // The usual case, an answer collected while the next frame runs or
        // from an idle port: nothing to bring up to date (see nothing_due()),
        // so no frame of the slow path is set up.
        const uint32_t v = rx_.count ? rx_.pop() : 0;
        update_irq();
        return v;
    }
    if (offset == kSr) {
        if (nothing_due()) return status();
        return read_status();
    }
    return read_looked(offset);
}

uint32_t Spi::read_status() {
    sync_active();
    return status();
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
    if (offset == kDr && busy_ && !late_ && !tx_.full() && !acting_detail::active && chip_.now() < frame_end_) {
        // The usual case, data queued behind a running frame: the look
        // before the write has nothing to do.
        tx_.push(static_cast<uint16_t>(value));
        update_irq();
        return;
    }
    write_other(offset, value);
}

void Spi::write_other(uint32_t offset, uint32_t value) {
    if (offset == kDr && !busy_ && !late_ && tx_.count == 0 && enabled() && format_modelled()) {
        // Nothing runs and nothing waits: the look before the write has
        // nothing to do, and the frame starts at the write (the data pass
        // through the empty transmit FIFO).
        const Picos length = frame_ps();
        frame_data_ = static_cast<uint16_t>(value);
        busy_ = true;
        frame_end_ = length == kNever ? kNever : acting_time(chip_) + length;
        update_irq();
        return;
    }
    write_looked(offset, value);
}

void Spi::write_looked(uint32_t offset, uint32_t value) {
    sync();
    switch (offset) {
        case kCr0:
            cr0_ = value & 0xffffu;
            timing_valid_ = false;
            break;
        case kCr1:
            cr1_ = value & 0xfu;  // LBM, SSE, MS, SOD
            break;
        case kDr:
            if (!tx_.full()) tx_.push(static_cast<uint16_t>(value));  // a write to a full FIFO is lost
            break;
        case kCpsr:
            cpsr_ = value & 0xfeu;  // even, 2..254; bit 0 reads 0
            timing_valid_ = false;
            break;
        case kImsc:
            imsc_ = value & 0xfu;
            irq_quiet_ = imsc_ == 0 && !irq_level_;  // the line itself follows at the next look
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
