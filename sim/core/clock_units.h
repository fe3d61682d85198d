// Virtual time of the model: picoseconds since power-up, in 64 bits (about
// 213 days of simulated time). Fine enough for every clock on the board; the
// system clock's fractional period is carried separately by the chip.
#pragma once
#include <cstdint>
#include <limits>

namespace sim {

using Picos = uint64_t;

constexpr Picos kNever = std::numeric_limits<Picos>::max();
constexpr Picos kPsPerNs = 1000;
constexpr Picos kPsPerUs = 1000 * kPsPerNs;
constexpr Picos kPsPerMs = 1000 * kPsPerUs;
constexpr Picos kPsPerS = 1000 * kPsPerMs;

// Below this many periods (or picoseconds) the products with kPsPerS (or
// hz below 18 GHz) fit 64 bits: the same quotient without 128-bit division.
constexpr uint64_t kShortSpan = 1'000'000;

// Time of n periods of a clock of hz, rounded down.
inline Picos periods_to_ps(uint64_t n, uint64_t hz) {
    if (n < kShortSpan) return n * kPsPerS / hz;
    return static_cast<Picos>(static_cast<unsigned __int128>(n) * kPsPerS / hz);
}

// Time of n periods of a clock of hz, rounded up (the instant the n-th edge has passed).
inline Picos periods_to_ps_ceil(uint64_t n, uint64_t hz) {
    if (n < kShortSpan && hz < (uint64_t{1} << 62)) return (n * kPsPerS + hz - 1) / hz;
    const unsigned __int128 num = static_cast<unsigned __int128>(n) * kPsPerS;
    return static_cast<Picos>((num + hz - 1) / hz);
}

// Whole periods of a clock of hz that fit into ps.
inline uint64_t ps_to_periods(Picos ps, uint64_t hz) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ps) * hz / kPsPerS);
}

}  // namespace sim
