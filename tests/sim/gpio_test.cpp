// Pads, function select and overrides, SIO, devices on pins, the turbo jumper.
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/devices/turbo_jumper.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

class GpioTest : public ChipTest {
protected:
    void SetUp() override { release(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0); }
    bool in(unsigned n) { return (rd(hw::sio::GPIO_IN) >> n) & 1u; }
    void sio(unsigned n) { wr(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO); }
    void pad(unsigned n, uint32_t v) { wr(hw::pads_bank0::gpio(n), v); }
};

struct PullCase {
    const char* what;
    uint32_t pad;
    bool level;
};

class PadPullTest : public GpioTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(PadPullTest, PullsDecideTheLevelOfAnUndrivenPin) {
    const PullCase& c = GetParam();
    sio(9);
    pad(9, c.pad);
    EXPECT_EQ(in(9), c.level) << c.what;
}

using hw::pads_bank0::IE;
using hw::pads_bank0::PDE;
using hw::pads_bank0::PUE;
INSTANTIATE_TEST_SUITE_P(Pads, PadPullTest,
                         ::testing::Values(PullCase{"reset value 0x56: pull-down", hw::pads_bank0::RESET_VALUE, false},
                                           PullCase{"pull-up", IE | PUE, true},
                                           PullCase{"pull-up, input disabled", PUE, false},
                                           PullCase{"pull-down", IE | PDE, false}));

TEST_F(GpioTest, BothPullsKeepTheLastDrivenLevel) {
    sim::PinDriver outside(chip.pins());
    pad(5, IE | PUE | PDE);
    for (bool level : {true, false, true}) {
        outside.drive(5, level);
        outside.release(5);
        EXPECT_EQ(in(5), level);
    }
}

TEST_F(GpioTest, SioDrivesOnlyWithItsFunctionSelectedAndReadsBack) {
    wr(hw::sio::GPIO_OE_SET, 1u << 13);
    wr(hw::sio::GPIO_OUT_SET, 1u << 13);
    EXPECT_FALSE(in(13));  // FUNCSEL still NULL: the pull-down decides
    sio(13);
    EXPECT_TRUE(in(13));
    wr(hw::sio::GPIO_OUT_CLR, 1u << 13);
    EXPECT_FALSE(in(13));
    wr(hw::sio::GPIO_OUT_XOR, 1u << 13);
    EXPECT_TRUE(in(13));
    EXPECT_EQ(rd(hw::sio::GPIO_OUT), 1u << 13);
    wr(hw::sio::GPIO_OE_CLR, 1u << 13);
    EXPECT_EQ(rd(hw::sio::GPIO_OE), 0u);
    EXPECT_FALSE(in(13));
    wr(hw::sio::GPIO_OE_XOR, 1u << 13);
    EXPECT_TRUE(chip.pins().chip_drives(13));
}

struct OverrideCase {
    const char* what;
    uint32_t ctrl_extra;
    uint32_t pad;
    bool drives;
    bool level;
};

class OverrideTest : public GpioTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(OverrideTest, OutputOverridesAndOutputDisable) {
    const OverrideCase& c = GetParam();
    wr(hw::sio::GPIO_OE_SET, 1u << 3);
    wr(hw::sio::GPIO_OUT_SET, 1u << 3);
    wr(hw::io_bank0::gpio_ctrl(3), hw::io_bank0::FUNC_SIO | c.ctrl_extra);
    pad(3, c.pad);
    EXPECT_EQ(chip.pins().chip_drives(3), c.drives) << c.what;
    EXPECT_EQ(chip.pins().level(3), c.level) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Overrides, OverrideTest,
    ::testing::Values(OverrideCase{"as is", 0, IE | PDE, true, true},
                      OverrideCase{"OUTOVER invert", 1u << hw::io_bank0::CTRL_OUTOVER_LSB, IE | PDE, true, false},
                      OverrideCase{"OUTOVER low", 2u << hw::io_bank0::CTRL_OUTOVER_LSB, IE | PUE, true, false},
                      OverrideCase{"OEOVER disable", 2u << hw::io_bank0::CTRL_OEOVER_LSB, IE | PDE, false, false},
                      OverrideCase{"pad OD beats OEOVER enable", 3u << hw::io_bank0::CTRL_OEOVER_LSB,
                                   IE | PDE | hw::pads_bank0::OD, false, false}));

