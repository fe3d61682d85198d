// The four keys A, B, C and D on the display's data lines D4..D6 (GPIO 6..8).
//
// Each key closes a contact that pulls some of the three lines low through
// the board's resistors and diodes, so that the lines carry the key's code:
// A pulls GPIO 6, B GPIO 7, C both (code 3), D GPIO 8 (code 4). Keys held
// together pull the union of their lines: the OR of their codes (A+B reads as
// C, A+D as 5). The pull is weak: it beats the pads' and the display's
// pull-ups, but whenever the chip drives the lines as outputs for the display
// (or the display drives them in a read) the driver sets the level and no
// conflict arises.
//
// A contact may bounce: after every press and every release it chatters
// between open and closed at random intervals for the bounce time, then
// settles. The intervals come from the board's seed, so a run repeats.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"
#include "sim/core/event_queue.h"
#include "sim/rp2040/pins.h"

namespace sim {

class Keypad : public Device {
public:
    static constexpr unsigned kFirstLine = 6;  // GPIO 6..8 carry bits 0..2 of the code
    static constexpr unsigned kA = 1, kB = 2, kC = 4, kD = 8;  // key bits
    static constexpr unsigned kAll = 0xf;
    // Chatter intervals while a contact bounces.
    static constexpr Picos kMinChatter = 100 * kPsPerUs;
    static constexpr Picos kMaxChatter = 3 * kPsPerMs;

    Keypad(DevicePort& port, Picos bounce, uint64_t seed);
    ~Keypad() override;
    const char* name() const override { return "keys"; }

    // The operator's hands: keys go down from now on, or come up. A key pressed
    // twice (two overlapping presses) stays down until both are released.
    void press(unsigned keys);
    void release(unsigned keys);
    // Press now, release after `duration`.
    void tap(unsigned keys, Picos duration);

    unsigned held() const;                       // keys the operator holds down
    unsigned closed() const { return closed_; }  // contacts closed now (differ while bouncing)
    uint8_t code() const { return code_of(closed_); }
    Picos bounce() const { return bounce_; }

    // Called whenever the set of held keys changes.
    void on_change(std::function<void(Picos at, unsigned held)> callback) { on_change_ = std::move(callback); }

    // The lines' code of a set of keys: the OR of the single keys' codes.
    static uint8_t code_of(unsigned keys);
    // "A", "b", "A+D": distinct keys joined by '+'; false if malformed.
    static bool parse_keys(const std::string& text, unsigned& keys);
    // "A+D", or "none".
    static std::string names(unsigned keys);
    // The argument of the `key` action, "K[+L][:SECONDS]" (default 0.1 s, more
    // than 0): the keys and how long they are held. An error text, or empty.
    static std::string parse_action(const std::string& arg, unsigned& keys, Picos& duration);
    static constexpr Picos kDefaultTap = 100 * kPsPerMs;

private:
    struct Contact {
        unsigned presses = 0;  // overlapping presses
        Picos settles_at = 0;  // end of its bounce
        Picos next_toggle = kNever;  // while bouncing: its next change
    };
    void changed(unsigned keys);
    void contact_event();
    void release_event();
    void drive_lines();
    Picos chatter_interval();

    DevicePort& port_;
    Picos bounce_;
    std::mt19937_64 random_;
    PinDriver driver_;
    Contact contacts_[4];
    unsigned closed_ = 0;
    std::multimap<Picos, unsigned> releases_;
    Event contact_event_;
    Event release_event_;
    std::function<void(Picos, unsigned)> on_change_;
};

}  // namespace sim
