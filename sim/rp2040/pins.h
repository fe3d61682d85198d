// The 30 user GPIOs: what the chip drives, what devices on the board drive,
// the pads' pulls, and the input path back to the peripherals.
//
// Level of a pin, strongest first: the chip's driver when the selected
// function enables it (after IO_BANK0 OUTOVER/OEOVER and the pad's OD); a
// strong drive by a device (among several, low wins, as on an open-drain
// line); a weak drive by a device (board resistors); the pad's pulls (up 1,
// down 0, both: bus keeper, holds the last level); no pull: the last level.
// The input seen by the peripherals is 0 when the pad's IE is off, and goes
// through INOVER; this is also what SIO GPIO_IN reads (the input override
// sits between the pad and every peripheral input, SIO included).
//
// A change goes through the general update: the pins it touches are marked
// pending, resolved from the configuration and the drives (resolve()), and
// the listeners of those whose level or chip drive changed are called; what
// they drive is settled in further rounds of the same loop (settle()).
//
// The invariant: while no update is under way and no drive conflict has
// left pins stale, nothing is pending and every pin's state (the words
// out_from_peri_ .. to_peri_, and the drive masks from the counts) is what
// resolved() gives it now. The one-pin paths rely on it: a change of one
// input of one pin (an SIO output bit, one device's drive) moves only what
// follows from that input and calls the pin's listeners from its own list.
// The reference mode (shortcuts off) takes none of them and checks the
// invariant after every update.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PinDriver;

enum class Strength : uint8_t { Weak, Strong };

class PinListener {
public:
    virtual ~PinListener() = default;
    // The level at the pad, or whether the chip drives the pin, changed.
    // Listeners may drive pins from here; the pins settle before the access returns.
    virtual void pin_changed(unsigned gpio) = 0;
};

class Pins {
public:
    static constexpr unsigned kCount = 30;
    static constexpr uint32_t kMask = 0x3fffffff;
    static constexpr unsigned kFuncSio = 5;

    explicit Pins(bool shortcuts = true);
    Pins(const Pins&) = delete;
    Pins& operator=(const Pins&) = delete;

    // --- Chip side ---------------------------------------------------------
    void set_ctrl(unsigned gpio, uint32_t value);  // IO_BANK0 GPIOn_CTRL
    uint32_t ctrl(unsigned gpio) const { return ctrl_[gpio]; }
    void set_pad(unsigned gpio, uint32_t value);   // PADS_BANK0 GPIOn
    uint32_t pad(unsigned gpio) const { return pad_[gpio]; }
    void reset_ctrl();  // IO_BANK0 entered reset
    void reset_pads();  // PADS_BANK0 entered reset
    // Output and output enable of one peripheral function (bit n = GPIO n);
    // a pin sees them only while its FUNCSEL selects that function.
    void set_function_outputs(unsigned func, uint32_t out, uint32_t oe);
    void set_function_output(unsigned func, unsigned gpio, bool out, bool oe);
    // The same with the output enables as they are (SIO GPIO_OUT and its aliases).
    void set_function_out(unsigned func, uint32_t out);
    // set_function_out(kFuncSio, out) with `out` within kMask.
    void set_sio_out(uint32_t out);

    // --- Views ---------------------------------------------------------------
    bool level(unsigned gpio) const { return (levels_ >> gpio) & 1u; }
    uint32_t levels() const { return levels_; }
    // After the pad's IE and IO_BANK0 INOVER: what SIO GPIO_IN, PWM and PIO see.
    uint32_t peripheral_inputs() const { return to_peri_; }
    bool peripheral_input(unsigned gpio) const { return (to_peri_ >> gpio) & 1u; }
    bool chip_drives(unsigned gpio) const { return (oe_to_pad_ >> gpio) & 1u; }
    // Driven by the chip, or strongly by a device other than `except`.
    bool driven(unsigned gpio, const PinDriver* except = nullptr) const;
    uint32_t status(unsigned gpio) const;  // IO_BANK0 GPIOn_STATUS
    // Pin updates in which the chip's driver and a device's strong drive
    // disagreed (a short on the real board). The first one stops the run
    // with sim::DriveConflict; the count stays for tests that look on.
    uint64_t conflicts() const { return conflicts_; }
    // Called by devices that join two lines and see both driven apart.
    [[noreturn]] void report_conflict(const std::string& what);

    // Off (the reference mode): every change takes the general update and
    // its settle loop, and the state is checked against a resolve of all pins
    // after each update.
    void set_shortcuts(bool on);
    uint64_t shortcuts_taken() const { return short_ways_; }