TEST_F(GpioTest, InputInversionActsOnThePeripheralSideNotOnThePad) {
    sio(17);
    pad(17, IE | PUE);
    ASSERT_TRUE(in(17));
    wr(hw::io_bank0::gpio_ctrl(17), 0x10005);  // FUNCSEL SIO, INOVER = invert
    EXPECT_FALSE(in(17));
    EXPECT_TRUE(chip.pins().level(17));
    const uint32_t status = rd(hw::io_bank0::gpio_status(17));
    EXPECT_NE(status & (1u << 17), 0u);  // INFROMPAD: before the override
    EXPECT_EQ(status & (1u << 19), 0u);  // INTOPERI: after it
    wr(hw::io_bank0::gpio_ctrl(17), hw::io_bank0::FUNC_SIO | (2u << hw::io_bank0::CTRL_INOVER_LSB));
    EXPECT_FALSE(in(17));
    pad(17, IE | PDE);
    wr(hw::io_bank0::gpio_ctrl(17), hw::io_bank0::FUNC_SIO | (3u << hw::io_bank0::CTRL_INOVER_LSB));
    EXPECT_TRUE(in(17));
}

TEST_F(GpioTest, DeviceDrivesBeatPullsAndLoseToTheChip) {
    sim::PinDriver device(chip.pins());
    pad(8, IE | PUE);
    device.drive(8, false, sim::Strength::Weak);
    EXPECT_FALSE(in(8));  // a board resistor against the pad's pull-up
    device.drive(8, false);
    EXPECT_FALSE(in(8));
    sio(8);
    wr(hw::sio::GPIO_OUT_SET, 1u << 8);
    const uint64_t before = chip.pins().conflicts();
    // The chip's output against the device's strong drive: a short, which stops the run.
    EXPECT_THROW(wr(hw::sio::GPIO_OE_SET, 1u << 8), sim::DriveConflict);
    EXPECT_GT(chip.pins().conflicts(), before);
    device.release(8);
    EXPECT_TRUE(in(8));
    wr(hw::sio::GPIO_OE_CLR, 1u << 8);
    EXPECT_TRUE(in(8));
}

// A device that lets go of all its lines at once takes them up again as before.
TEST_F(GpioTest, ADeviceLetsGoOfAllItsLinesAndDrivesThemAgain) {
    sim::PinDriver device(chip.pins());
    pad(5, IE | PUE);
    pad(6, IE | PUE);
    for (int round = 0; round < 2; ++round) {
        device.drive(5, false);
        device.drive(6, false, sim::Strength::Weak);
        EXPECT_FALSE(in(5)) << "round " << round;
        EXPECT_FALSE(in(6)) << "round " << round;
        EXPECT_TRUE(device.driving(5) && device.strong(5) && !device.strong(6));
        device.release_all();
        EXPECT_TRUE(in(5)) << "round " << round;
        EXPECT_TRUE(in(6)) << "round " << round;
        EXPECT_FALSE(device.driving(5) || device.driving(6) || device.strong(5));
    }
}

TEST_F(GpioTest, OpenDrainLinesGoLowWhenAnyDeviceDrivesLow) {
    sim::PinDriver a(chip.pins()), b(chip.pins());
    pad(26, IE | PUE);
    a.drive(26, true);
    b.drive(26, false);
    EXPECT_FALSE(in(26));
    b.release(26);
    EXPECT_TRUE(in(26));
}

class EdgeRecorder : public sim::PinListener {
public:
    explicit EdgeRecorder(sim::Pins& pins) : pins_(pins) { pins_.listen(1u << 3, *this); }
    ~EdgeRecorder() override { pins_.unlisten(*this); }
    void pin_changed(unsigned gpio) override { levels.push_back(pins_.level(gpio)); }
    std::vector<bool> levels;

private:
    sim::Pins& pins_;
};

TEST_F(GpioTest, ListenersSeeEachLevelChangeOfTheirPins) {
    EdgeRecorder rec(chip.pins());
    sio(3);
    wr(hw::sio::GPIO_OE_SET, 1u << 3);
    wr(hw::sio::GPIO_OUT_SET, 1u << 3);
    wr(hw::sio::GPIO_OUT_SET, 1u << 3);  // no change
    wr(hw::sio::GPIO_OUT_CLR, 1u << 3);
    wr(hw::sio::GPIO_OUT_SET, 1u << 4);  // another pin
    // OE on (still low: no level change, but the drive changed), high, low.
    EXPECT_EQ(rec.levels, (std::vector<bool>{false, true, false}));
}

