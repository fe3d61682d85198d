// Exact unsigned 128-bit arithmetic for the regression sums, built from
// 16 x 16 -> 32-bit products (the M0+ multiplies only 32 x 32 -> 32).
#pragma once
#include <cstdint>

// Unsigned 128-bit value as two 64-bit words, the high word first.
struct zahl128 {
    uint64_t high;
    uint64_t low;
};

// Exact a * b into (high, low), built from 16 x 16 -> 32-bit products (the
// M0+ multiplies only 32 x 32 -> 32).
void mul64to128(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low);
// (sum_high, sum_low) += (add_high, add_low), modulo 2^128.
void add128to128(uint64_t add_high, uint64_t add_low, uint64_t* sum_high, uint64_t* sum_low);
// The same two steps fused, as the accumulator uses them: (sum) += a * b and
// (sum) += a * a, modulo 2^128.
void addiere_mul64to128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low);
void addiere_quad64to128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low);
// The 128-bit value as a double: halved with rounding up until it fits 64
// bits, converted, and scaled back by the number of halvings.
double from128to64double(uint64_t high, uint64_t low);

#if defined(HW_TARGET_RP2040)
// Thumb-1 kernel of one point's products (arith128_m0.S), for x < 2^47 and
// y < 2^32: sums[0] += x * x, sums[1] += x * y, modulo 2^128; the same
// results as quad_addiere_128 and mul_addiere_128 below, which stay the
// portable path and the reference.
extern "C" void arith128_punkt_m0(uint64_t x, uint32_t y, zahl128* sums);
#endif

// The kernels of the operations above, inline so that the sub-interval path
// adds a point without calls.
namespace arith128 {

inline uint32_t wort_tief(uint64_t v) { return static_cast<uint32_t>(v); }
inline uint32_t wort_hoch(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// Exact 32 x 32 -> 64-bit product from four 16 x 16 -> 32-bit products. The
// shifted partial products are added as 64-bit values, which the M0+ does
// with ADDS/ADCS pairs, so no carry has to be tested.
inline uint64_t mul32x32to64(uint32_t a, uint32_t b) {
    const uint32_t al = static_cast<uint16_t>(a);
    const uint32_t ah = a >> 16;
    const uint32_t bl = static_cast<uint16_t>(b);
    const uint32_t bh = b >> 16;
    uint64_t p = (static_cast<uint64_t>(ah * bh) << 32) | (al * bl);
    p += static_cast<uint64_t>(ah * bl) << 16;
    p += static_cast<uint64_t>(al * bh) << 16;
    return p;
}

// a^2 from three 16 x 16 products (the two cross products are equal).
inline uint64_t quad32to64(uint32_t a) {
    const uint32_t al = static_cast<uint16_t>(a);
    const uint32_t ah = a >> 16;
    uint64_t p = (static_cast<uint64_t>(ah * ah) << 32) | (al * al);
    p += static_cast<uint64_t>(al * ah) << 17;
    return p;
}

// The high word of a time is small (below 2^16 for any gate under seven
// minutes): then two 16 x 16 products make the 32 x 32 product.
inline uint64_t mul_hochwort(uint32_t a1, uint32_t b) {
    if ((a1 >> 16) != 0) {
        return mul32x32to64(a1, b);
    }
    return static_cast<uint64_t>(a1 * static_cast<uint16_t>(b)) + (static_cast<uint64_t>(a1 * (b >> 16)) << 16);
}

// (high, low) + (oben << 64) + (mitte << 32) + w0, where mitte may hold
// carries above its 32 bits.
inline void addiere_spalten(uint64_t oben, uint64_t mitte, uint32_t w0, uint64_t* sum_high, uint64_t* sum_low) {
    const uint64_t unten = (static_cast<uint64_t>(wort_tief(mitte)) << 32) | w0;
    const uint64_t s = *sum_low + unten;
    *sum_high = *sum_high + oben + wort_hoch(mitte) + (s < unten ? 1u : 0u);
    *sum_low = s;
}

// a * b in 32-bit columns: a0*b0 at bit 0, a1*b0 and a0*b1 at bit 32, a1*b1
// at bit 64. The high words are mostly zero or small (y passes 2^32 only
// beyond 4.3e9 input periods in one gate, x passes 2^32 after 6.5 ms), so
// products of a zero high word are skipped.
__attribute__((always_inline)) inline void mul_addiere_128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low) {
    const uint32_t a0 = wort_tief(a);
    const uint32_t a1 = wort_hoch(a);
    const uint32_t b0 = wort_tief(b);
    const uint32_t b1 = wort_hoch(b);
    const uint64_t p00 = mul32x32to64(a0, b0);
    uint64_t mitte = wort_hoch(p00);
    uint64_t oben = 0;
    if (a1 != 0) {
        const uint64_t p10 = mul_hochwort(a1, b0);
        mitte += wort_tief(p10);
        oben += wort_hoch(p10);
        if (b1 != 0) {
            oben += mul32x32to64(a1, b1);
        }
    }
    if (b1 != 0) {
        const uint64_t p01 = mul_hochwort(b1, a0);
        mitte += wort_tief(p01);
        oben += wort_hoch(p01);
    }
    addiere_spalten(oben, mitte, wort_tief(p00), sum_high, sum_low);
}

// a * a: the cross product a1*a0 is formed once and counted twice.
__attribute__((always_inline)) inline void quad_addiere_128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low) {
    const uint32_t a0 = wort_tief(a);
    const uint32_t a1 = wort_hoch(a);
    const uint64_t p00 = quad32to64(a0);
    uint64_t mitte = wort_hoch(p00);
    uint64_t oben = 0;
    if (a1 != 0) {
        const uint64_t p10 = mul_hochwort(a1, a0);
        mitte += static_cast<uint64_t>(wort_tief(p10)) << 1;
        oben += static_cast<uint64_t>(wort_hoch(p10)) << 1;
        oben += (a1 >> 16) != 0 ? quad32to64(a1) : static_cast<uint64_t>(a1 * a1);
    }
    addiere_spalten(oben, mitte, wort_tief(p00), sum_high, sum_low);
}


}  // namespace arith128
