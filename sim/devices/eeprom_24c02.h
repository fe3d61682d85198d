// The parameter EEPROM: a 2-kbit I2C serial EEPROM of the 24C02 class on the
// board's open-drain lines SDA = GPIO 26 and SCL = GPIO 27, with its chip
// address pins tied low, and the bus's pull-up resistors.
//
// The part samples SDA on the rising edge of SCL and changes its own output
// (acknowledge, read data) on the falling edge; it only ever pulls SDA low. A
// fall of SDA while SCL is high is a start (also a repeated start), a rise a
// stop. The device byte 1010 A2 A1 A0 R/W selects it when A2..A0 match its
// address pins (0): only 0xA0 (write) and 0xA1 (read) are acknowledged; any
// other device byte, a 24C04..16 block select included, gets no acknowledge
// and the part ignores the bus until the next start. Built as a larger part
// of the class (2 to 8 blocks of 256 bytes, 16-byte pages) it takes the
// device byte's low bits as the block instead.
//
// Write: device byte, word address, then data bytes, each acknowledged, into
// the page buffer; the three low bits of the address pointer count the bytes
// and roll over inside the 8-byte page, so a ninth byte overwrites the first.
// A stop right after a data byte's acknowledge starts the internal write
// cycle (5 ms), which programs the bytes received; a stop anywhere else (a
// stop inside a byte) or a repeated start discards them. During the write
// cycle the part ignores the bus and acknowledges nothing, which is what an
// acknowledge poll waits out. A device byte, a word address and a stop set
// the address pointer and write nothing.
//
// Read: after 0xA1 the part sends the byte at the address pointer, and the
// next one after each acknowledge by the master, the pointer running across
// pages and wrapping from 255 to 0; a missing acknowledge ends the read and the
// part waits for a stop or start.
//
// Bus timing is checked against the part's minimum times (EepromTiming: the
// 100 kHz figures by default, or the 400 kHz ones); a
// master that breaks one (SCL high or low too short, a start or stop
// condition set up or held too briefly, data set up too late before the
// clock, too little bus-free time between a stop and the next start) stops
// the run with a SimError naming the time and the minimum. A chip that drives
// SDA high while the part pulls it low is a drive conflict of the pins.
//
// Faults (EepromFaults), for the master's error paths: a mute part that
// acknowledges nothing, SCL held low for good, and a clock stretched after
// each acknowledge (the part holds SCL low a while after the acknowledge clock).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"
#include "sim/core/event_queue.h"
#include "sim/devices/eeprom_options.h"
#include "sim/rp2040/pins.h"

namespace sim {

// The resistors that pull SDA and SCL up to the supply (weak drives).
class I2cPullups : public Device {
public:
    explicit I2cPullups(Pins& pins);
    const char* name() const override { return "I2C pull-up resistors"; }

private:
    PinDriver driver_;
};

class Eeprom24c02 : public Device, private PinListener {
public:
    static constexpr unsigned kSda = 26, kScl = 27;
    static constexpr std::size_t kSize = EepromOptions::kSize;
    static constexpr unsigned kPageSize = 8;       // 24C02; 16 for the larger parts
    static constexpr unsigned kMaxBlocks = 8;      // 24C16
    static constexpr uint8_t kDeviceAddress = 0xa0;  // 1010, address pins 000, R/W 0
    static constexpr Picos kWriteCycle = 5 * kPsPerMs;

    using Timing = EepromTiming;

    // A completed transfer: a page write (reported at its stop, programmed at
    // the end of the write cycle) or a read (reported at its stop or restart).
    struct Transfer {
        Picos at = 0;
        bool write = false;
        unsigned address = 0;        // where it began: block * 256 + word address
        std::vector<uint8_t> bytes;  // as they passed the bus
    };

    Eeprom24c02(DevicePort& port, const std::array<uint8_t, kSize>& contents,
                Timing timing = EepromTiming::standard_mode(), EepromFaults faults = {}, unsigned blocks = 1);
    ~Eeprom24c02() override;
    const char* name() const override { return "24C02 EEPROM"; }

