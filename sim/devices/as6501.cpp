#include "sim/devices/as6501.h"

#include <cmath>
#include <string>

#include "sim/core/errors.h"

namespace sim {

As6501::As6501(DevicePort& port, EdgeSource& stop_input, const ReferenceClock& reference, double jitter_ps, uint64_t seed)
    : port_(port),
      input_(stop_input),
      reference_(reference),
      driver_(port.pins()),
      random_(seed),
      noise_(0.0, jitter_ps > 0.0 ? jitter_ps : 1.0),
      jitter_ps_(jitter_ps),
      stamp_event_(port.events(), [this](Picos) { on_stamp(); }),
      strobe_event_(port.events(), [this](Picos when) { on_strobe_end(when); }) {
    driver_.drive(kInt, true);
    driver_.drive(kStrobe, false);
    port_.pins().listen(1u << kCs, *this);
    selected_ = !port_.pins().level(kCs);
    port_.attach_spi(this, kSck, kMosi, kMiso);
    input_.add_listener(*this);
}

As6501::~As6501() {
    input_.remove_listener(*this);
    port_.attach_spi(nullptr, kSck, kMosi, kMiso);
    port_.pins().unlisten(*this);
}

void As6501::set_config(unsigned address, uint8_t value) {
    config_[address] = value;
    divisions_ = config_[3] | (uint32_t{config_[4]} << 8) | (uint32_t{config_[5] & 0x0fu} << 16);
}

std::optional<uint16_t> As6501::spi_frame(const Frame& f) {
    if (!selected_) {
        return std::nullopt;  // MISO is left to the line
    }
    const bool garbled = f.cpol || !f.cpha || f.bits != 8 || f.sck_hz > kMaxSckHz;
    if (garbled) {
        // Sampled on the wrong edge, or too fast: every bit arrives one place late.
        ++garbled_;
        const uint8_t reply = exchange(static_cast<uint8_t>(f.mosi << 1), f.end);
        return static_cast<uint16_t>(reply >> 1);
    }
    return exchange(static_cast<uint8_t>(f.mosi), f.end);
}

uint32_t As6501::spi_frames(const Batch& batch, uint16_t* miso) {
    // Chip select does not change inside a batch, nor does the format.
    if (!selected_) {
        return 0;  // MISO is left to the line
    }
    const unsigned n = batch.count;
    const bool plain = !batch.cpol && batch.cpha && batch.bits == 8 && batch.sck_hz <= kMaxSckHz;
    if (!plain) return exchange_frames(batch, miso);
    // The usual batch, a result read: the opcode (answer 0), then the
    // registers from the opcode's on, whatever the frames carry.
    unsigned k = 0;
    if (byte_index_ == 0) {
        const uint8_t mosi = static_cast<uint8_t>(batch.first);  // eight-bit frames: nothing to cut
        if ((mosi & 0xe0u) != 0x60) return exchange_frames(batch, miso);
        opcode_ = mosi;
        byte_index_ = 1;
        miso[0] = 0;
        k = 1;
    } else if ((opcode_ & 0xe0u) != 0x60) {
        return exchange_frames(batch, miso);
    }
    const uint32_t all = (1u << n) - 1u;
    if (k == n) return all;
    const unsigned i = byte_index_;
    if (i == 1) ++result_reads_;
    results_read_ = true;
    const unsigned first = (opcode_ & 0x1fu) + i - 1;  // the register frame k reads
    const unsigned rest = n - k;
    byte_index_ = i + rest;
    if (first < results_.size() && rest <= results_.size() - first) {
        if (rest == 6) {
            // The driver's read: index and stop result, six bytes.
            for (unsigned j = 0; j < 6; ++j) miso[k + j] = results_[first + j];
        } else {
            for (unsigned j = 0; j < rest; ++j) miso[k + j] = results_[first + j];
        }
    } else {
        for (unsigned j = 0; j < rest; ++j) {
            const unsigned address = first + j;
            miso[k + j] = address < results_.size() ? results_[address] : 0;
        }
    }
    return all;
}

uint32_t As6501::exchange_frames(const Batch& batch, uint16_t* miso) {
    // Selected: every frame is answered, as one frame alone would be.
    for (unsigned k = 0; k < batch.count; ++k) miso[k] = *spi_frame(batch.frame(k)) & batch.mask;
    return (1u << batch.count) - 1u;
}

uint8_t As6501::exchange(uint8_t mosi, Picos at) {
    const unsigned i = byte_index_++;
    if (i == 0) {
        opcode_ = mosi;
        if (mosi == 0x30) {
            power_on_reset();
        } else if (mosi == 0x18) {
            start(at);
        } else if ((mosi & 0xe0u) == 0x80) {
            ++configurations_;
        }
        return 0;
    }
    const unsigned address = (opcode_ & 0x1fu) + i - 1;
    switch (opcode_ & 0xe0u) {
        case 0x80:
            if (address < kConfigRegs) set_config(address, mosi);
            return 0;
        case 0x40: {
            const uint8_t v = address < kConfigRegs ? config_[address] : 0;
            if (i == 1 && bad_readbacks_ > 0) {
                --bad_readbacks_;
                return static_cast<uint8_t>(v ^ 0x01);
            }
            return v;
        }
        case 0x60:
            if (i == 1) ++result_reads_;
            results_read_ = true;
            return address < results_.size() ? results_[address] : 0;
        default:
            return 0;
    }
}

void As6501::power_on_reset() {
    config_.fill(0);
    divisions_ = 0;
    results_.fill(0);
    started_ = false;
    pending_ = false;
    stamp_event_.cancel();
    driver_.drive(kInt, true);
}

void As6501::start(Picos at) {
    started_ = true;
    pending_ = false;
    start_periods_ = reference_.periods_at(Instant{at, 0.0});
    driver_.drive(kInt, true);
    arm(at);
}

void As6501::arm(Picos after) {
    if (stamp_event_.pending()) stamp_event_.cancel();
    armed_after_ = after;
    if (!started_ || pending_ || divisions() == 0) return;
    const uint64_t n = input_.count(after, false) + 1;
    const Instant edge = input_.time_of_edge(n, false);
    if (edge.never()) return;  // no signal: nothing to stamp
    planned_edge_ = edge;
    stamp_event_.schedule_at(edge.ceil());
}

void As6501::waveform_changed(Picos from) {
    if (started_ && !pending_) {
        arm(from > armed_after_ ? from : armed_after_);
    }
}

void As6501::on_stamp() {
    const Instant edge = planned_edge_;
    Instant stamped = edge;
    if (jitter_ps_ > 0.0) {
        const double t = edge.frac + noise_(random_);
        const double whole = floor_phase(t);
        stamped.ps = edge.ps + static_cast<Picos>(static_cast<int64_t>(whole));  // modulo 2^64: also backwards
        stamped.frac = t - whole;
    }
    const ReferenceClock::Periods p =
        ReferenceClock::difference(reference_.periods_at(stamped), start_periods_);
    const uint32_t index = static_cast<uint32_t>(p.whole) & 0xffffffu;
    const uint32_t d = divisions();
    uint32_t stop = static_cast<uint32_t>(floor_phase(p.frac * d));
    if (stop >= d) stop = d - 1;
    results_[8] = static_cast<uint8_t>(index >> 16);
    results_[9] = static_cast<uint8_t>(index >> 8);
    results_[10] = static_cast<uint8_t>(index);
    results_[11] = static_cast<uint8_t>(stop >> 16);
    results_[12] = static_cast<uint8_t>(stop >> 8);
    results_[13] = static_cast<uint8_t>(stop);
    last_edge_ = edge;
    last_stamp_ = (uint64_t{index} << 16) + stop;
    pending_ = true;
    ++stamps_;
    // The lines change at the edge itself, whatever the moment the event fired.
    DevicePort::Acting at(port_, edge.ceil());
    driver_.drive(kInt, false);
    driver_.drive(kStrobe, true);
    strobe_event_.schedule_at(edge.ceil() + kStrobeWidth);
}

void As6501::on_strobe_end(Picos when) {
    DevicePort::Acting at(port_, when);
    driver_.drive(kStrobe, false);
}

void As6501::pin_changed(unsigned gpio) {
    if (gpio != kCs) return;
    const bool select = !port_.pins().level(kCs);
    if (select == selected_) return;
    port_.sync_spi();  // frames that ended before the change still see the old select
    selected_ = select;
    const Picos now = port_.acting_time();
    if (select) {
        if (deselected_at_ != kNever && now - deselected_at_ < kMinSsnHigh) {
            throw SimError("AS6501 SPI timing: chip select high for " + std::to_string((now - deselected_at_) / 1000) +
                           " ns between two commands (minimum " + std::to_string(kMinSsnHigh / kPsPerNs) + " ns)");
        }
        byte_index_ = 0;
        results_read_ = false;
        return;
    }
    deselected_at_ = now;
    if (results_read_ && pending_) {
        pending_ = false;
        driver_.drive(kInt, true);
        arm(now);
    }
}

}  // namespace sim
