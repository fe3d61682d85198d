// Reference selection and the trim check of the internal reference.
#include "core/reference_trim.h"

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "hw/hw.h"

namespace {

constexpr uint32_t POTI_PIN = 28;            // ADC input 2
constexpr uint32_t POTI_ADC_EINGANG = 2;
constexpr uint32_t POTI_MITTE = 2047;        // ADC reading of zero correction
constexpr int32_t FILTER_GEWICHT = 30;       // 1/30 per 1 ms step: about 30 ms time constant
constexpr uint32_t OFFEN_MIT_PULLUP = 4000;  // an open input follows the pull to the rail
constexpr uint32_t OFFEN_MIT_PULLDOWN = 100;

// Analogue pad: output disabled, input buffer off, no pulls.
constexpr uint32_t PAD_ANALOG = hw::pads_bank0::OD;
static_assert(PAD_ANALOG == 0x80);

}  // namespace

// Free-running conversions of input 2; RESULT always holds the newest value.
// The ADC powers up after EN and shows READY once it can start a
// conversion: the start comes after that, not in the same write.
void init_adc0() {
    hw::unreset_and_wait(hw::resets::ADC);
    constexpr uint32_t cs_ein = hw::adc::CS_EN | (POTI_ADC_EINGANG << hw::adc::CS_AINSEL_LSB);
    hw::write(hw::adc::CS, cs_ein);  // EN, AINSEL 2
    hw::wait_until(hw::adc::CS, hw::adc::CS_READY, hw::adc::CS_READY);
    hw::set_bits(hw::adc::CS, hw::adc::CS_START_MANY);  // free-running from here
    static_assert((cs_ein | hw::adc::CS_START_MANY) == 0x2009);
    hw::write(hw::pads_bank0::gpio(POTI_PIN), PAD_ANALOG);
}

int32_t abgleich_filterschritt(int32_t summe, uint32_t messwert) {
    int32_t s = summe;
    s = s + s / -FILTER_GEWICHT;  // loses s/30, rounded towards zero
    s = s + static_cast<int32_t>(messwert) - static_cast<int32_t>(POTI_MITTE);
    return s;
}

double abgleich_korrektur(int32_t summe) {
    return 1.0 + (static_cast<double>(summe) / static_cast<double>(FILTER_GEWICHT)) * 1e-9;
}

void teste_abgleich() {
    static uint8_t init = 0;
    static uint8_t poti_vorhanden = 0;
    static int32_t summe = FILTER_GEWICHT * static_cast<int32_t>(POTI_MITTE);

    // Presence test, once: an open input follows the pull-up and the
    // pull-down to the rails; a potentiometer holds its voltage against both.
    if (init == 0) {
        const uint32_t pad = hw::pads_bank0::gpio(POTI_PIN);
        hw::set_bits(pad, hw::pads_bank0::PUE);
        kurz_warten();
        if (hw::read(hw::adc::RESULT) <= OFFEN_MIT_PULLUP) {
            poti_vorhanden = 1;
        }
        hw::clear_bits(pad, hw::pads_bank0::PUE);
        hw::set_bits(pad, hw::pads_bank0::PDE);
        kurz_warten();
        if (hw::read(hw::adc::RESULT) >= OFFEN_MIT_PULLDOWN) {
            poti_vorhanden = 1;
        }
        hw::clear_bits(pad, hw::pads_bank0::PDE);
        init = 1;
    }

    // One filter step per TIMER tick; without a potentiometer the factor stays 1.0.
    if (adc_flag == 0 || poti_vorhanden == 0) {
        return;
    }
    adc_flag = 0;
    summe = abgleich_filterschritt(summe, hw::read(hw::adc::RESULT));
    f_ref_korrektur = abgleich_korrektur(summe);
}

// The PWM interrupt may switch the reference between reading ex_ref_aktiv and
// storing the offset; it then stores the new reference's offset itself, which
// this store would overwrite with the old one. Such a change also changes
// ex_ref_aktiv, so the selection is repeated until the flag held still.
void setze_F1_offset() {
    uint8_t ref;
    do {
        ref = ex_ref_aktiv;
        F1_offset = ref != 0 ? Fextern_offset : Fintern_offset;
    } while (ref != ex_ref_aktiv);
}
