#include "sim/devices/signal_source.h"

#include <cmath>
#include <limits>


namespace sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Divisions rather than products with 1e-12 keep round values exact (3 MHz
// for 1 us is 3 cycles, not 2.9999999999999996).
double seconds_between(Picos from, Picos to) { return static_cast<double>(to - from) / 1e12; }

}  // namespace

SignalSource::SignalSource(DevicePort& port, double hz, double drift_hz_per_s, unsigned output_gpio, unsigned select_gpio)
    : port_(port), output_(output_gpio), select_(select_gpio), drift_(drift_hz_per_s) {
    segments_.push_back(make_segment(0, Phase{}, hz));
    Mux direct;
    for (int f = 0; f < 2; ++f) direct.k0[f] = edge_index(Phase{}, 1, f == 1);  // the first falling edge is index 0
    mux_.push_back(direct);
    port_.pins().listen(1u << select_, *this);
    port_.attach_edge_source(output_, this);
    if (port_.pins().level(select_)) {
        switch_prescaler(true, port_.now());
    }
    open_stretch();
}

void SignalSource::open_stretch() {
    const Segment& s = segments_.back();
    const Mux& m = mux_.back();
    steady_ = Steady{};
    if (s.drift != 0.0) {
        return;  // no constant frequency: edges_until_general() counts
    }
    steady_.from = s.t0 > m.ts ? s.t0 : m.ts;
    steady_.t0 = s.t0;
    steady_.whole0 = s.phase0.whole;
    steady_.frac0 = s.phase0.frac;
    steady_.hz = s.hz;
    steady_.divisor = m.divisor;
    for (int f = 0; f < 2; ++f) {
        steady_.base[f] = m.base[f];
        steady_.k0[f] = m.k0[f];
    }
}

SignalSource::~SignalSource() {
    port_.attach_edge_source(output_, nullptr);
    port_.pins().unlisten(*this);
}

SignalSource::Segment SignalSource::make_segment(Picos t, Phase phase, double hz) const {
    Segment s;
    s.t0 = t;
    s.phase0 = phase;
    s.hz = hz > 0.0 ? hz : 0.0;
    s.drift = drift_;
    s.stop_s = (drift_ < 0.0) ? s.hz / -drift_ : kInf;
    return s;
}

inline const SignalSource::Segment& SignalSource::segment_at(Picos t) const {
    const Segment* s = &segments_.back();
    while (s != segments_.data() && s->t0 > t) --s;
    return *s;
}

inline SignalSource::Phase SignalSource::phase_in(const Segment& s, Picos t) {
    if (t <= s.t0) return s.phase0;
    double dps = static_cast<double>(t - s.t0);
    double total;
    if (s.drift == 0.0) {
        // The same sum without the drift's term, which is 0 (and no stop).
        total = s.phase0.frac + (s.hz * dps) / 1e12;
    } else {
        if (dps > s.stop_s * 1e12) dps = s.stop_s * 1e12;
        total = s.phase0.frac + (s.hz * dps + 0.5 * s.drift * dps * (dps / 1e12)) / 1e12;
    }
    double w;
    const int64_t whole = floor_phase_split(total, w);
    Phase p;
    p.whole = s.phase0.whole + whole;
    p.frac = total - w;
    if (p.frac >= 1.0) {  // rounding at the top of the interval
        p.frac = 0.0;
        ++p.whole;
    }
    return p;
}

inline SignalSource::Phase SignalSource::phase_at(Picos t) const { return phase_in(segment_at(t), t); }

double SignalSource::frequency_at(Picos t) const {
    const Segment& s = segment_at(t);
    double dt = t > s.t0 ? seconds_between(s.t0, t) : 0.0;
    if (dt > s.stop_s) return 0.0;
    return s.hz + s.drift * dt;
}

void SignalSource::set_frequency(double hz) {
    const Picos t = port_.acting_time();
    const Phase p = phase_at(t);
    // Segments after t (none in practice) would be superseded.
    while (segments_.size() > 1 && segments_.back().t0 > t) segments_.pop_back();
    if (segments_.back().t0 == t) {
        segments_.back() = make_segment(t, p, hz);
    } else {
        segments_.push_back(make_segment(t, p, hz));
    }
    open_stretch();
    notify(t);
}