    // --- The array ---------------------------------------------------------------
    // Block 0 (the whole 24C02).
    const std::array<uint8_t, kSize>& contents() const { return memory_[0]; }
    // A byte of the whole array (block * 256 + word address), and the same as
    // a programmer would set it before the part is fitted.
    uint8_t byte(unsigned address) const { return memory_[(address / kSize) % blocks_][address % kSize]; }
    void set_byte(unsigned address, uint8_t value) { memory_[(address / kSize) % blocks_][address % kSize] = value; }
    unsigned blocks() const { return blocks_; }
    bool writing() const { return cycle_.pending(); }  // in its internal write cycle
    // Programs the page of a write cycle still running at once (the power
    // stays on until it has finished), without calling on_write_cycle_done;
    // no-op otherwise.
    void finish_write_cycle();

    // --- The bus as the part saw it -------------------------------------------------
    unsigned address_pointer() const { return pointer_; }
    uint64_t write_cycles() const { return write_cycles_; }  // completed
    uint64_t starts() const { return starts_; }
    uint64_t acknowledged_device_bytes() const { return acked_device_bytes_; }
    uint64_t ignored_device_bytes() const { return ignored_device_bytes_; }  // not acknowledged
    uint64_t aborted_writes() const { return aborted_writes_; }  // stop inside a byte, restart
    uint64_t starts_while_writing() const { return busy_starts_; }  // met the write cycle (a poll)
    // Pin updates in which the chip drove SDA or SCL high itself, which an
    // open-drain bus never needs (a short against a part that pulls low).
    uint64_t master_drove_high() const { return master_drove_high_; }

    // --- Faults ---------------------------------------------------------------------
    const EepromFaults& faults() const { return faults_; }
    void set_mute(bool mute) { faults_.mute = mute; }
    void hold_scl_low();
    void set_stretch_after_ack(Picos t) { faults_.stretch_after_ack = t; }
    const std::vector<Transfer>& transfers() const { return transfers_; }

    void on_transfer(std::function<void(const Transfer&)> callback) { on_transfer_ = std::move(callback); }
    // After each completed write cycle, with the number completed so far.
    void on_write_cycle_done(std::function<void(uint64_t count)> callback) { on_cycle_done_ = std::move(callback); }

private:
    enum class State : uint8_t {
        idle,          // waits for a start (after a stop, a refused device byte, a read's last byte)
        device_byte,   // receiving
        word_address,  // receiving
        write_data,    // receiving into the page buffer
        read_data,     // sending
    };

    void pin_changed(unsigned gpio) override;
    void sda_changed(bool level, Picos now);
    void scl_rose(Picos now);
    void scl_fell(Picos now);
    void start_condition(Picos now);
    void stop_condition(Picos now);
    void end_read(Picos now);
    void byte_received();
    void send_bit(bool bit);
    void pull_sda_low();
    void check(const char* what, Picos measured, Picos minimum);
    void report(Transfer t);
    void program_page(bool notify);
    unsigned page_size() const { return blocks_ == 1 ? kPageSize : 2 * kPageSize; }

    DevicePort& port_;
    Pins& pins_;
    Timing timing_;
    EepromFaults faults_;
    unsigned blocks_;
    PinDriver driver_;
    std::array<std::array<uint8_t, kSize>, kMaxBlocks> memory_;

    // Line levels as the part last saw them, and the instants of their edges.
    bool sda_ = true, scl_ = true;
    Picos scl_rose_at_ = 0, scl_fell_at_ = 0, sda_changed_at_ = 0;
    Picos start_at_ = 0, stop_at_ = 0;
    bool scl_ever_fell_ = false, seen_stop_ = false, start_in_high_ = false;

    // Protocol.
    State state_ = State::idle;
    unsigned clocks_ = 0;  // SCL rises in the current 9-clock frame
    uint8_t shift_ = 0;
    unsigned pointer_ = 0;  // block * 256 + word address
    uint8_t out_byte_ = 0;
    bool master_ack_ = false;
    Transfer current_;
    std::vector<std::pair<unsigned, uint8_t>> page_;  // (address, value) in arrival order
    std::vector<std::pair<unsigned, uint8_t>> programming_;
    Event cycle_;
    Event stretch_;

    uint64_t write_cycles_ = 0, starts_ = 0, acked_device_bytes_ = 0, ignored_device_bytes_ = 0,
             aborted_writes_ = 0, busy_starts_ = 0, master_drove_high_ = 0;
    std::vector<Transfer> transfers_;
    std::function<void(const Transfer&)> on_transfer_;
    std::function<void(uint64_t)> on_cycle_done_;
};

}  // namespace sim
