#include "measure/regression.h"

#include <cstddef>

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/statistics.h"
#include "tdc/tdc_link.h"

using arith128::mul_addiere_128;
using arith128::quad_addiere_128;

regression_64 F1_reg = {};
regression_64 Fx_reg = {};

uint32_t F1_start_ereignis = 0;
uint32_t F1_mess_ereignisse = 0;
uint64_t F1_start_zeit = 0;
uint64_t F1_mess_zeit = 0;
volatile uint8_t auto_vorteiler_aktiv = 0;
volatile uint32_t F1_neustarts = 0;

namespace {

constexpr uint64_t ZEIT_MASKE = (uint64_t{1} << 40) - 1;  // time stamps wrap modulo 2^40


// Event-bearing sub-intervals dropped after a prescaler switch, while the
// switch settles.
constexpr uint8_t VERWERFEN_NACH_UMSCHALTUNG = 3;

// The prescaler state last applied to GPIO 16; 0xFF = none yet, so the first
// sub-interval always applies it.
uint8_t F1_akt_vorteiler = 0xFF;
// Event-bearing sub-intervals still to be discarded.
uint8_t F1_discard_next = 0;

inline void pin_hoch(uint32_t n) { hw::write(hw::sio::GPIO_OUT_SET, 1u << n); }
inline void pin_tief(uint32_t n) { hw::write(hw::sio::GPIO_OUT_CLR, 1u << n); }

}  // namespace

void loesche_regression_64(regression_64* r) {
    r->n = 0;
    r->xi = 0;
    r->yi = 0;
    r->sum_xi = 0;
    r->sum_yi = 0;
    r->sum_xi2 = {0, 0};
    r->sum_xiyi = {0, 0};
}

void copy_regression_64(regression_64* ziel, const regression_64* quelle) {
    ziel->n = quelle->n;
    ziel->xi = quelle->xi;
    ziel->yi = quelle->yi;
    ziel->sum_xi = quelle->sum_xi;
    ziel->sum_yi = quelle->sum_yi;
    ziel->sum_xi2 = quelle->sum_xi2;
    ziel->sum_xiyi = quelle->sum_xiyi;
}

// --- Regression accumulator ---------------------------------------------------

HW_SRAM_CODE void F1_neustart() {
    F1_mess_dauer = F1_messzeit;
    F1_messwert_vorhanden = 0;
    F1_timeout_counter = 0;
    // Reached from the interrupt: the main loop performs the reset before it
    // next uses the statistics, so a stat_new in progress is never cut.
    stat_reset_anfordern();
    F1_offset = ex_ref_aktiv != 0 ? Fextern_offset : Fintern_offset;
    F1_neustarts = F1_neustarts + 1;
}

HW_SRAM_CODE void F1_vorteiler_pruefen() {
    const uint8_t soll = auto_vorteiler_aktiv;
    if (F1_akt_vorteiler == soll) {
        return;
    }
    F1_akt_vorteiler = soll;
    if (soll != 0) {
        pin_hoch(PIN_VORTEILER);
    } else {
        pin_tief(PIN_VORTEILER);
    }
    F1_discard_next = VERWERFEN_NACH_UMSCHALTUNG;
    if (auto_vorteiler_umschaltung != 0) {
        F1_neustart();
    }
}