    // --- Devices -------------------------------------------------------------
    // For a listener that takes the peripheral inputs as a whole (PIO0): it
    // is called in an update only when they differ from what it took last
    // (`seen`) in a pin of `reads`; the inputs of each update it was not
    // called for are left in `passed`, for it to take up before anything else.
    struct InputWatch {
        uint32_t seen = 0;
        uint32_t reads = 0;
        uint32_t passed = 0;
        bool has_passed = false;
    };
    void listen(uint32_t mask, PinListener& listener, InputWatch* watch = nullptr);
    void unlisten(PinListener& listener);

private:
    friend class PinDriver;
    struct UpdateScope;
    void add_driver(PinDriver* d);
    void remove_driver(PinDriver* d);
    // One driver's hold on one pin changed: `remove` and `add` are its old and
    // new category as counts (a unit of drive_counts_, 0: none).
    void drive_changed(unsigned gpio, uint64_t remove, uint64_t add);
    // Takes the holds of `d` on `bits` out of the counts.
    void drop_drives(const PinDriver& d, uint32_t bits);
    void derive_drive(unsigned gpio);  // the drive masks below from drive_counts_[gpio]
    void derive(unsigned gpio);  // the masks below from ctrl_[gpio] and pad_[gpio]
    void derive_all();
    void rebuild_listener_index();

    // The state of every pin as the configuration, the functions' outputs
    // and the devices' drives give it now.
    struct Resolved {
        uint32_t out_peri, oe_peri, out, oe, level, in, to_peri;
    };
    Resolved resolved() const;
    // The level of every pin where the chip does not drive it: a device's
    // drive (strong before weak, low before high), else the single pull, else
    // (no pull, or both: the bus keeper) the level it has.
    uint32_t undriven_levels() const { return dev_high_ | (~dev_ & (pull_up_ | (keep_ & levels_))); }
    // The pins of `mask` take what resolved() gives (a conflict throws).
    void resolve(uint32_t mask);
    void check_settled() const;  // the invariant; throws when it does not hold

    // The general update: marks the pins pending and, outside another
    // update, settles them.
    void update(uint32_t mask);
    // Resolves and notifies until nothing is pending (`rounds` done already).
    void settle(unsigned rounds);
    // Calls the listeners from listeners_[from] on of the pins `changed`.
    void notify(uint32_t changed, std::size_t from);
    void call_listeners_of(unsigned gpio);  // notify(1u << gpio, 0) from the pin's own list
    // The one-pin paths (pins.cpp), taken only while quiet().
    void out_changed(unsigned func, uint32_t out);  // set_function_out(), `out` within kMask
    // The selected function's output on the pin changed (bit: 1u << gpio), not its enable.
    void update_out_one(unsigned gpio, uint32_t bit);
    void follow_level(uint32_t bit);  // the pin's level flipped: the input side follows
    void notify_one(unsigned gpio);   // after a one-pin path changed the pin
    void changed_one(unsigned gpio);
    void call_only(unsigned gpio, PinListener* listener, std::size_t index);
    // No update under way or left unfinished, the listeners indexed per pin,
    // the shortcuts on: the one-pin paths may take their short way.
    bool quiet() const { return busy_ == 0; }
    bool updating() const { return (busy_ & kUpdating) != 0; }
    void begin_update() { busy_ |= kUpdating; }
    void end_update() { busy_ = (busy_ & kUnindexed) | ((pending_ | stale_) != 0 ? kUnsettled : 0u); }
    // Of `pins`, the ones a device drives strongly against the chip's `out`.
    uint32_t strong_against(uint32_t pins, uint32_t out) const;
    bool strong_against_one(unsigned gpio, bool high) const;  // the chip drives it `high`
    [[noreturn]] __attribute__((noinline, cold)) void conflict_at(unsigned gpio, bool high);

