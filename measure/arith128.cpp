#include "measure/arith128.h"

#include "hw/hw.h"

using arith128::mul_addiere_128;
using arith128::quad_addiere_128;

HW_SRAM_CODE void addiere_mul64to128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low) {
    mul_addiere_128(a, b, sum_high, sum_low);
}

HW_SRAM_CODE void addiere_quad64to128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low) {
    quad_addiere_128(a, sum_high, sum_low);
}

void mul64to128(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
    *high = 0;
    *low = 0;
    addiere_mul64to128(a, b, high, low);
}

void add128to128(uint64_t add_high, uint64_t add_low, uint64_t* sum_high, uint64_t* sum_low) {
    const uint64_t lo = *sum_low + add_low;
    *sum_high = *sum_high + add_high + (lo < add_low ? 1u : 0u);
    *sum_low = lo;
}

double from128to64double(uint64_t high, uint64_t low) {
    if (high == 0) {
        return static_cast<double>(low) * 1.0;
    }
    unsigned k = 0;
    while (high != 0) {
        // (v + 1) >> 1 without forming v + 1, which would wrap to 0 for 2^128 - 1.
        const uint64_t auf = low & 1u;
        low = (low >> 1) | (high << 63);
        high >>= 1;
        low += auf;
        if (low < auf) {
            high += 1;
        }
        ++k;
    }
    // From about 2^127 on k reaches 64 or 65, and 2^k no longer fits 64 bits.
    double faktor = static_cast<double>(uint64_t{1} << (k < 64 ? k : 63));
    if (k > 63) {
        faktor *= static_cast<double>(uint64_t{1} << (k - 63));
    }
    return static_cast<double>(low) * faktor;
}
