// The virtual board: the chip, the devices wired to it, the timed actions of
// a scenario, and the run of a firmware on it.
//
// A program (counter-sim, a board test) fills BoardOptions, builds a Board,
// schedules TimedActions and calls run() with the firmware's entry point and
// interrupt handlers. New board devices add a field to BoardOptions and are
// built in Board's constructor; new kinds of timed action are rows in the
// table of action_kinds() (board.cpp).
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/clock_units.h"
#include "sim/core/time_text.h"
#include "sim/devices/eeprom_options.h"
#include "sim/devices/measurement_options.h"
#include "sim/rp2040/chip.h"

namespace sim {

class PinDriver;

struct BoardOptions {
    uint64_t seed = 1;           // every random choice of the model derives from it
    bool turbo_jumper = false;   // GPIO 1 joined to GPIO 2 through the board's 1 kOhm resistor
    bool turbo_jumper_wire = false;  // with turbo_jumper: a plain wire instead (outputs fight)
    bool lcd_fitted = true;      // the HD44780 module on the 4-bit bus; false leaves the bus open
    unsigned lcd_columns = 16;   // 16 or 20
    Picos key_bounce = 0;        // how long a key's contact chatters at each press and release
    MeasurementOptions measurement;  // input signal, TDC, reference, trim potentiometer
    EepromOptions eeprom;            // the parameter EEPROM on GPIO 26/27, its contents, a power cut
    ChipOptions chip;
};

// At simulated time `at`, do `kind` with `arg` (e.g. press a key, send bytes).
struct TimedAction {
    Picos at = 0;
    std::string kind;
    std::string arg;
};

class Board;

struct ActionKind {
    const char* name;
    const char* arg_help;  // shown by --help, e.g. "GPIO=0|1|z"
    const char* help;
    // An error message for a malformed argument, empty when it is fine.
    std::function<std::string(const std::string& arg)> check;
    std::function<void(Board& board, const std::string& arg)> run;
};

// Every kind of timed action, in the order --help lists them.
const std::vector<ActionKind>& action_kinds();
const ActionKind* find_action_kind(const std::string& name);

// The firmware as the board runs it: its entry point, which never returns,
// and its interrupt handlers by IRQ number.
struct Firmware {
    int (*entry)() = nullptr;
    std::vector<std::pair<unsigned, void (*)()>> handlers;
};

class Board {
public:
    explicit Board(const BoardOptions& options = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Chip& chip() { return chip_; }
    const BoardOptions& options() const { return options_; }
    std::mt19937_64& random() { return random_; }

    template <class D, class... Args>
    D& add_device(Args&&... args) {
        auto p = std::make_unique<D>(std::forward<Args>(args)...);
        D& ref = *p;
        devices_.push_back(std::move(p));
        return ref;
    }
    template <class D>
    D* find_device() {
        for (auto& d : devices_) {
            if (auto* p = dynamic_cast<D*>(d.get())) return p;
        }
        return nullptr;
    }

    // Throws std::invalid_argument for an unknown kind or a malformed argument.
    void schedule(const TimedAction& action);

    // Facts the board reports while it runs ("T=1.000000 <fact>"); none by default.
    void set_output(std::ostream* out) { out_ = out; }
    void report(const std::string& fact);

    // The outside world's own hold on pins (the `pin` action, tests).
    PinDriver& outside();

    // Makes the chip current, registers the handlers and runs the firmware
    // until simulated time `until`. Returns at the end of the time; a
    // SimError (unmodelled access, deadlock, ...) propagates to the caller.
    void run(const Firmware& firmware, Picos until);
    // The run ended early because the power went off (EepromOptions::power_cut_after_writes).
    bool power_cut() const { return power_cut_; }

private:
    BoardOptions options_;
    Chip chip_;
    std::mt19937_64 random_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::unique_ptr<PinDriver> outside_;
    std::vector<std::unique_ptr<Event>> actions_;
    std::ostream* out_ = nullptr;
    bool power_cut_ = false;
};

}  // namespace sim
