#include "sim/devices/hd44780.h"

#include <cstdio>

#include "sim/core/time_text.h"

namespace sim {

namespace {

constexpr std::size_t kLogCap = 200000;  // entries per log; a long run stops logging there
constexpr uint8_t kBusyFlag = 0x80;

std::string microseconds(Picos t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f us", static_cast<double>(t) / static_cast<double>(kPsPerUs));
    return buf;
}

}  // namespace

Hd44780::Hd44780(DevicePort& port, unsigned columns)
    : port_(port),
      pins_(port.pins()),
      columns_(columns),
      driver_(port.pins()),
      read_drive_(port.events(),
                  [this](Picos) {
                      driving_ = true;
                      for (unsigned i = 0; i < 4; ++i) {
                          driver_.drive(kD4 + i, (current_.nibble >> i) & 1u, Strength::Strong);
                      }
                  }),
      settle_event_(port.events(), [this](Picos) {
          if (last_seen_ != last_reported_) {
              last_reported_ = last_seen_;
              on_change_(last_change_at_, last_reported_);
          }
      }) {
    // Power-up reset of the controller: display cleared and off, 8-bit
    // interface, one line, increment. CGRAM comes up with no defined content.
    ddram_.fill(' ');
    for (std::size_t i = 0; i < cgram_.size(); ++i) {
        cgram_[i] = (i & 1) ? 0x0a : 0x15;
    }
    release_data_lines();
    e_ = pins_.level(kE);
    rs_ = pins_.level(kRs);
    rw_ = pins_.level(kRw);
    data_levels_ = pins_.levels() & kDataMask;
    pins_.listen((1u << kRs) | (1u << kRw) | (1u << kE) | kDataMask, *this);
}

Hd44780::~Hd44780() { pins_.unlisten(*this); }

// The controller's pull-ups hold the data lines high while nobody drives them.
void Hd44780::release_data_lines() {
    driving_ = false;
    for (unsigned i = 0; i < 4; ++i) {
        driver_.drive(kD4 + i, true, Strength::Weak);
    }
}

bool Hd44780::busy() const { return busy_stuck_ || port_.now() < busy_until_; }

uint8_t Hd44780::status() const { return static_cast<uint8_t>((busy() ? kBusyFlag : 0) | (ac_ & 0x7f)); }

void Hd44780::set_busy_for(Picos t) { busy_until_ = port_.now() + t; }

Hd44780::Screen Hd44780::screen() const {
    Screen s{std::string(columns_, ' '), std::string(columns_, ' ')};
    if (!display_on_) {
        return s;
    }
    const unsigned line_length = two_lines_ ? 40 : 80;
    for (unsigned c = 0; c < columns_; ++c) {
        const unsigned col = (shift_ + c) % line_length;
        s[0][c] = static_cast<char>(ddram_[col]);
        if (two_lines_) {
            s[1][c] = static_cast<char>(ddram_[0x40 + col]);
        }
    }
    return s;
}

std::array<uint8_t, 8> Hd44780::glyph(unsigned code) const {
    std::array<uint8_t, 8> rows{};
    for (unsigned r = 0; r < 8; ++r) {
        rows[r] = cgram_[(code & 7u) * 8 + r] & 0x1f;
    }
    return rows;
}

void Hd44780::clear_logs() {
    strobes_.clear();
    transfers_.clear();
}

void Hd44780::on_screen_change(std::function<void(Picos, const Screen&)> callback, Picos settle) {
    on_change_ = std::move(callback);
    settle_ = settle;
    last_seen_ = last_reported_ = screen();
}

void Hd44780::violation(const std::string& what, Picos measured, Picos minimum) {
    if (violations_++ == 0) {
        first_violation_ = what + " " + microseconds(measured) + " (minimum " + microseconds(minimum) + ") at T=" +
                           format_seconds(port_.now());
    }
}

// --- The bus ----------------------------------------------------------------------

void Hd44780::pin_changed(unsigned gpio) {
    const Picos now = port_.now();
    const bool level = pins_.level(gpio);
    if (gpio == kE) {
        if (level == e_) {
            return;
        }
        e_ = level;
        if (level) {
            enable_rose();
        } else {
            enable_fell();
        }
    } else if (gpio == kRs || gpio == kRw) {
        bool& line = gpio == kRs ? rs_ : rw_;
        if (line != level) {
            line = level;
            address_changed_at_ = now;
        }
    } else {
        const uint32_t levels = pins_.levels() & kDataMask;
        if (levels != data_levels_) {
            data_levels_ = levels;
            if (!driving_) {
                data_changed_at_ = now;
            }
        }
    }
}

void Hd44780::enable_rose() {
    const Picos now = port_.now();
    if (seen_e_rise_ && now - last_e_rise_ < kMinEnableCycle) {
        violation("E cycle", now - last_e_rise_, kMinEnableCycle);
    }
    if (now - address_changed_at_ < kMinAddressSetup) {
        violation("RS/RW set-up before E", now - address_changed_at_, kMinAddressSetup);
    }
    seen_e_rise_ = true;
    last_e_rise_ = e_rise_at_ = now;
    current_ = Strobe{now, 0, rs_, rw_, 0};
    if (!rw_) {
        return;
    }
    // A read: the byte is taken at its first strobe, then put out nibble by nibble.
    if (eight_bit_ || !second_nibble_) {
        if (rs_) {
            read_byte_ = cgram_mode_ ? cgram_[ac_ & 0x3f] : ddram_[ac_ & 0x7f];
        } else {
            read_byte_ = status();
            if (read_byte_ & kBusyFlag) {
                ++busy_reads_;
            }
        }
    }
    current_.nibble = (eight_bit_ || !second_nibble_) ? (read_byte_ >> 4) : (read_byte_ & 0xf);
    read_drive_.schedule_at(now + kReadDelay);
}

void Hd44780::enable_fell() {
    const Picos now = port_.now();
    if (now - e_rise_at_ < kMinEnableHigh) {
        violation("E high", now - e_rise_at_, kMinEnableHigh);
    }
    current_.fall = now;
    const bool was_eight_bit = eight_bit_;
    const bool completes = eight_bit_ || second_nibble_;
    if (current_.rw) {
        read_drive_.cancel();
        release_data_lines();
        if (completes && transfers_.size() < kLogCap) {
            transfers_.push_back(Transfer{now, current_.rs, true, eight_bit_, false, read_byte_});
        }
        if (completes && current_.rs && !busy()) {
            step_address();  // a data read moves the address counter on
            set_busy_for(kExecTime);
        }
    } else {
        if (now - data_changed_at_ < kMinDataSetup) {
            violation("data set-up before E falls", now - data_changed_at_, kMinDataSetup);
        }
        current_.nibble = static_cast<uint8_t>(data_levels_ >> kD4);
        if (eight_bit_) {
            byte_written(static_cast<uint8_t>(current_.nibble << 4), rs_, true);
        } else if (!second_nibble_) {
            high_nibble_ = current_.nibble;
        } else {
            byte_written(static_cast<uint8_t>(high_nibble_ << 4 | current_.nibble), rs_, false);
        }
    }
    // Every strobe in 4-bit mode moves on to the other nibble, reads and writes alike.
    second_nibble_ = was_eight_bit ? false : !second_nibble_;
    if (strobes_.size() < kLogCap) {
        strobes_.push_back(current_);
    }
}

// --- The controller ------------------------------------------------------------------

void Hd44780::byte_written(uint8_t value, bool rs, bool eight_bit) {
    const bool ignored = busy();
    if (transfers_.size() < kLogCap) {
        transfers_.push_back(Transfer{port_.now(), rs, false, eight_bit, ignored, value});
    }
    if (ignored) {
        ++writes_while_busy_;
        return;
    }
    if (rs) {
        write_data(value);
    } else {
        execute(value);
    }
    screen_may_have_changed();
}

void Hd44780::step_address() {
    if (cgram_mode_) {
        ac_ = static_cast<uint8_t>((ac_ + (increment_ ? 1 : -1)) & 0x3f);
    } else if (two_lines_) {
        if (increment_) {
            ac_ = ac_ == 0x27 ? 0x40 : ac_ == 0x67 ? 0x00 : static_cast<uint8_t>((ac_ + 1) & 0x7f);
        } else {
            ac_ = ac_ == 0x00 ? 0x67 : ac_ == 0x40 ? 0x27 : static_cast<uint8_t>((ac_ - 1) & 0x7f);
        }
    } else if (increment_) {
        ac_ = ac_ >= 0x4f ? 0 : static_cast<uint8_t>(ac_ + 1);
    } else {
        ac_ = ac_ == 0 ? 0x4f : static_cast<uint8_t>(ac_ - 1);
    }
}

void Hd44780::execute(uint8_t command) {
    const unsigned line_length = two_lines_ ? 40 : 80;
    if (command & 0x80) {  // set DDRAM address
        ac_ = command & 0x7f;
        cgram_mode_ = false;
    } else if (command & 0x40) {  // set CGRAM address
        ac_ = command & 0x3f;
        cgram_mode_ = true;
    } else if (command & 0x20) {  // function set: DL, N, F
        eight_bit_ = command & 0x10;
        two_lines_ = command & 0x08;
        font_5x10_ = command & 0x04;
    } else if (command & 0x10) {  // cursor or display shift: S/C, R/L
        const bool right = command & 0x04;
        if (command & 0x08) {
            shift_ = (shift_ + (right ? line_length - 1 : 1)) % line_length;
        } else {
            const bool inc = increment_;
            increment_ = right;
            step_address();
            increment_ = inc;
        }
    } else if (command & 0x08) {  // display on/off control: D, C, B
        display_on_ = command & 0x04;
        cursor_on_ = command & 0x02;
        blink_on_ = command & 0x01;
    } else if (command & 0x04) {  // entry mode set: I/D, S
        increment_ = command & 0x02;
        shift_on_entry_ = command & 0x01;
    } else if (command & 0x02) {  // return home
        ac_ = 0;
        cgram_mode_ = false;
        shift_ = 0;
        set_busy_for(kClearHomeTime);
        return;
    } else if (command & 0x01) {  // clear display
        ddram_.fill(' ');
        ac_ = 0;
        cgram_mode_ = false;
        increment_ = true;
        shift_ = 0;
        set_busy_for(kClearHomeTime);
        return;
    } else {
        return;  // 0x00 is no instruction
    }
    set_busy_for(kExecTime);
}

void Hd44780::write_data(uint8_t value) {
    if (cgram_mode_) {
        cgram_[ac_ & 0x3f] = value;
    } else {
        ddram_[ac_ & 0x7f] = value;
    }
    step_address();
    if (shift_on_entry_ && !cgram_mode_) {
        const unsigned line_length = two_lines_ ? 40 : 80;
        shift_ = (shift_ + (increment_ ? 1 : line_length - 1)) % line_length;
    }
    set_busy_for(kExecTime);
}

void Hd44780::screen_may_have_changed() {
    if (!on_change_) {
        return;
    }
    Screen s = screen();
    if (s != last_seen_) {
        last_seen_ = std::move(s);
        last_change_at_ = port_.now();
        settle_event_.schedule_at(last_change_at_ + settle_);
    }
}

}  // namespace sim
