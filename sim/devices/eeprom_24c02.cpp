#include "sim/devices/eeprom_24c02.h"

#include <cstdio>

#include "sim/core/errors.h"
#include "sim/core/time_text.h"

namespace sim {

namespace {

constexpr std::size_t kLogCap = 100000;  // transfers kept in transfers(); a long run stops logging there

std::string microseconds(Picos t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f us", static_cast<double>(t) / static_cast<double>(kPsPerUs));
    return buf;
}

}  // namespace

I2cPullups::I2cPullups(Pins& pins) : driver_(pins) {
    driver_.drive(Eeprom24c02::kSda, true, Strength::Weak);
    driver_.drive(Eeprom24c02::kScl, true, Strength::Weak);
}

Eeprom24c02::Eeprom24c02(DevicePort& port, const std::array<uint8_t, kSize>& contents, Timing timing,
                         EepromFaults faults, unsigned blocks)
    : port_(port),
      pins_(port.pins()),
      timing_(timing),
      faults_(faults),
      blocks_(blocks),
      driver_(port.pins()),
      cycle_(port.events(), [this](Picos) { program_page(true); }),
      stretch_(port.events(), [this](Picos) { driver_.release(kScl); }) {
    if (blocks_ != 1 && blocks_ != 2 && blocks_ != 4 && blocks_ != 8) {
        throw SimError("EEPROM: " + std::to_string(blocks_) + " blocks (a part of the class has 1, 2, 4 or 8)");
    }
    for (auto& block : memory_) {
        block.fill(0xff);
    }
    memory_[0] = contents;
    sda_ = pins_.level(kSda);
    scl_ = pins_.level(kScl);
    pins_.listen((1u << kSda) | (1u << kScl), *this);
    if (faults_.scl_held_low) {
        hold_scl_low();
    }
}

void Eeprom24c02::hold_scl_low() {
    faults_.scl_held_low = true;
    stretch_.cancel();
    driver_.drive(kScl, false);
}

Eeprom24c02::~Eeprom24c02() { pins_.unlisten(*this); }

void Eeprom24c02::finish_write_cycle() {
    if (cycle_.pending()) {
        cycle_.cancel();
        program_page(false);
    }
}

void Eeprom24c02::program_page(bool notify) {
    for (const auto& [address, value] : programming_) {
        set_byte(address, value);
    }
    programming_.clear();
    ++write_cycles_;
    if (notify && on_cycle_done_) {
        on_cycle_done_(write_cycles_);
    }
}

void Eeprom24c02::check(const char* what, Picos measured, Picos minimum) {
    if (measured < minimum) {
        throw SimError(std::string("EEPROM bus timing: ") + what + " " + microseconds(measured) + " (minimum " +
                       microseconds(minimum) + ") at T=" + format_seconds(port_.now()));
    }
}

void Eeprom24c02::report(Transfer t) {
    if (transfers_.size() < kLogCap) {
        transfers_.push_back(t);
    }
    if (on_transfer_) {
        on_transfer_(t);
    }
}

// --- The lines --------------------------------------------------------------------

void Eeprom24c02::pin_changed(unsigned gpio) {
    // The pins settle as a whole before the listeners are called: when both
    // lines changed in one update, SDA is taken first, against the old SCL.
    const Picos now = port_.now();
    const bool level = pins_.level(gpio);
    if (level && pins_.chip_drives(gpio)) {
        ++master_drove_high_;
    }
    if (gpio == kSda) {
        if (level != sda_) {
            sda_changed(level, now);
        }
    } else if (level != scl_) {
        scl_ = level;
        if (level) {
            scl_rose(now);
        } else {
            scl_fell(now);
        }
    }
}

void Eeprom24c02::sda_changed(bool level, Picos now) {
    sda_ = level;
    sda_changed_at_ = now;
    if (!scl_) {
        return;  // data may change while the clock is low
    }
    if (!level) {
        start_condition(now);
    } else {
        stop_condition(now);
    }
}

void Eeprom24c02::start_condition(Picos now) {
    if (scl_ever_fell_) {
        check("tSU;STA (SCL high before the start)", now - scl_rose_at_, timing_.su_sta);
    }
    if (seen_stop_) {
        check("tBUF (bus free between a stop and the next start)", now - stop_at_, timing_.buf);
        seen_stop_ = false;
    }
    start_at_ = now;
    start_in_high_ = true;
    ++starts_;
    if (cycle_.pending()) {
        ++busy_starts_;
    }

    if (state_ == State::write_data && !page_.empty()) {
        ++aborted_writes_;  // a restart instead of the stop: nothing is programmed
    }
    page_.clear();
    end_read(now);
    driver_.release(kSda);
    clocks_ = 0;
    shift_ = 0;
    // The part ignores the bus during its internal write cycle.
    state_ = cycle_.pending() ? State::idle : State::device_byte;
}

void Eeprom24c02::stop_condition(Picos now) {
    check("tSU;STO (SCL high before the stop)", now - scl_rose_at_, timing_.su_sto);
    stop_at_ = now;
    seen_stop_ = true;
    start_in_high_ = false;

    if (state_ == State::write_data) {
        // Only a stop in the clock right after a data byte's acknowledge
        // starts the write cycle; inside a byte it discards the page.
        if (clocks_ == 1 && !page_.empty()) {
            programming_ = page_;
            Transfer t = current_;
            t.at = now;
            t.write = true;
            for (const auto& entry : page_) {
                t.bytes.push_back(entry.second);
            }
            cycle_.schedule_at(now + kWriteCycle);
            report(t);
        } else if (!page_.empty() || clocks_ > 1) {
            ++aborted_writes_;
        }
    }
    page_.clear();
    end_read(now);
    driver_.release(kSda);
    clocks_ = 0;
    state_ = State::idle;
}

void Eeprom24c02::end_read(Picos now) {
    if (!current_.write && !current_.bytes.empty()) {
        Transfer t = current_;
        t.at = now;
        report(t);
    }
    current_ = Transfer{};
}

void Eeprom24c02::scl_rose(Picos now) {
    if (scl_ever_fell_) {
        check("tLOW (SCL low)", now - scl_fell_at_, timing_.low);
        if (sda_changed_at_ > scl_fell_at_) {
            check("tSU;DAT (SDA before SCL rises)", now - sda_changed_at_, timing_.su_dat);
        }
    }
    scl_rose_at_ = now;
    start_in_high_ = false;
    if (state_ == State::idle) {
        return;
    }
    ++clocks_;
    if (state_ == State::read_data) {
        if (clocks_ == 9) {
            // The master's acknowledge: the byte has been read.
            master_ack_ = !sda_;
            current_.bytes.push_back(out_byte_);
            pointer_ = (pointer_ + 1) % (blocks_ * kSize);  // across pages and blocks, wrapping at the end
        }
        return;
    }
    if (clocks_ <= 8) {
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda_ ? 1u : 0u));
    }
}

