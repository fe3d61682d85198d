// The TDC's 10 MHz reference: the board's internal oscillator, off by a
// settable error, or an exact external reference. The board shows which on
// GPIO 20: it drives the line high while the external reference is in and
// leaves it to the pad's pull-down otherwise. Switching is phase-continuous: the count of
// reference periods goes on from where it was.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/device_port.h"
#include "sim/core/edge_source.h"
#include "sim/rp2040/pins.h"

namespace sim {

class ReferenceClock : public Device {
public:
    static constexpr double kNominalHz = 10e6;
    static constexpr unsigned kIndicatorGpio = 20;

    // A count of reference periods: whole periods and the fraction of one.
    struct Periods {
        int64_t whole = 0;
        double frac = 0.0;  // 0 <= frac < 1
    };

    ReferenceClock(DevicePort& port, double internal_error_ppb, bool external, unsigned indicator_gpio = kIndicatorGpio);
    const char* name() const override { return "reference"; }

    // From the acting instant on (sim/rp2040/model_time.h).
    void set_external(bool on);
    bool external() const { return segments_.back().external; }
    double internal_error_ppb() const { return error_ppb_; }
    double hz_now() const { return segments_.back().hz; }

    // Periods since power-up at instant t.
    Periods periods_at(Instant t) const;
    // a - b as whole periods and fraction.
    static Periods difference(Periods a, Periods b);

private:
    struct Segment {
        Picos t0 = 0;
        Periods at0;
        double hz = kNominalHz;
        bool external = false;
    };
    void show(bool external);
    double hz_for(bool external) const { return external ? kNominalHz : kNominalHz * (1.0 + error_ppb_ * 1e-9); }

    DevicePort& port_;
    double error_ppb_;
    unsigned gpio_;
    PinDriver driver_;
    std::vector<Segment> segments_;
};

// Inline: the TDC asks at every stamp.
inline ReferenceClock::Periods ReferenceClock::periods_at(Instant t) const {
    const Segment* sp = &segments_.back();
    while (sp != segments_.data() && sp->t0 > t.ps) --sp;
    const Segment& s = *sp;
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

inline ReferenceClock::Periods ReferenceClock::difference(Periods a, Periods b) {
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
