// A test double of a 24Cxx EEPROM on the two open-drain lines (GPIO 26 SDA,
// GPIO 27 SCL): start, repeated start and stop, the device byte with its
// block bits, acknowledge, 8-byte page writes that wrap inside their page, a
// write cycle during which it does not acknowledge, sequential reads. It logs
// every transfer and checks the line discipline: the chip may only pull a
// line low, never drive it high.
//
// Scripted faults: absent (never acknowledges), SCL held low for good, and a
// clock stretched for a while after every acknowledge.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/chip.h"
#include "sim/event_queue.h"
#include "sim/pins.h"

namespace storagetest {

using sim::Picos;

class I2cEepromDouble : public sim::Device, private sim::PinListener {
public:
    static constexpr unsigned kSda = 26;
    static constexpr unsigned kScl = 27;
    static constexpr unsigned kPage = 8;
    static constexpr Picos kWriteCycle = 5 * sim::kPsPerMs;

    struct Transfer {
        enum Kind { Write, Read } kind;
        unsigned address;  // block * 256 + word address of the first byte
        std::vector<uint8_t> bytes;
        Picos at;
    };

    explicit I2cEepromDouble(sim::Chip& chip) : chip_(chip), driver_(chip.pins()), stretch_(chip.events(), [this](Picos) {
        driver_.release(kScl);
    }) {
        memory.fill(0xFF);
        chip_.pins().listen((1u << kSda) | (1u << kScl), *this);
        sda_ = chip_.pins().level(kSda);
        scl_ = chip_.pins().level(kScl);
    }
    ~I2cEepromDouble() override { chip_.pins().unlisten(*this); }
    const char* name() const override { return "I2C EEPROM double"; }

    // --- Script -------------------------------------------------------------
    bool present = true;
    void hold_scl_low() { driver_.drive(kScl, false); }
    Picos stretch_after_ack = 0;  // SCL held low this long after each acknowledge

    // --- What it saw ------------------------------------------------------------
    std::array<uint8_t, 2048> memory{};
    std::vector<Transfer> transfers;
    unsigned starts = 0;
    unsigned device_bytes_nacked = 0;   // addressed while busy or absent
    unsigned chip_drove_high = 0;       // the chip's driver enabled on a high line
    Picos min_scl_high = sim::kNever, min_scl_low = sim::kNever;
    bool busy() const { return chip_.now() < busy_until_; }

    std::vector<Transfer> writes() const { return of_kind(Transfer::Write); }
    std::vector<Transfer> reads() const { return of_kind(Transfer::Read); }

private:
    enum class Phase { Idle, Receive, ReceiveAck, Send, SendAck };

    std::vector<Transfer> of_kind(Transfer::Kind k) const {
        std::vector<Transfer> v;
        for (const Transfer& t : transfers) {
            if (t.kind == k) v.push_back(t);
        }
        return v;
    }

    void pin_changed(unsigned) override {
        sim::Pins& pins = chip_.pins();
        for (unsigned g : {kSda, kScl}) {
            if (pins.chip_drives(g) && pins.level(g)) ++chip_drove_high;
        }
        const bool sda = pins.level(kSda), scl = pins.level(kScl);
        const Picos now = chip_.now();
        if (scl != scl_) {
            const Picos length = now - scl_since_;
            if (starts > 0 && scl_since_ > 0) {
                if (scl_) min_scl_high = std::min(min_scl_high, length);
                else min_scl_low = std::min(min_scl_low, length);
            }
            scl_since_ = now;
            scl_ = scl;
            sda_ = sda;
            if (scl) clock_rose(sda);
            else clock_fell();
            return;
        }
        if (sda != sda_) {
            sda_ = sda;
            if (scl) {
                if (!sda) start();
                else stop();
            }
        }
    }

    void start() {
        ++starts;
        finish_write();
        phase_ = Phase::Receive;
        bits_ = 0;
        shift_ = 0;
        byte_index_ = 0;
        driver_.release(kSda);
    }

    void stop() {
        finish_write();
        phase_ = Phase::Idle;
        driver_.release(kSda);
    }

