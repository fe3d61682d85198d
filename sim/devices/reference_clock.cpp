#include "sim/devices/reference_clock.h"

#include <cmath>


namespace sim {

ReferenceClock::ReferenceClock(DevicePort& port, double internal_error_ppb, bool external, unsigned indicator_gpio)
    : port_(port), error_ppb_(internal_error_ppb), gpio_(indicator_gpio), driver_(port.pins()) {
    Segment s;
    s.external = external;
    s.hz = hz_for(external);
    segments_.push_back(s);
    show(external);
}

void ReferenceClock::show(bool external) {
    // High while the external reference is in; otherwise the line is left to the pad's pull-down.
    if (external) {
        driver_.drive(gpio_, true);
    } else {
        driver_.release(gpio_);
    }
}

void ReferenceClock::set_external(bool on) {
    if (on == external()) return;
    const Picos t = port_.acting_time();
    Segment s;
    s.t0 = t;
    s.at0 = periods_at(Instant{t, 0.0});
    s.external = on;
    s.hz = hz_for(on);
    segments_.push_back(s);
    show(on);
}

}  // namespace sim
