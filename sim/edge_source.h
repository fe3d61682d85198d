// A pin level that follows a known waveform too fast to be modelled as pin
// changes (an input signal of tens of MHz). Instead of one pin update per
// edge, the models that count or time its edges (PWM edge counting, the TDC)
// ask the waveform: how many edges up to an instant, and when edge n comes.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/clock_units.h"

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

    void add_listener(Listener& l) { listeners_.push_back(&l); }
    void remove_listener(Listener& l);

protected:
    void notify(Picos from);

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

inline void EdgeSource::notify(Picos from) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i]->waveform_changed(from);
    }
}

}  // namespace sim
