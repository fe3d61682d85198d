// The signal at the board's input and the divide-by-four prescaler behind it.
//
// The input is a square wave whose frequency may be changed at any instant
// (phase-continuous) and may drift linearly (hertz per second). Rising edges
// lie at whole phases (cycles since power-up), falling edges half a cycle
// later. The prescaler runs all the time; its output rises at every fourth
// input rising edge (phases 0, 4, 8, ...) and falls two cycles later. GPIO 16
// high switches it in: a multiplexer feeds either the input or the prescaler
// output to the edge counter (GPIO 21) and to the TDC's stop input, so both
// see the same edges. A switch can cut or join a pulse, as the multiplexer on
// the board does.
//
// Everything is computed from the phase, so edges can be counted and timed
// at any instant without one pin change per edge: the signal reaches the PWM
// through EdgeSource, not through the pin's level.
//
// A frequency of 0 is no signal. A negative drift stops the signal when the
// frequency reaches 0.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/device_port.h"
#include "sim/core/edge_source.h"
#include "sim/rp2040/pins.h"

namespace sim {

class SignalSource : public Device, public EdgeSource, private PinListener {
public:
    static constexpr unsigned kDefaultOutput = 21;
    static constexpr unsigned kDefaultSelect = 16;

    SignalSource(DevicePort& port, double hz, double drift_hz_per_s = 0.0, unsigned output_gpio = kDefaultOutput,
                 unsigned select_gpio = kDefaultSelect);
    ~SignalSource() override;
    const char* name() const override { return "signal source"; }

    // From the acting instant on (sim/rp2040/model_time.h), phase-continuous.
    void set_frequency(double hz);
    double frequency_at(Picos t) const;
    double drift() const { return drift_; }
    bool prescaler_in() const { return mux_.back().divisor != 1; }
    unsigned output_gpio() const { return output_; }

    // Rising edges of the input itself (before the prescaler) in (0, t].
    uint64_t input_edges_until(Picos t) const;

    uint64_t edges_until(Picos t, bool falling) const override;
    Instant time_of_edge(uint64_t n, bool falling) const override;
    // edges_until() from the segments and multiplexer settings alone, without
    // the steady stretch: the same counts, the longer way (to check the stretch).
    uint64_t edges_until_general(Picos t, bool falling) const;

private:
    struct Phase {
        int64_t whole = 0;
        double frac = 0.0;  // 0 <= frac < 1
    };
    struct Segment {       // the input from t0 on
        Picos t0 = 0;
        Phase phase0;
        double hz = 0.0;
        double drift = 0.0;     // Hz/s
        double stop_s = 0.0;    // seconds after t0 at which the frequency reaches 0 (a negative drift)
    };
    struct Mux {           // what the multiplexer passes on from ts on
        Picos ts = 0;
        unsigned divisor = 1;
        uint64_t base[2] = {0, 0};  // rising, falling edges counted before ts
        int64_t k0[2] = {0, 0};     // index of the last edge at or before ts
    };

    void pin_changed(unsigned gpio) override;
    void switch_prescaler(bool in, Picos t);
    // The steady stretch (sim/core/edge_source.h) from the last segment and setting.
    void open_stretch();
    Segment make_segment(Picos t, Phase phase, double hz) const;
    const Segment& segment_at(Picos t) const;
    Phase phase_at(Picos t) const;
    static Phase phase_in(const Segment& s, Picos t);
    // Index of the last edge at or before the phase, for the divisor.
    static int64_t edge_index(Phase p, unsigned divisor, bool falling);
    const Mux& mux_at(Picos t) const;
    // First instant at which the input reaches the phase (whole + frac).
    Instant time_of_phase(int64_t whole, double frac) const;

    DevicePort& port_;
    unsigned output_;
    unsigned select_;
    double drift_;
    std::vector<Segment> segments_;
    std::vector<Mux> mux_;
};

}  // namespace sim
