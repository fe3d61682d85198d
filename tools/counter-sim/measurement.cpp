#include "tools/counter-sim/measurement.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hw/hw.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "measure/result_text.h"
#include "sim/board/measurement_board.h"

namespace {

// A finite number, possibly negative.
bool parse_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string result_line() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "RESULT f=%.17g n=%u t=%.17g", F1_ergebnis, static_cast<unsigned>(reg_ereignisse),
                  eff_zeit1);
    return buf;
}

}  // namespace

std::vector<Option> measurement_options() {
    return {
        {"signal", "HZ", "frequency at the board's input in Hz, 0 = no signal (default 10e6)",
         [](Settings& s, const std::string& v) {
             return sim::parse_frequency(v, s.board.measurement.signal_hz) ? std::string()
                                                                           : "--signal needs a frequency >= 0";
         }},
        {"jitter-ps", "PS", "rms white timing noise on every stamped edge, ps (default 0)",
         [](Settings& s, const std::string& v) {
             double ps = 0.0;
             if (!parse_number(v, ps) || ps < 0.0) return std::string("--jitter-ps needs a number >= 0");
             s.board.measurement.jitter_ps = ps;
             return std::string();
         }},
        {"drift-hz-per-s", "X", "linear drift of the input frequency, Hz per second (default 0)",
         [](Settings& s, const std::string& v) {
             return parse_number(v, s.board.measurement.drift_hz_per_s) ? std::string()
                                                                         : "--drift-hz-per-s needs a number";
         }},
        {"ref-error-ppb", "E", "error of the internal 10 MHz reference, ppb (default 0)",
         [](Settings& s, const std::string& v) {
             return parse_number(v, s.board.measurement.ref_error_ppb) ? std::string()
                                                                        : "--ref-error-ppb needs a number";
         }},
        {"ext-ref", nullptr, "an exact external reference is connected (GPIO 20 high)",
         [](Settings& s, const std::string&) {
             s.board.measurement.external_reference = true;
             return std::string();
         }},
        {"pot", "CODE|none", "trim potentiometer at ADC code 0..4095, or none (default none)",
         [](Settings& s, const std::string& v) {
             return sim::parse_pot_code(v, s.board.measurement.pot_code) ? std::string()
                                                                          : "--pot needs a code 0..4095 or none";
         }},
        {"no-tdc", nullptr, "no TDC on the board: its data line reads the pad's pull, it never starts",
         [](Settings& s, const std::string&) {
             s.board.measurement.tdc_fitted = false;
             return std::string();
         }},
    };
}

void attach_measurement_output(sim::Board& board, const Settings& settings, std::ostream&) {
    if (settings.traces.count("results") == 0) return;
    sim::Board* b = &board;
    board.chip().add_trace_handler([b](unsigned point) {
        const auto p = static_cast<hw::TracePoint>(point);
        if (p == hw::TracePoint::result_shown || p == hw::TracePoint::result_discarded) {
            b->report(result_line() + (p == hw::TracePoint::result_shown ? " shown=1" : " shown=0"));
        }
    });
}