inline int64_t SignalSource::edge_index(Phase p, unsigned divisor, bool falling) {
    if (divisor == 1) {
        if (!falling) return p.whole;
        return p.frac >= 0.5 ? p.whole : p.whole - 1;
    }
    if (!falling) return floor_div(p.whole, divisor);
    return floor_div(p.whole - static_cast<int64_t>(divisor / 2), divisor);
}

inline const SignalSource::Mux& SignalSource::mux_at(Picos t) const {
    const Mux* m = &mux_.back();
    while (m != mux_.data() && m->ts > t) --m;
    return *m;
}

uint64_t SignalSource::input_edges_until(Picos t) const {
    const int64_t k = edge_index(phase_at(t), 1, false);
    return k > 0 ? static_cast<uint64_t>(k) : 0;
}

uint64_t SignalSource::edges_until(Picos t, bool falling) const {
    if (t >= steady_.from && steady_.from != kNever) {
        return steady_edges(t, falling);
    }
    return edges_until_general(t, falling);
}

uint64_t SignalSource::edges_until_general(Picos t, bool falling) const {
    const Mux& m = mux_at(t);
    const int f = falling ? 1 : 0;
    const int64_t k = edge_index(phase_at(t), m.divisor, falling) - m.k0[f];
    return m.base[f] + static_cast<uint64_t>(k > 0 ? k : 0);
}

Instant SignalSource::time_of_edge(uint64_t n, bool falling) const {
    const int f = falling ? 1 : 0;
    // The multiplexer setting the edge belongs to: the last whose edges start before n.
    const Mux* mp = &mux_.back();
    while (mp != mux_.data() && mp->base[f] >= n) --mp;
    const Mux& m = *mp;
    const int64_t j = m.k0[f] + static_cast<int64_t>(n - m.base[f]);
    const int64_t d = m.divisor;
    if (!falling) return time_of_phase(j * d, 0.0);
    if (d == 1) return time_of_phase(j, 0.5);
    return time_of_phase(j * d + d / 2, 0.0);
}

inline Instant SignalSource::time_of_phase(int64_t whole, double frac) const {
    // The last segment that starts at or before the phase holds it.
    auto starts_after = [&](const Segment& s) {
        return s.phase0.whole > whole || (s.phase0.whole == whole && s.phase0.frac > frac);
    };
    const Segment* sp = &segments_.back();
    while (sp != segments_.data() && starts_after(*sp)) --sp;
    const Segment& s = *sp;
    const double delta = static_cast<double>(whole - s.phase0.whole) + (frac - s.phase0.frac);
    if (delta <= 0.0) return Instant{s.t0, 0.0};
    double ps;
    if (s.drift == 0.0) {
        if (s.hz <= 0.0) return kNeverInstant;
        ps = delta * 1e12 / s.hz;
    } else {
        const double disc = s.hz * s.hz + 2.0 * s.drift * delta;
        if (disc < 0.0) return kNeverInstant;
        const double den = s.hz + std::sqrt(disc);
        if (den <= 0.0) return kNeverInstant;
        ps = 2.0 * delta * 1e12 / den;
        if (ps > s.stop_s * 1e12) return kNeverInstant;
    }
    if (!(ps < 1.8e19)) return kNeverInstant;
    // floor_phase(), the whole picoseconds converted once (ps >= 0 here)
    if (ps > 0.0 && ps < 9.2e18) {
        const int64_t whole_ps = static_cast<int64_t>(ps);
        return Instant{s.t0 + static_cast<Picos>(whole_ps), ps - static_cast<double>(whole_ps)};
    }
    const double whole_ps = floor_phase(ps);
    return Instant{s.t0 + static_cast<Picos>(whole_ps), ps - whole_ps};
}

void SignalSource::switch_prescaler(bool in, Picos t) {
    const unsigned divisor = in ? 4 : 1;
    if (divisor == mux_.back().divisor) return;
    Mux m;
    m.ts = t;
    m.divisor = divisor;
    const Phase p = phase_at(t);
    for (int f = 0; f < 2; ++f) {
        m.base[f] = edges_until(t, f == 1);
        m.k0[f] = edge_index(p, divisor, f == 1);
    }
    mux_.push_back(m);
    open_stretch();
    notify(t);
}

void SignalSource::pin_changed(unsigned gpio) {
    if (gpio == select_) {
        switch_prescaler(port_.pins().level(select_), port_.acting_time());
    }
}

}  // namespace sim
