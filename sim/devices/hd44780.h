// The HD44780-type character display on the board's 4-bit bus: RS on GPIO 1,
// RW on GPIO 2, E on GPIO 3, D4..D7 on GPIO 6..9 (D0..D3 tied low).
//
// The controller latches a nibble on the falling edge of E while RW is low;
// after power-up it takes whole bytes (8-bit interface) until a function set
// with DL = 0 switches it to two nibbles per byte, high nibble first, so the
// usual 0x30, 0x30, 0x30, 0x20 sequence brings it to 4-bit mode from any
// state. While RW is high it drives D4..D7 from 360 ns after the rising edge
// of E until E falls: the busy flag and the address counter (RS low) or the
// byte at the address counter (RS high). Every instruction and data write
// keeps the busy flag set for its execution time (37 us; 1.52 ms for clear
// and home), and for 10 ms after power-up; a byte written while busy is
// ignored and counted. The bus timing (E pulse width, E cycle, set-up of RS,
// RW and data) is checked against the data sheet's minima and violations are
// counted. D4..D7 have the controller's weak pull-ups when it does not drive.
//
// DDRAM holds two lines of 40 characters (addresses 0x00..0x27, 0x40..0x67),
// CGRAM the eight user characters (64 rows); entry mode, display and cursor
// shift, display on/off are modelled. The module shows the DDRAM window of
// its width (16 or 20 columns) at the current display shift.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/pins.h"

namespace sim {

class Hd44780 : public Device, private PinListener {
public:
    static constexpr unsigned kRs = 1, kRw = 2, kE = 3, kD4 = 6;  // D4..D7 on GPIO 6..9
    static constexpr uint32_t kDataMask = 0xfu << kD4;

    static constexpr Picos kExecTime = 37 * kPsPerUs;
    static constexpr Picos kClearHomeTime = 1520 * kPsPerUs;
    static constexpr Picos kPowerOnBusy = 10 * kPsPerMs;
    static constexpr Picos kReadDelay = 360 * kPsPerNs;        // tDDR: E high to data out
    static constexpr Picos kMinEnableHigh = 450 * kPsPerNs;    // PWEH
    static constexpr Picos kMinEnableCycle = 1000 * kPsPerNs;  // tcycE
    static constexpr Picos kMinAddressSetup = 60 * kPsPerNs;   // tAS: RS, RW before E rises
    static constexpr Picos kMinDataSetup = 195 * kPsPerNs;     // tDSW: data before E falls

    // One E strobe.
    struct Strobe {
        Picos rise = 0;
        Picos fall = 0;
        bool rs = false;
        bool rw = false;
        uint8_t nibble = 0;  // D7..D4 at the falling edge (what was written or read)
    };
    // One whole transfer: a byte in 4-bit mode, one strobe in 8-bit mode.
    struct Transfer {
        Picos at = 0;  // the falling edge that completed it
        bool rs = false;
        bool read = false;
        bool eight_bit = false;  // taken as a byte with D0..D3 low
        bool ignored = false;    // written while the controller was busy
        uint8_t value = 0;       // the byte written, or the byte the controller put out
    };
    // The visible screen: one string of character codes per line.
    using Screen = std::array<std::string, 2>;

    Hd44780(DevicePort& port, unsigned columns);
    ~Hd44780() override;
    const char* name() const override { return "HD44780 display"; }

    // --- What it shows ---------------------------------------------------------
    unsigned columns() const { return columns_; }
    Screen screen() const;
    uint8_t ddram(unsigned address) const { return ddram_[address & 0x7f]; }
    uint8_t cgram(unsigned address) const { return cgram_[address & 0x3f]; }
    // The 8 rows of user character code (0..7), bit 4 the leftmost pixel.
    std::array<uint8_t, 8> glyph(unsigned code) const;

    // --- Controller state ----------------------------------------------------------
    bool four_bit() const { return !eight_bit_; }
    bool two_lines() const { return two_lines_; }
    bool font_5x10() const { return font_5x10_; }
    bool display_on() const { return display_on_; }
    bool cursor_on() const { return cursor_on_; }
    bool blink_on() const { return blink_on_; }
    bool increment() const { return increment_; }
    bool shift_on_entry() const { return shift_on_entry_; }
    bool addressing_cgram() const { return cgram_mode_; }
    uint8_t address_counter() const { return ac_; }
    unsigned display_shift() const { return shift_; }
    bool busy() const;

    // --- The bus as the controller saw it --------------------------------------------
    const std::vector<Strobe>& strobes() const { return strobes_; }
    const std::vector<Transfer>& transfers() const { return transfers_; }
    void clear_logs();
    uint64_t writes_while_busy() const { return writes_while_busy_; }
    uint64_t busy_status_reads() const { return busy_reads_; }  // status reads that showed BF = 1
    uint64_t timing_violations() const { return violations_; }
    const std::string& first_violation() const { return first_violation_; }

    // A controller whose busy flag never clears (and which ignores every byte).
    void set_busy_stuck(bool stuck) { busy_stuck_ = stuck; }

    // Called once the screen has changed and then stayed the same for
    // `settle` (the firmware writes a screen in bursts of bytes), with the time
    // of the last change.
    void on_screen_change(std::function<void(Picos at, const Screen& screen)> callback, Picos settle);

private:
    void pin_changed(unsigned gpio) override;
    void enable_rose();
    void enable_fell();
    void violation(const std::string& what, Picos measured, Picos minimum);
    void byte_written(uint8_t value, bool rs, bool eight_bit);
    void execute(uint8_t command);
    void write_data(uint8_t value);
    uint8_t read_data();
    void step_address();
    uint8_t status() const;
    void set_busy_for(Picos t);
    void screen_may_have_changed();
    void release_data_lines();

    DevicePort& port_;
    Pins& pins_;
    unsigned columns_;
    PinDriver driver_;

    // Controller.
    std::array<uint8_t, 128> ddram_{};
    std::array<uint8_t, 64> cgram_{};
    uint8_t ac_ = 0;
    bool cgram_mode_ = false;
    bool eight_bit_ = true;
    bool two_lines_ = false;
    bool font_5x10_ = false;
    bool display_on_ = false;
    bool cursor_on_ = false;
    bool blink_on_ = false;
    bool increment_ = true;
    bool shift_on_entry_ = false;
    unsigned shift_ = 0;  // DDRAM column shown in the first column
    Picos busy_until_ = kPowerOnBusy;
    bool busy_stuck_ = false;

    // Bus.
    bool e_ = false;
    bool rs_ = false;
    bool rw_ = false;
    uint32_t data_levels_ = 0;
    bool second_nibble_ = false;
    uint8_t high_nibble_ = 0;
    uint8_t read_byte_ = 0;  // latched at the first nibble of a read
    bool driving_ = false;
    Picos e_rise_at_ = 0;
    Picos last_e_rise_ = 0;
    bool seen_e_rise_ = false;
    Picos address_changed_at_ = 0;
    Picos data_changed_at_ = 0;
    Strobe current_{};
    Event read_drive_;

    // Logs and counters.
    std::vector<Strobe> strobes_;
    std::vector<Transfer> transfers_;
    uint64_t writes_while_busy_ = 0;
    uint64_t busy_reads_ = 0;
    uint64_t violations_ = 0;
    std::string first_violation_;

    // Screen observer.
    std::function<void(Picos, const Screen&)> on_change_;
    Picos settle_ = 0;
    Screen last_seen_;
    Screen last_reported_;
    Picos last_change_at_ = 0;
    Event settle_event_;
};


}  // namespace sim