namespace {

// The accepted point that the interrupt has not added yet.
struct F1_offener_punkt {
    uint64_t dauer;
    uint32_t ereignisse;
    uint8_t offen;
};
F1_offener_punkt F1_offen = {};

// Steps of a point up to the decision, in two parts: the one of its edge
// count (wrap-safe difference, dropping, discarding, the prescaler scaling),
// which needs no stamp, and the duration. The start values always advance,
// also for a dropped point, so that sub-intervals and gates follow each other
// without a gap. Returns 1 when the point is to be added, with its events in
// ereignisse_out.
__attribute__((always_inline)) inline uint8_t F1_ereignisse_pruefen(uint32_t e, uint32_t& ereignisse_out) {
    uint32_t ereignisse = (e - F1_start_ereignis) & ZAEHLER_MASKE;
    F1_start_ereignis = e;
    F1_mess_ereignisse = ereignisse;

    // Both rare: no edge in a sub-interval; the few after a prescaler switch.
    if (__builtin_expect(ereignisse == 0, 0)) {
        return 0;
    }
    // Only sub-intervals with events count down the discard.
    if (__builtin_expect(F1_discard_next != 0, 0)) {
        F1_discard_next = static_cast<uint8_t>(F1_discard_next - 1);
        return 0;
    }
    if (F1_akt_vorteiler != 0) {
        ereignisse *= 4;  // each counted edge stands for four input periods
        F1_mess_ereignisse = ereignisse;
    }
    ereignisse_out = ereignisse;
    return 1;
}

// The duration since the previous stamp.
__attribute__((always_inline)) inline uint64_t F1_dauer_pruefen(uint64_t t) {
    const uint64_t dauer = (t - F1_start_zeit) & ZEIT_MASKE;
    F1_mess_zeit = dauer;
    F1_start_zeit = t;
    return dauer;
}

// Both parts: 1 when the point (dauer, ereignisse) is to be added.
__attribute__((always_inline)) inline uint8_t F1_punkt_pruefen(uint32_t e, uint64_t t, uint64_t& dauer_out, uint32_t& ereignisse_out) {
    const uint8_t annehmen = F1_ereignisse_pruefen(e, ereignisse_out);
    dauer_out = F1_dauer_pruefen(t);
    return annehmen;
}

// The two products of a point in portable C: every point on the host, on
// the chip the points past the Thumb kernel's limits.
HW_SRAM_CODE void F1_produkte_addieren(uint64_t xi, uint64_t yi) {
    regression_64& r = F1_reg;
    // Product and 128-bit addition in one pass each (same results as
    // mul64to128 followed by add128to128).
    quad_addiere_128(xi, &r.sum_xi2.high, &r.sum_xi2.low);
    mul_addiere_128(xi, yi, &r.sum_xiyi.high, &r.sum_xiyi.low);
}

}  // namespace

#if defined(HW_TARGET_RP2040)

// The waiting point's sums in Thumb-1 (arith128_m0.S): when it is open, it
// is closed, n, x, y and their sums move on, and the products are added by
// arith128_punkt_m0 when x < 2^47 and y < 2^32; returns 1 when they are still
// to be added (the portable products), else 0.
extern "C" uint32_t F1_offenen_punkt_addieren_m0(void* punkt, regression_64* r);

namespace {

static_assert(offsetof(F1_offener_punkt, dauer) == 0 && offsetof(F1_offener_punkt, ereignisse) == 8 &&
                  offsetof(F1_offener_punkt, offen) == 12,
              "the Thumb routine reads the waiting point at these offsets");
static_assert(offsetof(regression_64, n) == 0 && offsetof(regression_64, xi) == 8 &&
                  offsetof(regression_64, yi) == 16 && offsetof(regression_64, sum_xi) == 24 &&
                  offsetof(regression_64, sum_yi) == 32 && offsetof(regression_64, sum_xi2) == 40 &&
                  offsetof(regression_64, sum_xiyi) == 56,
              "the Thumb routines add to the record at these offsets");

// The waiting point's sums by the Thumb routine; the products of a point
// past its limits follow in C.
__attribute__((always_inline)) inline void F1_offenen_punkt_addieren() {
    if (F1_offenen_punkt_addieren_m0(&F1_offen, &F1_reg) != 0) {
        F1_produkte_addieren(F1_reg.xi, F1_reg.yi);
    }
}

}  // namespace

HW_SRAM_CODE void F1_punkt_64(uint32_t e, uint64_t t) {
    F1_offenen_punkt_addieren();
    F1_offener_punkt& p = F1_offen;
    p.offen = F1_punkt_pruefen(e, t, p.dauer, p.ereignisse);
    F1_offenen_punkt_addieren();
}

#else