// A conflict stops the update at the pin: that pin keeps its state, and a
// later change of another pin does not settle it silently, past its listeners.
TEST_F(GpioTest, APinLeftByAConflictChangesOnlyWithItsOwnUpdate) {
    EdgeRecorder rec(chip.pins());
    sim::PinDriver device(chip.pins());
    sio(3);
    sio(4);
    device.drive(3, true);
    ASSERT_EQ(rec.levels, (std::vector<bool>{true}));
    EXPECT_THROW(wr(hw::sio::GPIO_OE_SET, 1u << 3), sim::DriveConflict);  // the chip drives it low
    EXPECT_TRUE(in(3));
    EXPECT_FALSE(chip.pins().chip_drives(3));
    wr(hw::sio::GPIO_OE_SET, 1u << 4);
    wr(hw::sio::GPIO_OUT_SET, 1u << 4);
    EXPECT_TRUE(in(4));
    EXPECT_TRUE(in(3));
    EXPECT_EQ(rec.levels, (std::vector<bool>{true}));
    device.release(3);  // now the chip's low takes the line, and the listener hears of it
    EXPECT_FALSE(in(3));
    EXPECT_TRUE(chip.pins().chip_drives(3));
    EXPECT_EQ(rec.levels, (std::vector<bool>{true, false}));
}

// Listeners of one pin are called in the order they registered, also when
// one of them adds or removes listeners, or drives another pin, in its call.
class OrderRecorder : public sim::PinListener {
public:
    OrderRecorder(sim::Pins& pins, std::vector<int>& log, int id, uint32_t mask)
        : pins_(pins), log_(log), id_(id) {
        pins_.listen(mask, *this);
    }
    ~OrderRecorder() override { pins_.unlisten(*this); }
    void pin_changed(unsigned gpio) override {
        log_.push_back(id_ * 100 + static_cast<int>(gpio));
        if (on_change) on_change(gpio);
    }
    std::function<void(unsigned)> on_change;

private:
    sim::Pins& pins_;
    std::vector<int>& log_;
    int id_;
};

TEST_F(GpioTest, ListenersOfAPinKeepTheirOrderWhileTheyComeAndGo) {
    std::vector<int> log;
    sim::Pins& pins = chip.pins();
    sim::PinDriver device(pins);
    OrderRecorder first(pins, log, 1, 1u << 3);
    auto second = std::make_unique<OrderRecorder>(pins, log, 2, (1u << 3) | (1u << 5));
    OrderRecorder third(pins, log, 3, 1u << 3);
    std::unique_ptr<OrderRecorder> late;
    // The first removes the second and adds a fourth: the third and the
    // fourth hear of this change, the second does not.
    first.on_change = [&](unsigned) {
        if (second) {
            second.reset();
            late = std::make_unique<OrderRecorder>(pins, log, 4, 1u << 3);
        }
    };
    // The third drives GPIO 5 to the level of GPIO 3 from its call: the
    // listener of GPIO 5 hears of it after every listener of GPIO 3.
    third.on_change = [&](unsigned gpio) {
        if (gpio == 3) device.drive(5, pins.level(3));
    };
    OrderRecorder fifth(pins, log, 5, 1u << 5);
    sio(3);
    wr(hw::sio::GPIO_OE_SET, 1u << 3);  // driven low: a change of drive, GPIO 5 stays low
    EXPECT_EQ(log, (std::vector<int>{103, 303, 403}));
    log.clear();
    wr(hw::sio::GPIO_OUT_SET, 1u << 3);
    EXPECT_EQ(log, (std::vector<int>{103, 303, 403, 505}));
    EXPECT_TRUE(pins.level(5));
}