    std::array<uint32_t, kCount> ctrl_{};
    std::array<uint32_t, kCount> pad_{};
    std::array<uint32_t, 32> func_out_{};
    std::array<uint32_t, 32> func_oe_{};
    // The state: what the selected functions give and what reaches the pad
    // (output and enable), the level, what the pad gives and what the
    // peripherals see.
    uint32_t out_from_peri_ = 0, oe_from_peri_ = 0, out_to_pad_ = 0, oe_to_pad_ = 0;
    uint32_t levels_ = 0, from_pad_ = 0, to_peri_ = 0;
    uint64_t conflicts_ = 0;
    // The configuration as masks over the pins, so that a pin is resolved
    // with a few word operations: the pins of each FUNCSEL, the selected
    // functions' outputs, the overrides (inverted, forced low, forced high)
    // of OUTOVER, OEOVER, INOVER, and the pad's OD, IE and single pulls.
    std::array<uint32_t, 32> sel_{};
    uint32_t sel_out_ = 0, sel_oe_ = 0;
    uint32_t out_inv_ = 0, out_low_ = 0, out_high_ = 0;
    uint32_t oe_inv_ = 0, oe_low_ = 0, oe_high_ = 0;
    uint32_t in_inv_ = 0, in_low_ = 0, in_high_ = 0;
    uint32_t od_ = 0, ie_ = 0, pull_up_ = 0, pull_down_ = 0;
    // Combined for the resolve: the enable forced off (OEOVER low, or OD) or
    // on (OEOVER high, no OD), and the pins that keep their level undriven.
    uint32_t oe_off_ = 0, oe_on_ = 0, keep_ = 0;
    // The complements of the forced-low masks, as the resolve takes them.
    uint32_t out_pass_ = ~0u, oe_pass_ = ~0u, in_pass_ = ~0u;
    // The pins whose OUTOVER does not force the output (as is or inverted):
    // a flip of the output flips what the pad gets; and those with IE on
    // whose INOVER does not force the input: a flip of the level flips what
    // the peripherals see.
    uint32_t out_flips_ = 0, in_flips_ = 0;
    // The devices' drives as a whole: the pins they drive, and of those the
    // ones they make high (strong before weak, low before high).
    uint32_t dev_ = 0, dev_high_ = 0;
    // Devices' drives per pin: how many drive it strong low, strong high,
    // weak low, weak high, 16 bits each from the lowest (kHoldUnits), so
    // that the lowest count not zero is the category that decides.
    std::array<uint64_t, kCount> drive_counts_{};
    std::vector<PinDriver*> drivers_;
    struct Listener {
        uint32_t mask;
        PinListener* listener;
        InputWatch* watch;
    };
    // Whether `l` is to be called in this update (see InputWatch).
    bool wanted(const Listener& l) { return l.watch == nullptr || watch_wants(*l.watch); }
    bool watch_wants(InputWatch& w) {
        if (((to_peri_ ^ w.seen) & w.reads) != 0) return true;
        w.passed = to_peri_;
        w.has_passed = true;
        return false;
    }
    std::vector<Listener> listeners_;
    // Per pin, the listeners (bit k = listeners_[k]) to call when it changes;
    // only while there are at most 64 listeners and the shortcuts are on,
    // otherwise every one is asked.
    std::array<uint64_t, 32> pin_listeners_{};
    // The same per pin as a list in the order of listeners_, with each one's place there.
    struct PinEntry {
        PinListener* listener;
        InputWatch* watch;
        std::size_t index;
    };
    std::array<std::vector<PinEntry>, kCount> by_pin_{};
    uint32_t listened_ = 0;  // the pins with listeners
    // The pins whose list is one listener, one watch, or a watch and then one
    // listener without: the leading watch (or none) with its listener and
    // place in listeners_, and the one call to make (or none) while the
    // watch does not want the update, with its place. notify_one() makes
    // that call without the walk over the list, as chip select's change
    // reaches the TDC past PIO0's watch (callgrind, one simulated second at
    // 10 MHz: 306 M host instructions instead of 312 M).
    struct OnlyCall {
        InputWatch* lead = nullptr;
        PinListener* lead_listener = nullptr;
        std::size_t lead_index = 0;
        bool lone_watch = false;
        PinListener* listener = nullptr;
        std::size_t index = 0;
    };
    uint32_t one_call_ = 0;
    std::array<OnlyCall, kCount> only_{};
    bool listener_index_ = true;
    uint64_t listeners_version_ = 0;
    bool shortcuts_ = true;
    uint64_t short_ways_ = 0;  // one-pin paths and rounds taken
    // What keeps the one-pin paths off their short way: an update under
    // way, no listener index (too many listeners, or the reference mode),
    // pins pending or left stale by an update that did not finish (kept up
    // to date whenever no update is under way).
    enum : uint32_t { kUpdating = 1, kUnindexed = 2, kUnsettled = 4 };
    uint32_t busy_ = 0;
    uint32_t pending_ = 0;
    // Of the pending pins, those pending only for a change of the devices' drives.
    uint32_t drive_pending_ = 0;
    // Pins a drive conflict left unresolved; while there are any, an update
    // takes only the pins it resolves, leaving these as they were.
    uint32_t stale_ = 0;
};

// A device's hold on pins. A device that drives lines owns one PinDriver.
class PinDriver {
public:
    explicit PinDriver(Pins& pins);
    ~PinDriver();
    PinDriver(const PinDriver&) = delete;
    PinDriver& operator=(const PinDriver&) = delete;

    void drive(unsigned gpio, bool level, Strength strength = Strength::Strong);
    void release(unsigned gpio);
    void release_all();
    bool driving(unsigned gpio) const { return (mask_ >> gpio) & 1u; }
    // Driving it, strongly.
    bool strong(unsigned gpio) const { return hold_[gpio] == kStrongLowHold || hold_[gpio] == kStrongHighHold; }
    Pins& pins() { return pins_; }

private:
    friend class Pins;
    // A hold on one pin: none, or its drive category (in the order of
    // Pins::drive_counts_) plus one.
    enum : uint8_t { kNoHold, kStrongLowHold, kStrongHighHold, kWeakLowHold, kWeakHighHold };
    Pins& pins_;
    uint32_t mask_ = 0;
    std::array<uint8_t, Pins::kCount> hold_{};
};

}  // namespace sim
