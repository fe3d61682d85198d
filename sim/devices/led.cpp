#include "sim/devices/led.h"

namespace sim {

Led::Led(DevicePort& port, unsigned gpio) : port_(port), gpio_(gpio) {
    port_.pins().listen(1u << gpio_, *this);
    pin_changed(gpio_);
}

Led::~Led() { port_.pins().unlisten(*this); }

void Led::pin_changed(unsigned) {
    const Pins& pins = port_.pins();
    const bool lit = pins.level(gpio_) && pins.driven(gpio_);
    if (lit == lit_) {
        return;
    }
    lit_ = lit;
    const Picos now = port_.acting_time();
    if (lit) {
        since_ = now;
        ++flashes_;
    } else {
        pulses_.push_back({since_, now - since_});
        lit_before_ += now - since_;
    }
}

Picos Led::lit_time() const { return lit_before_ + (lit_ ? port_.now() - since_ : 0); }

}  // namespace sim
