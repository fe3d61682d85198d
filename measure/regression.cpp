#include "measure/regression.h"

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

void F1_neustart() {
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

HW_SRAM_CODE void F1_punkt_64(uint32_t e, uint64_t t) {
    // The start values always advance, also for a dropped point, so that
    // sub-intervals and gates follow each other without a gap.
    uint32_t ereignisse = (e - F1_start_ereignis) & ZAEHLER_MASKE;
    F1_start_ereignis = e;
    const uint64_t dauer = (t - F1_start_zeit) & ZEIT_MASKE;
    F1_mess_zeit = dauer;
    F1_start_zeit = t;
    F1_mess_ereignisse = ereignisse;

    if (ereignisse == 0) {
        return;
    }
    // Only sub-intervals with events count down the discard.
    if (F1_discard_next != 0) {
        F1_discard_next = static_cast<uint8_t>(F1_discard_next - 1);
        return;
    }
    if (F1_akt_vorteiler != 0) {
        ereignisse *= 4;  // each counted edge stands for four input periods
        F1_mess_ereignisse = ereignisse;
    }

    regression_64& r = F1_reg;
    r.n = r.n + 1;
    const uint64_t xi = r.xi + dauer;
    const uint64_t yi = r.yi + ereignisse;
    r.xi = xi;
    r.yi = yi;
    r.sum_xi = r.sum_xi + xi;
    r.sum_yi = r.sum_yi + yi;
    // Product and 128-bit addition in one pass each (same results as
    // mul64to128 followed by add128to128).
    quad_addiere_128(xi, &r.sum_xi2.high, &r.sum_xi2.low);
    mul_addiere_128(xi, yi, &r.sum_xiyi.high, &r.sum_xiyi.low);
}

HW_SRAM_CODE void handle_F1_reg_64() {
    F1_vorteiler_pruefen();
    pin_hoch(PIN_REG_AKTIV);  // marks the time spent here, on every path
    trigger_AS6501_64();      // the SPI transfer runs while the count is read
    // Read before the stamp is collected: once the read ends, the TDC may
    // stamp the next edge and the DMA overwrite the count.
    const uint32_t e = PWM_CH2_event;
    const uint64_t t = read_AS6501_64();
    F1_punkt_64(e, t);
    pin_tief(PIN_REG_AKTIV);
}