namespace {

// The sums of one accepted point (the portable path; the chip's is the Thumb
// routine above).
__attribute__((always_inline)) inline void F1_punkt_addieren(uint64_t dauer, uint32_t ereignisse) {
    regression_64& r = F1_reg;
    r.n = r.n + 1;
    const uint64_t xi = r.xi + dauer;
    const uint64_t yi = r.yi + ereignisse;
    r.xi = xi;
    r.yi = yi;
    r.sum_xi = r.sum_xi + xi;
    r.sum_yi = r.sum_yi + yi;
    F1_produkte_addieren(xi, yi);
}

}  // namespace

HW_SRAM_CODE void F1_punkt_64(uint32_t e, uint64_t t) {
    F1_punkt_nachtragen();
    uint64_t dauer = 0;
    uint32_t ereignisse = 0;
    if (F1_punkt_pruefen(e, t, dauer, ereignisse) != 0) {
        F1_punkt_addieren(dauer, ereignisse);
    }
}

namespace {

__attribute__((always_inline)) inline void F1_offenen_punkt_addieren() {
    if (F1_offen.offen != 0) {
        F1_offen.offen = 0;
        F1_punkt_addieren(F1_offen.dauer, F1_offen.ereignisse);
    }
}

}  // namespace

#endif

HW_SRAM_CODE void F1_punkt_nachtragen() { F1_offenen_punkt_addieren(); }

#if defined(HW_TARGET_RP2040)

// As below, with the steps of the new point that need only its count done
// while the transfer runs too: after the read only the duration is left.
HW_SRAM_CODE void handle_F1_reg_64() {
    if (F1_akt_vorteiler != auto_vorteiler_aktiv) {
        F1_vorteiler_pruefen();  // out of line: rare
    }
    pin_hoch(PIN_REG_AKTIV);
    trigger_AS6501_64();
    const uint32_t e = PWM_CH2_event;
    F1_offenen_punkt_addieren();
    F1_offener_punkt& p = F1_offen;
    p.offen = F1_ereignisse_pruefen(e, p.ereignisse);
    const uint64_t t = read_AS6501_64();
    // The duration (the difference's bits 39..32 are its high word's low
    // byte) into F1_mess_zeit and the waiting point, the stamp into
    // F1_start_zeit, straight from the registers the read leaves it in.
    uint32_t tief = static_cast<uint32_t>(t);
    uint32_t hoch = static_cast<uint32_t>(t >> 32);
    uint32_t alt_tief;
    uint32_t alt_hoch;
    __asm volatile(
        ".syntax unified\n\t"
        "ldr %[at], [%[s]]\n\t"
        "ldr %[ah], [%[s], #4]\n\t"
        "str %[t], [%[s]]\n\t"
        "str %[h], [%[s], #4]\n\t"
        "subs %[t], %[t], %[at]\n\t"
        "sbcs %[h], %[h], %[ah]\n\t"
        "uxtb %[h], %[h]\n\t"
        "str %[t], [%[m]]\n\t"
        "str %[h], [%[m], #4]\n\t"
        "str %[t], [%[p]]\n\t"
        "str %[h], [%[p], #4]\n\t"
        ".syntax divided"
        : [t] "+l"(tief), [h] "+l"(hoch), [at] "=&l"(alt_tief), [ah] "=&l"(alt_hoch)
        : [s] "l"(&F1_start_zeit), [m] "l"(&F1_mess_zeit), [p] "l"(&p.dauer)
        : "cc", "memory");
    pin_tief(PIN_REG_AKTIV);
}

#else

HW_SRAM_CODE void handle_F1_reg_64() {
    if (F1_akt_vorteiler != auto_vorteiler_aktiv) {
        F1_vorteiler_pruefen();  // out of line: rare
    }
    pin_hoch(PIN_REG_AKTIV);  // marks the time spent here, on every path
    trigger_AS6501_64();      // the SPI transfer runs while the previous point is added
    // Read before the stamp is collected: once the read ends, the TDC may
    // stamp the next edge and the DMA overwrite the count.
    const uint32_t e = PWM_CH2_event;
    F1_offenen_punkt_addieren();
    const uint64_t t = read_AS6501_64();
    F1_offener_punkt& p = F1_offen;
    p.offen = F1_punkt_pruefen(e, t, p.dauer, p.ereignisse);
    pin_tief(PIN_REG_AKTIV);
}

#endif