// A pin's only listener adds another one for the pin in its call, on a change
// by a device and on one by the chip: the new one hears of that change too.
TEST_F(GpioTest, AListenerAddedByAPinsOnlyListenerHearsOfTheChange) {
    std::vector<int> log;
    sim::Pins& pins = chip.pins();
    sim::PinDriver device(pins);
    for (const bool by_chip : {false, true}) {
        if (by_chip) {
            device.release(5);
            sio(5);
            wr(hw::sio::GPIO_OE_SET, 1u << 5);
        }
        log.clear();
        OrderRecorder only(pins, log, 1, 1u << 5);
        std::unique_ptr<OrderRecorder> added;
        only.on_change = [&](unsigned) {
            if (!added) added = std::make_unique<OrderRecorder>(pins, log, 2, 1u << 5);
        };
        if (by_chip) {
            wr(hw::sio::GPIO_OUT_SET, 1u << 5);
        } else {
            device.drive(5, true);
        }
        EXPECT_EQ(log, (std::vector<int>{105, 205})) << (by_chip ? "the chip's output" : "a device's drive");
    }
}

TEST_F(GpioTest, IoBankResetReleasesThePins) {
    sio(6);
    pad(6, IE | PDE);
    wr(hw::sio::GPIO_OE_SET, 1u << 6);
    wr(hw::sio::GPIO_OUT_SET, 1u << 6);
    ASSERT_TRUE(in(6));
    wr(hw::resets::RESET + hw::ALIAS_SET, hw::resets::IO_BANK0);
    release(hw::resets::IO_BANK0);
    EXPECT_EQ(rd(hw::io_bank0::gpio_ctrl(6)), hw::io_bank0::CTRL_RESET_VALUE);
    EXPECT_FALSE(in(6));
}

// The start-up's jumper test: GPIO 1 drives low and GPIO 2 must follow; then
// GPIO 2 drives low and the released GPIO 1 must follow.
struct JumperCase {
    const char* what;
    bool jumper;
    bool gpio2_held_low;
    bool gpio2_after_first;
    bool gpio1_after_reverse;
};

class TurboJumperTest : public GpioTest, public ::testing::WithParamInterface<JumperCase> {};

