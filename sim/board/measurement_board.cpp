#include "sim/board/measurement_board.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "sim/devices/as6501.h"
#include "sim/devices/reference_clock.h"
#include "sim/devices/signal_source.h"
#include "sim/devices/trim_pot.h"

namespace sim {

bool parse_frequency(const std::string& text, double& hz) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0.0) return false;
    hz = v;
    return true;
}

bool parse_pot_code(const std::string& text, int& code) {
    if (text == "none") {
        code = -1;
        return true;
    }
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || v < 0 || v > TrimPot::kMaxCode) return false;
    code = static_cast<int>(v);
    return true;
}

void add_measurement_devices(Board& board) {
    const MeasurementOptions& o = board.options().measurement;
    Chip& chip = board.chip();
    auto& signal = board.add_device<SignalSource>(chip, o.signal_hz, o.drift_hz_per_s);
    auto& reference = board.add_device<ReferenceClock>(chip, o.ref_error_ppb, o.external_reference);
    if (o.tdc_fitted) {
        board.add_device<As6501>(chip, signal, reference, o.jitter_ps, board.random()())
            .fail_readbacks(o.tdc_bad_readbacks);
    }
    std::optional<uint16_t> code;
    if (o.pot_code >= 0) code = static_cast<uint16_t>(o.pot_code);
    board.add_device<TrimPot>(chip, code);
}

std::vector<ActionKind> measurement_action_kinds() {
    return {
        {"signal", "HZ", "the input signal changes to HZ (phase-continuous; 0 = none)",
         [](const std::string& arg) {
             double hz;
             return parse_frequency(arg, hz) ? std::string() : "expected a frequency in Hz, >= 0";
         },
         [](Board& board, const std::string& arg) {
             double hz = 0.0;
             parse_frequency(arg, hz);
             board.find_device<SignalSource>()->set_frequency(hz);
         }},
        {"ext-ref", "on|off", "the external reference is connected or removed (GPIO 20 follows)",
         [](const std::string& arg) {
             return arg == "on" || arg == "off" ? std::string() : "expected on or off";
         },
         [](Board& board, const std::string& arg) { board.find_device<ReferenceClock>()->set_external(arg == "on"); }},
        {"pot", "CODE|none", "the trim potentiometer is turned to CODE (0..4095), or removed",
         [](const std::string& arg) {
             int code;
             return parse_pot_code(arg, code) ? std::string() : "expected an ADC code 0..4095 or none";
         },
         [](Board& board, const std::string& arg) {
             int code = -1;
             parse_pot_code(arg, code);
             std::optional<uint16_t> c;
             if (code >= 0) c = static_cast<uint16_t>(code);
             board.find_device<TrimPot>()->set(c);
         }},
    };
}

}  // namespace sim
