#include "measure/evaluation.h"

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/arith128.h"
#include "measure/regression.h"

double eff_zeit1 = 0.0;
uint32_t reg_ereignisse = 0;
double F1_ergebnis = 0.0;

double bewerte_F1_messung_64() {
    // Slice 6 stopped, the accumulator cannot run: the copy is consistent.
    // The read-back makes sure the stop has reached the slice and that a wrap
    // just before it has been served before the copy begins.
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), 0);
    (void)hw::read(hw::pwm::csr(SLICE_TEILINTERVALL));
    hw::data_sync_barrier();
    F1_punkt_nachtragen();
    copy_regression_64(&Fx_reg, &F1_reg);
    loesche_regression_64(&F1_reg);
    hw::data_sync_barrier();
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), hw::pwm::CSR_EN);  // free-running, no other options

    const regression_64& r = Fx_reg;
    const double N = static_cast<double>(r.n);
    const double SX = static_cast<double>(r.sum_xi);
    const double SXX2 = from128to64double(r.sum_xi2.high, r.sum_xi2.low);
    const double SXY2 = from128to64double(r.sum_xiyi.high, r.sum_xiyi.low);
    const double MX = SX / N;
    const double Sxx = SXX2 - ((MX * MX) * N);

    double steigung;
    if (F1_reg_modus != 0 && r.n >= 2 && Sxx != 0.0) {
        const double MY = static_cast<double>(r.sum_yi) / N;
        const double Sxy = SXY2 - ((MY * MX) * N);
        steigung = Sxy / Sxx;
    } else {
        // The events of the whole gate over its whole time.
        steigung = static_cast<double>(r.yi) / static_cast<double>(r.xi);
    }
    reg_ereignisse = static_cast<uint32_t>(r.n);
    eff_zeit1 = static_cast<double>(r.xi) / F1_takt;
    return steigung * F1_takt;
}

// The external reference counts as exact apart from its own offset; the
// internal one is also corrected by the live trim.
double korrigiere_F1_ergebnis(double r) {
    const double k = ex_ref_aktiv != 0 ? 1.0 : f_ref_korrektur;
    const double f1 = r * k;
    return ((static_cast<double>(F1_offset) * 1e-12) * f1) + f1;
}

