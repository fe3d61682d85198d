// The PWM wrap interrupt, the interrupt side of the measurement: slice 6's
// wrap ends a sub-interval and takes its point into the regression sums;
// slice 7's wrap is the 1 ms tick.
#include "core/parameter_set.h"
#include "display/key_scan.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/regression.h"

namespace {

// The 1 ms tick: gate and time-out counters, the coarse frequency, the
// reference check, the keys, the LED. Out of line, so that the common entry
// (a sub-interval alone) saves fewer registers.
HW_SRAM_CODE void F1_millisekunde() {
    static uint32_t F1_ms_alt = 0;

    hw::write(hw::pwm::INTR, hw::pwm::slice_bit(SLICE_MS));
    F1_mess_dauer = F1_mess_dauer + 1;
    F1_timeout_counter = F1_timeout_counter + 1;

    const uint32_t c = hw::read(hw::pwm::ctr(SLICE_ZAEHLER));
    F1_ms_grob = (c - F1_ms_alt) & ZAEHLER_MASKE;
    F1_ms_alt = c;

    // Every change of the reference input restarts, so that no result mixes two references.
    const uint8_t r = static_cast<uint8_t>((hw::read(hw::sio::GPIO_IN) >> PIN_EXT_REF) & 1u);
    if (r != ex_ref_aktiv) {
        ex_ref_aktiv = r;
        F1_neustart();
    }

    dekodiere_tasten();  // in SRAM too: the linker script pulls it there

    if (led_count != 0) {
        hw::write(hw::sio::GPIO_OUT_SET, LED_MASK);
        led_count = static_cast<uint16_t>(led_count - 1);
    } else {
        hw::write(hw::sio::GPIO_OUT_CLR, LED_MASK);
    }
}

}  // namespace

extern "C" HW_SRAM_CODE void PWM_IRQ_WRAP_IRQHandler() {
    // INTR and INTS from one base register, kept across the call (on the
    // chip the constant would otherwise be loaded again for each).
    uint32_t pwm_intr = hw::pwm::INTR;
#if defined(HW_TARGET_RP2040)
    __asm("" : "+l"(pwm_intr));
#endif
    const uint32_t pwm_ints = pwm_intr + (hw::pwm::INTS - hw::pwm::INTR);
    if (hw::read(pwm_ints) & hw::pwm::slice_bit(SLICE_TEILINTERVALL)) {
        hw::write(pwm_intr, hw::pwm::slice_bit(SLICE_TEILINTERVALL));
        // GPIO 14 low: the TDC holds a result. Its bit moved into the sign,
        // so that one shift tests it.
        if (static_cast<int32_t>(hw::read(hw::sio::GPIO_IN) << (31 - PIN_TDC_INT)) >= 0) {
            F1_timeout_counter = 0;
            handle_F1_reg_64();
        } else {
            F1_punkt_nachtragen();  // no stamp: the waiting point goes in now
        }
    }

    if (hw::read(pwm_ints) & hw::pwm::slice_bit(SLICE_MS)) {
        F1_millisekunde();
    }

    hw::data_sync_barrier();
}