void Eeprom24c02::scl_fell(Picos now) {
    if (start_in_high_) {
        check("tHD;STA (start held before SCL falls)", now - start_at_, timing_.hd_sta);
    } else if (scl_ever_fell_) {
        check("tHIGH (SCL high)", now - scl_rose_at_, timing_.high);
    }
    start_in_high_ = false;
    scl_ever_fell_ = true;
    scl_fell_at_ = now;
    if (state_ == State::idle) {
        return;
    }
    if (state_ == State::read_data) {
        if (clocks_ >= 1 && clocks_ <= 7) {
            send_bit((out_byte_ >> (7 - clocks_)) & 1u);
        } else if (clocks_ == 8) {
            driver_.release(kSda);  // the master's acknowledge clock
        } else if (clocks_ == 9) {
            clocks_ = 0;
            if (master_ack_) {
                out_byte_ = byte(pointer_);
                send_bit(out_byte_ & 0x80);
            } else {
                state_ = State::idle;  // the last byte: wait for the stop
            }
        }
        return;
    }
    if (clocks_ == 8) {
        bool ack = true;
        if (state_ == State::device_byte) {
            // Bits 3..1 are the address pins, or as many block bits as the part has.
            const unsigned pins_mask = 0x0eu & ~((blocks_ - 1) << 1);
            ack = !faults_.mute && (shift_ & 0xf0) == (kDeviceAddress & 0xf0) &&
                  (shift_ & pins_mask) == (kDeviceAddress & pins_mask);
            if (ack) {
                ++acked_device_bytes_;
            } else {
                ++ignored_device_bytes_;
                state_ = State::idle;
            }
        }
        if (ack) {
            pull_sda_low();
        }
    } else if (clocks_ == 9) {
        driver_.release(kSda);
        if (faults_.stretch_after_ack > 0 && !faults_.scl_held_low) {
            driver_.drive(kScl, false);
            stretch_.schedule_at(now + faults_.stretch_after_ack);
        }
        byte_received();
    }
}

void Eeprom24c02::byte_received() {
    const uint8_t byte = shift_;
    clocks_ = 0;
    shift_ = 0;
    switch (state_) {
        case State::device_byte:
            // A larger part takes the block from every device byte, a read's too.
            pointer_ = ((byte >> 1) & (blocks_ - 1)) * kSize + (pointer_ % kSize);
            if (byte & 1u) {
                state_ = State::read_data;
                current_ = Transfer{};
                current_.address = pointer_;
                out_byte_ = this->byte(pointer_);
                send_bit(out_byte_ & 0x80);
            } else {
                state_ = State::word_address;
            }
            break;
        case State::word_address:
            pointer_ = pointer_ / kSize * kSize + byte;
            current_ = Transfer{};
            current_.write = true;
            current_.address = pointer_;
            page_.clear();
            state_ = State::write_data;
            break;
        case State::write_data:
            page_.emplace_back(pointer_, byte);
            // The byte counter is the pointer's low bits: it rolls over in the page.
            pointer_ = (pointer_ & ~(page_size() - 1)) | ((pointer_ + 1) & (page_size() - 1));
            break;
        default:
            break;
    }
}

void Eeprom24c02::send_bit(bool bit) {
    if (bit) {
        driver_.release(kSda);
    } else {
        pull_sda_low();
    }
}

// A strong drive: the chip's driver holding SDA high against it is a short,
// which the pins report as a drive conflict.
void Eeprom24c02::pull_sda_low() { driver_.drive(kSda, false); }

}  // namespace sim