    void finish_write() {
        if (writing_ && !page_.empty()) {
            Transfer t{Transfer::Write, block_ * 256u + first_word_, page_, chip_.now()};
            unsigned word = first_word_;
            for (uint8_t b : page_) {
                memory[block_ * 256u + word] = b;
                word = (word & ~(kPage - 1)) | ((word + 1) & (kPage - 1));  // wraps inside its page
            }
            transfers.push_back(t);
            busy_until_ = chip_.now() + kWriteCycle;
        }
        if (reading_ && !read_bytes_.empty()) {
            transfers.push_back({Transfer::Read, read_start_, read_bytes_, chip_.now()});
        }
        writing_ = reading_ = false;
        page_.clear();
        read_bytes_.clear();
    }

    void clock_rose(bool sda) {
        if (phase_ == Phase::Receive) {
            shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
            ++bits_;
        } else if (phase_ == Phase::SendAck) {
            master_acked_ = !sda;
        }
    }

    void clock_fell() {
        switch (phase_) {
            case Phase::Receive:
                if (bits_ == 8) received(shift_);
                break;
            case Phase::ReceiveAck:
                driver_.release(kSda);
                if (stretch_after_ack > 0) {
                    driver_.drive(kScl, false);
                    stretch_.schedule_at(chip_.now() + stretch_after_ack);
                }
                if (reading_) {
                    phase_ = Phase::Send;
                    send_bit_ = 7;
                    load_read_byte();
                    drive_bit();
                } else {
                    phase_ = Phase::Receive;
                    bits_ = 0;
                }
                break;
            case Phase::Send:
                if (send_bit_ == 0) {
                    driver_.release(kSda);
                    phase_ = Phase::SendAck;
                    master_acked_ = false;
                } else {
                    --send_bit_;
                    drive_bit();
                }
                break;
            case Phase::SendAck:
                if (master_acked_) {
                    phase_ = Phase::Send;
                    send_bit_ = 7;
                    load_read_byte();
                    drive_bit();
                } else {
                    phase_ = Phase::Idle;  // the master ends the read with a stop
                }
                break;
            case Phase::Idle:
                break;
        }
    }

    void received(uint8_t b) {
        bool ack = true;
        if (byte_index_ == 0) {
            if ((b & 0xF0) != 0xA0 || !present || busy()) {
                if ((b & 0xF0) == 0xA0) ++device_bytes_nacked;
                phase_ = Phase::Idle;
                return;
            }
            block_ = (b >> 1) & 7u;
            if (b & 1u) {
                reading_ = true;
                writing_ = false;
                read_start_ = block_ * 256u + word_;
            } else {
                reading_ = false;
            }
        } else if (byte_index_ == 1 && !reading_) {
            word_ = b;
            first_word_ = b;
            writing_ = true;
            page_.clear();
        } else if (!reading_) {
            page_.push_back(b);
        }
        ++byte_index_;
        if (ack) {
            driver_.drive(kSda, false);
            phase_ = Phase::ReceiveAck;
        }
    }

    void load_read_byte() {
        out_ = memory[block_ * 256u + word_];
        read_bytes_.push_back(out_);
        word_ = (word_ + 1) & 0xFFu;
    }

    void drive_bit() {
        if ((out_ >> send_bit_) & 1u) driver_.release(kSda);
        else driver_.drive(kSda, false);
    }

    sim::Chip& chip_;
    sim::PinDriver driver_;
    sim::Event stretch_;
    bool sda_ = true, scl_ = true;
    Picos scl_since_ = 0;
    Phase phase_ = Phase::Idle;
    unsigned bits_ = 0, byte_index_ = 0, send_bit_ = 7;
    uint8_t shift_ = 0, out_ = 0;
    unsigned block_ = 0, word_ = 0, first_word_ = 0, read_start_ = 0;
    bool writing_ = false, reading_ = false, master_acked_ = false;
    std::vector<uint8_t> page_, read_bytes_;
    Picos busy_until_ = 0;
};

}  // namespace storagetest
