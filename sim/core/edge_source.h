// A pin level that follows a known waveform too fast to be modelled as pin
// changes (an input signal of tens of MHz). Instead of one pin update per
// edge, the models that count or time its edges (PWM edge counting, the TDC)
// ask the waveform: how many edges up to an instant, and when edge n comes.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/core/clock_units.h"

namespace sim {

// An instant finer than the picosecond grid: ps + frac, 0 <= frac < 1.
struct Instant {
    Picos ps = 0;
    double frac = 0.0;
    // The first whole picosecond at or after the instant.
    Picos ceil() const { return frac > 0.0 ? ps + 1 : ps; }
    bool never() const { return ps == kNever; }
};

constexpr Instant kNeverInstant{kNever, 0.0};

// std::floor for the phases and instants of the waveforms, which are hardly
// ever negative: above zero and below 2^63 the conversion to an integer is
// exact and far cheaper than the library call.
inline double floor_phase(double x) {
    return (x > 0.0 && x < 9.2e18) ? static_cast<double>(static_cast<int64_t>(x)) : std::floor(x);
}
// floor_phase(x) as an integer and as a double, the whole part converted once.
inline int64_t floor_phase_split(double x, double& floor_x) {
    if (x > 0.0 && x < 9.2e18) {
        const int64_t w = static_cast<int64_t>(x);
        floor_x = static_cast<double>(w);
        return w;
    }
    floor_x = std::floor(x);
    return static_cast<int64_t>(floor_x);
}

class EdgeSource {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The waveform changes its course from instant `from` on; edges
        // planned after it may not come.
        virtual void waveform_changed(Picos from) = 0;
    };

    virtual ~EdgeSource() = default;
    // Rising (or falling) edges in (0, t]. Monotonic in t.
    virtual uint64_t edges_until(Picos t, bool falling) const = 0;
    // The instant of edge n (1-based, as counted by edges_until) as far as the
    // waveform is known now; kNeverInstant when it does not come.
    virtual Instant time_of_edge(uint64_t n, bool falling) const = 0;
    // edges_until(t, falling), inline while t lies in the steady stretch the
    // source lays open (the counters ask at every look).
    uint64_t count(Picos t, bool falling) const {
        return (t >= steady_.from && steady_.from != kNever) ? steady_edges(t, falling) : edges_until(t, falling);
    }

    void add_listener(Listener& l) { listeners_.push_back(&l); }
    void remove_listener(Listener& l);

protected:
    // From `from` on (until the listeners hear of a change) the waveform runs
    // at a constant frequency: the phase is whole0 + frac0 + hz (t - t0),
    // whole cycles rising, half ones falling, divided by `divisor` behind a
    // prescaler whose edge index k0 was counted as base. kNever: no stretch.
    struct Steady {
        Picos from = kNever;
        Picos t0 = 0;
        int64_t whole0 = 0;
        double frac0 = 0.0;  // 0 <= frac0 < 1
        double hz = 0.0;
        int64_t divisor = 1;
        uint64_t base[2] = {0, 0};  // rising, falling
        int64_t k0[2] = {0, 0};
    };
    // The count at t >= steady_.from, the arithmetic of the source's own phase
    // computation step for step (so bit for bit the same).
    uint64_t steady_edges(Picos t, bool falling) const;
    void notify(Picos from);

    Steady steady_;

private:
    std::vector<Listener*> listeners_;
};

inline void EdgeSource::remove_listener(Listener& l) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (*it == &l) {
            listeners_.erase(it);
            return;
        }
    }
}

inline uint64_t EdgeSource::steady_edges(Picos t, bool falling) const {
    const Steady& s = steady_;
    int64_t whole = s.whole0;
    double frac = s.frac0;
    if (t > s.t0) {
        const double total = s.frac0 + (s.hz * static_cast<double>(t - s.t0)) / 1e12;
        double wd;
        whole += floor_phase_split(total, wd);
        frac = total - wd;
        if (frac >= 1.0) {  // rounding at the top of the interval
            frac = 0.0;
            ++whole;
        }
    }
    // The index of the last edge at or before the phase.
    const int f = falling ? 1 : 0;
    int64_t k;
    if (s.divisor == 1) {
        k = (!falling || frac >= 0.5) ? whole : whole - 1;
    } else {
        const int64_t a = falling ? whole - s.divisor / 2 : whole;
        const int64_t q = a / s.divisor;
        k = (a % s.divisor != 0 && a < 0) ? q - 1 : q;  // floor division (divisor > 0)
    }
    k -= s.k0[f];
    return s.base[f] + static_cast<uint64_t>(k > 0 ? k : 0);
}

inline void EdgeSource::notify(Picos from) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i]->waveform_changed(from);
    }
}

}  // namespace sim
