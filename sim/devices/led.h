// An LED with its series resistor from a pin to ground (GPIO 15 on the
// board): it lights while something drives the pin high. A pin that is only
// pulled up passes some 20 uA through the pull's 50 kOhm, too little to see,
// so it counts as dark. The LED never drives the pin: with about 1.8 V across
// it at that current it does not pull the pin below the pad's input threshold.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"
#include "sim/rp2040/pins.h"

namespace sim {

// The board's result LED.
constexpr unsigned kResultLedGpio = 15;

class Led : public Device, private PinListener {
public:
    struct Pulse {
        Picos start;   // the instant it lit
        Picos length;  // how long it stayed lit
    };

    Led(DevicePort& port, unsigned gpio);
    ~Led() override;
    const char* name() const override { return "LED"; }
    unsigned gpio() const { return gpio_; }

    bool lit() const { return lit_; }
    // Every flash that has ended, in order; one still lit is not among them.
    const std::vector<Pulse>& pulses() const { return pulses_; }
    // Flashes begun, the one still lit included.
    uint64_t flashes() const { return flashes_; }
    // The time lit from the start of the run up to now.
    Picos lit_time() const;

private:
    void pin_changed(unsigned gpio) override;

    DevicePort& port_;
    unsigned gpio_;
    bool lit_ = false;
    Picos since_ = 0;
    Picos lit_before_ = 0;  // of the pulses that have ended
    uint64_t flashes_ = 0;
    std::vector<Pulse> pulses_;
};

}  // namespace sim
