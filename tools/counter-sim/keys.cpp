#include "tools/counter-sim/keys.h"

#include <cmath>
#include <cstdlib>

#include "sim/devices/keypad.h"

std::vector<Option> key_options() {
    return {
        {"bounce-ms", "MS", "every key press and release bounces for MS milliseconds (default 0)",
         [](Settings& s, const std::string& v) {
             char* end = nullptr;
             const double ms = std::strtod(v.c_str(), &end);
             if (v.empty() || *end != '\0' || !std::isfinite(ms) || ms < 0 || ms > 10000) {
                 return std::string("--bounce-ms needs milliseconds from 0 to 10000");
             }
             s.board.key_bounce = static_cast<sim::Picos>(ms * static_cast<double>(sim::kPsPerMs) + 0.5);
             return std::string();
         }},
    };
}

void attach_key_output(sim::Board& board, const Settings& settings) {
    auto* keys = board.find_device<sim::Keypad>();
    if (keys == nullptr || !settings.traces.count("keys")) return;
    keys->on_change([&board](sim::Picos, unsigned held) { board.report("KEYS " + sim::Keypad::names(held)); });
}