TEST_P(TurboJumperTest, FollowsTheDrivenEnd) {
    const JumperCase& c = GetParam();
    std::unique_ptr<sim::TurboJumper> jumper;
    if (c.jumper) jumper = std::make_unique<sim::TurboJumper>(chip.pins(), 1, 2);
    sim::PinDriver holder(chip.pins());
    if (c.gpio2_held_low) holder.drive(2, false);
    for (unsigned n : {1u, 2u}) {
        sio(n);
        wr(hw::pads_bank0::gpio(n) + hw::ALIAS_SET, PUE);
        wr(hw::pads_bank0::gpio(n) + hw::ALIAS_CLR, PDE);
    }
    EXPECT_TRUE(in(1)) << c.what;
    wr(hw::sio::GPIO_OE_SET, 1u << 1);
    wr(hw::sio::GPIO_OUT_CLR, 1u << 1);
    EXPECT_EQ(in(2), c.gpio2_after_first) << c.what;
    wr(hw::sio::GPIO_OE_CLR, 1u << 1);
    wr(hw::sio::GPIO_OUT_CLR, (1u << 1) | (1u << 2));
    wr(hw::sio::GPIO_OE_SET, 1u << 2);
    EXPECT_EQ(in(1), c.gpio1_after_reverse) << c.what;
    if (jumper) {
        EXPECT_EQ(jumper->opposed(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Board, TurboJumperTest,
                         ::testing::Values(JumperCase{"jumper fitted", true, false, false, false},
                                           JumperCase{"no jumper", false, false, true, true},
                                           JumperCase{"GPIO 2 held low, no jumper", false, true, false, true}));

// Both ends driven apart, as RS and RW are during every data write: through
// the resistor each pin keeps its own level; a wire is a short that stops the run.
TEST_F(GpioTest, JumperWithBothEndsDrivenApart) {
    for (const auto kind : {sim::TurboJumper::Kind::resistor, sim::TurboJumper::Kind::wire}) {
        const bool wire = kind == sim::TurboJumper::Kind::wire;
        sim::TurboJumper jumper(chip.pins(), 1, 2, kind);
        sio(1);
        sio(2);
        wr(hw::sio::GPIO_OE_CLR, (1u << 1) | (1u << 2));
        wr(hw::sio::GPIO_OUT_SET, 1u << 1);
        wr(hw::sio::GPIO_OUT_CLR, 1u << 2);
        wr(hw::sio::GPIO_OE_SET, 1u << 1);
        EXPECT_TRUE(in(2)) << "GPIO 2 follows the driven GPIO 1 (wire " << wire << ")";
        if (wire) {
            EXPECT_THROW(wr(hw::sio::GPIO_OE_SET, 1u << 2), sim::DriveConflict);
        } else {
            wr(hw::sio::GPIO_OE_SET, 1u << 2);
            EXPECT_TRUE(in(1));
            EXPECT_FALSE(in(2));
            EXPECT_GT(jumper.opposed(), 0u);
        }
        wr(hw::sio::GPIO_OE_CLR, (1u << 1) | (1u << 2));
    }
    EXPECT_EQ(chip.pins().conflicts(), 1u);  // the wire's, and only that
}


// A board of a few pins with devices on them: one that records every call,
// one that drives other pins from its calls (as the TDC's interrupt line
// follows chip select), and two that watch the inputs as PIO0 does.
class PinWorld {
public:
    static constexpr unsigned kPins = 10;

    explicit PinWorld(bool indexed)
        : a(pins), b(pins), recorder(*this), follower(*this), watcher(*this, watch, "w"),
          first_watcher(*this, first_watch, "v") {
        // GPIO 8 has a watcher first and the follower after it (as chip select
        // has PIO0 and the TDC); GPIO 9 has the follower alone.
        pins.listen(1u << 8, first_watcher, &first_watch);
        // GPIO 6 and 7 have only the watcher, which reads GPIO 7 but not 6.
        pins.listen((1u << 6) - 1, recorder);
        pins.listen((1u << 2) | (1u << 4) | (1u << 8) | (1u << 9), follower);
        watch.reads = (1u << 1) | (1u << 3) | (1u << 7);
        pins.listen((1u << 8) - 1, watcher, &watch);
        // More listeners than the per-pin index takes: every update settles the long way.
        if (!indexed) {
            for (Silent& s : silent) pins.listen(0, s);
        }
    }
    ~PinWorld() {
        // The chip lets go first, so that the devices leave without a conflict.
        for (unsigned n = 0; n < kPins; ++n) pins.set_ctrl(n, 0x1f);
    }

    // What the chip, the devices and the listeners have seen so far.
    std::string state() const {
        std::string s = std::to_string(pins.levels()) + " " + std::to_string(pins.peripheral_inputs()) + " " +
                        std::to_string(pins.conflicts()) + " " + std::to_string(watch.seen) + " " +
                        std::to_string(first_watch.seen) + ":";
        for (unsigned n = 0; n < kPins; ++n) s += " " + std::to_string(pins.status(n));
        return s;
    }

    sim::Pins pins;
    sim::PinDriver a, b;
    sim::PinDriver follower_drive{pins};
    sim::Pins::InputWatch watch, first_watch;
    std::vector<std::string> log;

private:
    struct Recorder : sim::PinListener {
        explicit Recorder(PinWorld& w) : w(w) {}
        void pin_changed(unsigned gpio) override {
            w.log.push_back("r" + std::to_string(gpio) + (w.pins.level(gpio) ? "H" : "L") +
                            (w.pins.chip_drives(gpio) ? "c" : "-") + (w.pins.peripheral_input(gpio) ? "1" : "0"));
        }
        PinWorld& w;
    };
    struct Follower : sim::PinListener {
        explicit Follower(PinWorld& w) : w(w) {}
        void pin_changed(unsigned gpio) override {
            w.log.push_back("f" + std::to_string(gpio));
            if (gpio == 2) {
                if (w.pins.level(2)) {
                    w.follower_drive.drive(6, true);
                } else {
                    w.follower_drive.release(6);
                }
            }
            if (gpio == 4) {
                if (w.pins.level(4)) {
                    w.follower_drive.release(5);
                } else {
                    w.follower_drive.drive(5, false, sim::Strength::Weak);
                }
            }
            // From a pin's only call: a drive against the chip's, and one of a watched pin.
            if (gpio == 8) w.follower_drive.drive(1, w.pins.level(8));
            if (gpio == 9) {
                if (w.pins.level(9)) {
                    w.follower_drive.drive(6, true, sim::Strength::Weak);
                } else {
                    w.follower_drive.release(6);
                }
            }
        }
        PinWorld& w;
    };
    struct Watcher : sim::PinListener {
        Watcher(PinWorld& w, sim::Pins::InputWatch& watch, const char* name) : w(w), watch(watch), name(name) {}
        void pin_changed(unsigned gpio) override {
            w.log.push_back(name + std::to_string(gpio) + " " + std::to_string(watch.has_passed) + " " +
                            std::to_string(watch.passed) + " " + std::to_string(w.pins.peripheral_inputs()));
            watch.has_passed = false;
            watch.seen = w.pins.peripheral_inputs();
        }
        PinWorld& w;
        sim::Pins::InputWatch& watch;
        std::string name;
    };
    struct Silent : sim::PinListener {
        void pin_changed(unsigned) override {}
    };
    Recorder recorder;
    Follower follower;
    Watcher watcher, first_watcher;
    std::array<Silent, 65> silent;
};

// The one-pin updates take short ways while nothing else is under way; the
// settling loop takes every pin the long way. Over a random run of output,
// enable, drive, function select and pad changes both come to the same
// levels, inputs, status, conflicts and listener calls, in the same order.
TEST(PinUpdates, ShortWaysAgreeWithTheSettlingLoop) {
    PinWorld fast(true), reference(false);
    std::mt19937 random(2024);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    uint32_t sio_out = 0, sio_oe = 0, f3_out = 0, f3_oe = 0;
    const uint32_t pads[] = {IE | PDE, IE | PUE, IE | PUE | PDE, IE, PUE, IE | PDE | hw::pads_bank0::OD};
    const uint32_t funcs[] = {hw::io_bank0::FUNC_SIO, hw::io_bank0::FUNC_SIO, 3, 0x1f};
    for (int step = 0; step < 20000; ++step) {
        const unsigned gpio = pick(PinWorld::kPins);
        const uint32_t bit = 1u << gpio;
        const unsigned what = pick(100);
        const bool level = pick(2) != 0;
        const sim::Strength strength = pick(3) == 0 ? sim::Strength::Weak : sim::Strength::Strong;
        uint32_t ctrl = funcs[pick(4)];
        if (pick(4) == 0) ctrl |= pick(4) << hw::io_bank0::CTRL_OUTOVER_LSB;
        if (pick(4) == 0) ctrl |= pick(4) << hw::io_bank0::CTRL_OEOVER_LSB;
        if (pick(4) == 0) ctrl |= pick(4) << hw::io_bank0::CTRL_INOVER_LSB;
        const uint32_t pad = pads[pick(6)];
        const uint32_t f3_bits = pick(1u << PinWorld::kPins);
        const bool second_driver = pick(3) == 0;
        // The first watcher reads GPIO 8 only now and then, as PIO0's programs change.
        const uint32_t first_reads = pick(4) == 0 ? 1u << 8 : 0u;
        if (what < 30) {
            sio_out ^= bit;
        } else if (what < 40) {
            sio_oe ^= bit;
        } else if (what < 43) {
            f3_out = f3_bits;
        } else if (what < 45) {
            f3_oe ^= bit;
        }
        for (PinWorld* w : {&fast, &reference}) {
            sim::PinDriver& d = second_driver ? w->b : w->a;
            w->first_watch.reads = first_reads;
            try {
                if (what < 30) {
                    w->pins.set_function_out(sim::Pins::kFuncSio, sio_out);
                } else if (what < 40) {
                    w->pins.set_function_outputs(sim::Pins::kFuncSio, sio_out, sio_oe);
                } else if (what < 45) {
                    w->pins.set_function_outputs(3, f3_out, f3_oe);
                } else if (what < 75) {
                    d.drive(gpio, level, strength);
                } else if (what < 90) {
                    d.release(gpio);
                } else if (what < 94) {
                    w->pins.set_ctrl(gpio, ctrl);
                } else if (what < 98) {
                    w->pins.set_pad(gpio, pad);
                } else {
                    d.release_all();
                }
            } catch (const sim::DriveConflict&) {
                w->log.push_back("conflict");
            }
        }
        ASSERT_EQ(fast.state(), reference.state()) << "step " << step;
        ASSERT_EQ(fast.log, reference.log) << "step " << step;
    }
    EXPECT_GT(fast.pins.conflicts(), 0u);
    EXPECT_GT(fast.log.size(), 1000u);
}

}  // namespace
}  // namespace simtest
