#include "sim/model_time.h"

namespace sim {

namespace {
thread_local bool g_active = false;
thread_local uint64_t g_cycle = 0;
}  // namespace

uint64_t cycle_at_or_after(const Chip& chip, Picos t) {
    const Picos now = chip.now();
    const uint64_t hz = chip.sys_hz();
    if (t >= now) {
        const Picos ahead = t - now;
        if (ahead < kPsPerS) {  // the product fits 64 bits (hz < 18 GHz): no 128-bit division
            return chip.cycles() + (ahead * hz + kPsPerS - 1) / kPsPerS;
        }
        const unsigned __int128 num = static_cast<unsigned __int128>(ahead) * hz;
        return chip.cycles() + static_cast<uint64_t>((num + kPsPerS - 1) / kPsPerS);
    }
    const Picos behind = now - t;
    const uint64_t back = behind < kPsPerS ? behind * hz / kPsPerS : ps_to_periods(behind, hz);
    return back >= chip.cycles() ? 0 : chip.cycles() - back;
}

Picos time_of_cycle(const Chip& chip, uint64_t c) {
    if (c >= chip.cycles()) {
        return chip.time_at_cycle(c);
    }
    const uint64_t n = chip.cycles() - c;
    const Picos back = n < 1000000 ? n * kPsPerS / chip.sys_hz() : periods_to_ps(n, chip.sys_hz());
    return back >= chip.now() ? 0 : chip.now() - back;
}

ActingAt::ActingAt(const Chip&, uint64_t cycle) : had_previous_(g_active), previous_(g_cycle) {
    g_active = true;
    g_cycle = cycle;
}

ActingAt ActingAt::at_time(const Chip& chip, Picos t) { return ActingAt(chip, cycle_at_or_after(chip, t)); }

ActingAt::~ActingAt() {
    g_active = had_previous_;
    g_cycle = previous_;
}

uint64_t acting_cycle(const Chip& chip) { return g_active ? g_cycle : chip.cycles(); }

Picos acting_time(const Chip& chip) { return g_active ? time_of_cycle(chip, g_cycle) : chip.now(); }

}  // namespace sim
