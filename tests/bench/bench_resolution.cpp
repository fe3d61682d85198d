// bench-resolution: the resolution of the counter on the virtual board.
//
// For gate times of 0.1 s, 1 s and 10 s at 10 MHz with 20 ps rms of white
// timing noise on every stamp: the standard deviation of successive results
// against the least-squares bound sqrt(12 / N) x sigma_t / T from each
// gate's actual N and T, their ratio, the points used per gate against the
// sub-intervals in the gate, and the speed of the virtual board. Prints
// figures; never fails on them.
//
// Each gate time runs the firmware from power-up in a child process (the
// firmware's state is static, as on the chip).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "measure/result_text.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"

namespace {

constexpr double kHz = 10e6;
constexpr double kJitterPs = 20.0;

struct Scenario {
    double gate_s;
    unsigned results;  // shown results used, after the first shown one
};

struct Point {
    double f;
    uint32_t n;
    double t;
};

void run_scenario(const Scenario& sc, uint64_t seed) {
    sim::BoardOptions o;
    o.seed = seed;
    o.measurement.signal_hz = kHz;
    o.measurement.jitter_ps = kJitterPs;
    F1_messzeit = static_cast<uint32_t>(sc.gate_s * 1000.0 + 0.5);  // as if restored from the EEPROM
    sim::Board board(o);
    std::vector<Point> shown;
    board.chip().add_trace_handler([&](unsigned point) {
        if (static_cast<hw::TracePoint>(point) == hw::TracePoint::result_shown) {
            shown.push_back({F1_ergebnis, reg_ereignisse, eff_zeit1});
        }
    });
    // Start-up (about 0.16 s), the discarded first gate, the first shown
    // result (skipped), then the results wanted.
    const double run_s = 0.3 + sc.gate_s * (sc.results + 2);
    const auto wall_start = std::chrono::steady_clock::now();
    try {
        board.run(sim::linked_firmware(), static_cast<sim::Picos>(run_s * 1e12));
    } catch (const sim::SimError& e) {
        std::printf("%8.1f  the run stopped: %s\n", sc.gate_s, e.what());
        return;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
    if (shown.size() < 3) {
        std::printf("%8.1f  only %zu results\n", sc.gate_s, shown.size());
        return;
    }
    shown.erase(shown.begin());
    if (shown.size() > sc.results) shown.resize(sc.results);
    const double k = static_cast<double>(shown.size());

    double mean = 0.0, bound = 0.0, points = 0.0, subs = 0.0;
    // The sub-interval: slice 6 at (SystemCoreClock / 5 000 000) x 100 cycles.
    const double sub_interval = (SystemCoreClock / 5000000) * 100.0 / SystemCoreClock;
    for (const Point& p : shown) {
        mean += p.f / k;
        bound += kHz * std::sqrt(12.0 / p.n) * (kJitterPs * 1e-12) / p.t / k;
        points += p.n / k;
        subs += p.t / sub_interval / k;  // the sub-intervals the gate's points span
    }
    double var = 0.0, diff2 = 0.0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        var += (shown[i].f - mean) * (shown[i].f - mean) / (k - 1.0);
        if (i > 0) diff2 += (shown[i].f - shown[i - 1].f) * (shown[i].f - shown[i - 1].f) / (k - 1.0);
    }
    const double sd = std::sqrt(var);
    const double sd_successive = std::sqrt(diff2 / 2.0);  // from successive differences
    const double simulated = static_cast<double>(board.chip().now()) / 1e12;
    std::printf("%8.1f %8zu %12.4e %12.4e %12.4e %7.3f +-%5.3f %7.3f %12.1f %12.1f %9.5f %8.2f\n", sc.gate_s,
                shown.size(), mean - kHz, sd, bound, sd / bound, 1.0 / std::sqrt(2.0 * (k - 1.0)), sd_successive / bound,
                points, subs, points / subs, simulated / wall.count());
    std::fflush(stdout);
}

void usage() {
    std::printf(
        "usage: bench-resolution [--quick] [--seed N]\n"
        "  --quick   fewer results per gate time (a rough figure in a fraction of the time)\n"
        "  --seed N  seed of the timing noise (default 1)\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else {
            usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 1;
        }
    }
    const std::vector<Scenario> scenarios = quick ? std::vector<Scenario>{{0.1, 50}, {1.0, 20}, {10.0, 4}}
                                                  : std::vector<Scenario>{{0.1, 400}, {1.0, 150}, {10.0, 20}};
    std::printf("Resolution at %.0f MHz with %.0f ps rms timing noise on every stamp (seed %llu)\n", kHz / 1e6,
                kJitterPs, static_cast<unsigned long long>(seed));
    std::printf("bound = f sqrt(12/N) sigma_t / T per gate (N points, T = eff_zeit1); ratio = sd / bound\n"
                "(+- its statistical uncertainty); r(succ) from successive differences; points and the\n"
                "sub-intervals their gate spans (T / sub-interval) are means per gate\n\n");
    std::printf("%8s %8s %12s %12s %12s %15s %7s %12s %12s %9s %8s\n", "gate_s", "results", "mean-f_Hz", "sd_Hz",
                "bound_Hz", "ratio", "r(succ)", "points", "sub-int", "pts/sub", "sim/wall");
    std::fflush(stdout);
    for (const Scenario& sc : scenarios) {
        const pid_t pid = fork();
        if (pid == 0) {
            run_scenario(sc, seed);
            std::fflush(stdout);
            _exit(0);
        }
        if (pid < 0) {
            std::perror("fork");
            return 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return 0;
}
