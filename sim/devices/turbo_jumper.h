// The turbo jumper between two pins (GPIO 1 and GPIO 2 on the board).
//
// The board fits a resistor of about 1 kOhm: when one end is driven (by the
// chip or another device) and the other is not, the other end follows
// through it, against the pad's pulls of 50 kOhm and more. Once both pins
// are outputs (the display's RS and RW after the jumper test) each keeps
// its own level and the resistor carries 3.3 mA where they differ, which
// both drivers stand. With neither end driven each pin keeps its pulls.
//
// A plain wire (Kind::wire) joins two outputs that fight whenever RS and RW
// differ: that is a drive conflict and stops the run.
#pragma once
#include <cstdint>

#include "sim/core/device_port.h"
#include "sim/rp2040/pins.h"

namespace sim {

class TurboJumper : public Device, private PinListener {
public:
    enum class Kind { resistor, wire };
    static constexpr double kOhms = 1000.0;

    explicit TurboJumper(Pins& pins, unsigned a = 1, unsigned b = 2, Kind kind = Kind::resistor);
    ~TurboJumper() override;
    const char* name() const override { return "turbo jumper"; }
    Kind kind() const { return kind_; }
    // Moments with both ends driven to different levels (through the resistor).
    uint64_t opposed() const { return opposed_; }

private:
    void pin_changed(unsigned gpio) override;
    void settle();

    Pins& pins_;
    unsigned a_, b_;
    Kind kind_;
    PinDriver driver_;
    uint64_t opposed_ = 0;
};

}  // namespace sim
