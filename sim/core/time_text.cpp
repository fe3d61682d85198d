#include "sim/core/time_text.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

std::string format_seconds(Picos t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(t / kPsPerS),
                  static_cast<unsigned long long>((t % kPsPerS) / kPsPerUs));
    return buf;
}

bool parse_seconds(const std::string& text, Picos& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(s >= 0) || s > 1e6) {
        return false;
    }
    out = static_cast<Picos>(s * 1e12 + 0.5);
    return true;
}

}  // namespace sim
