// The turbo jumper: a wire between two pins (GPIO 1 and GPIO 2 on the board).
// When one end is driven (by the chip or another device) and the other is
// not, the other end follows. With neither end driven each pin keeps its own
// pulls; with both ends driven the wire shorts two drivers, which is counted.
#pragma once
#include <cstdint>

#include "sim/board.h"
#include "sim/pins.h"

namespace sim {

class TurboJumper : public Device, private PinListener {
public:
    explicit TurboJumper(Pins& pins, unsigned a = 1, unsigned b = 2);
    ~TurboJumper() override;
    const char* name() const override { return "turbo jumper"; }
    uint64_t shorts() const { return shorts_; }  // both ends driven to different levels

private:
    void pin_changed(unsigned gpio) override;
    void settle();

    Pins& pins_;
    unsigned a_, b_;
    PinDriver driver_;
    uint64_t shorts_ = 0;
};

}  // namespace sim
