#include "sim/devices/reference_clock.h"

#include <cmath>

#include "sim/model_time.h"

namespace sim {

ReferenceClock::ReferenceClock(Chip& chip, double internal_error_ppb, bool external, unsigned indicator_gpio)
    : chip_(chip), error_ppb_(internal_error_ppb), gpio_(indicator_gpio), driver_(chip.pins()) {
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
    const Picos t = acting_time(chip_);
    Segment s;
    s.t0 = t;
    s.at0 = periods_at(Instant{t, 0.0});
    s.external = on;
    s.hz = hz_for(on);
    segments_.push_back(s);
    show(on);
}

ReferenceClock::Periods ReferenceClock::periods_at(Instant t) const {
    std::size_t i = segments_.size() - 1;
    while (i > 0 && segments_[i].t0 > t.ps) --i;
    const Segment& s = segments_[i];
    const double dt_ps = t.ps >= s.t0 ? static_cast<double>(t.ps - s.t0) + t.frac
                                      : -static_cast<double>(s.t0 - t.ps) + t.frac;
    const double total = s.at0.frac + s.hz * dt_ps / 1e12;  // a division keeps round values exact
    const double w = floor_phase(total);
    Periods p;
    p.whole = s.at0.whole + static_cast<int64_t>(w);
    p.frac = total - w;
    if (p.frac >= 1.0) {
        p.frac = 0.0;
        ++p.whole;
    }
    return p;
}

ReferenceClock::Periods ReferenceClock::difference(Periods a, Periods b) {
    Periods d;
    d.whole = a.whole - b.whole;
    d.frac = a.frac - b.frac;
    if (d.frac < 0.0) {
        d.frac += 1.0;
        --d.whole;
    }
    if (d.frac >= 1.0) {
        d.frac = 0.0;
        ++d.whole;
    }
    return d;
}

}  // namespace sim
