#include "sim/rp2040/model_time.h"

namespace sim {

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

}  // namespace sim
