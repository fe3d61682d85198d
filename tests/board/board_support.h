// Runs the whole firmware on the virtual board and collects what a user or a
// peer sees of the measurement: the results as they are evaluated (the trace
// points of the cycle), and the pins.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/rp2040/pins.h"

namespace boardtest {

using sim::Picos;
constexpr Picos kPsPerS = sim::kPsPerS;
constexpr Picos kPsPerMs = sim::kPsPerMs;

inline double seconds(Picos t) { return static_cast<double>(t) / 1e12; }
inline Picos at_seconds(double s) { return static_cast<Picos>(s * 1e12 + 0.5); }

// One evaluation with a positive result.
struct Result {
    double at;        // s
    double f;         // F1_ergebnis after the reference corrections, Hz
    uint32_t n;       // reg_ereignisse
    double t;         // eff_zeit1, s
    bool shown;       // false: the first result after a restart, discarded
};

// Every change of the watched pins, with its time.
class PinLog : private sim::PinListener {
public:
    struct Change {
        double at;
        unsigned gpio;
        bool level;
    };
    PinLog(sim::Chip& chip, uint32_t mask) : chip_(chip) {
        for (unsigned g = 0; g < sim::Pins::kCount; ++g) {
            if (mask & (1u << g)) initial_[g] = chip.pins().level(g);
        }
        chip.pins().listen(mask, *this);
    }
    ~PinLog() override { chip_.pins().unlisten(*this); }
    const std::vector<Change>& changes() const { return changes_; }
    // Rising edges of gpio in [from, to).
    unsigned rises(unsigned gpio, double from, double to) const {
        unsigned n = 0;
        for (const Change& c : changes_) {
            if (c.gpio == gpio && c.level && c.at >= from && c.at < to) ++n;
        }
        return n;
    }
    // The level of gpio at time t.
    bool level_at(unsigned gpio, double t) const {
        bool level = initial_[gpio];
        for (const Change& c : changes_) {
            if (c.at > t) break;
            if (c.gpio == gpio) level = c.level;
        }
        return level;
    }
    // High phases of gpio: (start, length).
    std::vector<std::pair<double, double>> pulses(unsigned gpio) const {
        std::vector<std::pair<double, double>> v;
        double rise = -1.0;
        for (const Change& c : changes_) {
            if (c.gpio != gpio) continue;
            if (c.level) {
                rise = c.at;
            } else if (rise >= 0.0) {
                v.emplace_back(rise, c.at - rise);
                rise = -1.0;
            }
        }
        return v;
    }

private:
    void pin_changed(unsigned gpio) override {
        changes_.push_back({seconds(chip_.now()), gpio, chip_.pins().level(gpio)});
    }
    sim::Chip& chip_;
    bool initial_[sim::Pins::kCount] = {};
    std::vector<Change> changes_;
};

// The pins of the measurement a scope on the board would watch.
constexpr unsigned kLed = 15;
constexpr unsigned kPrescaler = 16;
constexpr unsigned kPointMarker = 18;
constexpr unsigned kTdcInterrupt = 14;
constexpr unsigned kStrobe = 17;
constexpr unsigned kReference = 20;
constexpr unsigned kTrimInput = 28;
constexpr uint32_t kWatched =
    (1u << kLed) | (1u << kPrescaler) | (1u << kTdcInterrupt) | (1u << kReference) | (1u << kTrimInput);

class BoardRun {
public:
    // watch_points: also log GPIO 18, high while a sub-interval's point is processed.
    explicit BoardRun(const sim::BoardOptions& options = {}, bool watch_points = false)
        : board(options), pins(board.chip(), kWatched | (watch_points ? 1u << kPointMarker : 0u)) {
        board.chip().add_trace_handler([this](unsigned point) {
            const auto p = static_cast<hw::TracePoint>(point);
            if (p == hw::TracePoint::result_shown || p == hw::TracePoint::result_discarded) {
                results.push_back({seconds(board.chip().now()), F1_ergebnis, reg_ereignisse, eff_zeit1,
                                   p == hw::TracePoint::result_shown});
            }
        });
    }
    void at(double s, const std::string& kind, const std::string& arg) { board.schedule({at_seconds(s), kind, arg}); }
    // Runs the firmware from power-up; a SimError fails the test.
    void run(double s) {
        try {
            board.run(sim::linked_firmware(), at_seconds(s));
        } catch (const sim::SimError& e) {
            FAIL() << "the run stopped at " << seconds(board.chip().now()) << " s: " << e.what();
        }
    }
    std::vector<Result> shown() const {
        std::vector<Result> v;
        for (const Result& r : results) {
            if (r.shown) v.push_back(r);
        }
        return v;
    }
    std::vector<Result> discarded() const {
        std::vector<Result> v;
        for (const Result& r : results) {
            if (!r.shown) v.push_back(r);
        }
        return v;
    }
    // Sub-intervals whose point was processed (GPIO 18 pulses) in the gate
    // that ended with results[i].
    unsigned sub_intervals_in_gate(std::size_t i) const {
        return pins.rises(kPointMarker, i == 0 ? 0.0 : results[i - 1].at, results[i].at);
    }

    sim::Board board;
    PinLog pins;
    std::vector<Result> results;
};

// The sub-interval (slice 6) at 132.6 MHz: 26 x 100 cycles.
constexpr double kSubInterval = 2600.0 / 132.6e6;

inline double relative(double f, double expected) { return std::fabs(f - expected) / expected; }

}  // namespace boardtest
