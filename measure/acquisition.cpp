#include "measure/acquisition.h"

#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/regression.h"
#include "ui/keys_menus.h"

volatile uint32_t PWM_CH2_event = 0;
volatile uint32_t dma_dummy = 0;
volatile uint32_t F1_mess_dauer = 0;
volatile uint32_t F1_timeout_counter = 0;
volatile uint32_t F1_ms_grob = 0;

namespace {

// Slices 6 and 7 count clk_sys / 100.
constexpr uint32_t DIV_100 = 100u << hw::pwm::DIV_INT_LSB;
static_assert(DIV_100 == 1600);
// Slice 2: enabled, DIVMODE 2 (rising edges of the B input).
constexpr uint32_t CSR_FLANKEN_B = hw::pwm::CSR_EN | (hw::pwm::DIVMODE_RISE << hw::pwm::CSR_DIVMODE_LSB);
static_assert(CSR_FLANKEN_B == 0x21);

}  // namespace

void init_F1_io() {
    hw::write(hw::io_bank0::gpio_ctrl(PIN_VORTEILER), hw::io_bank0::FUNC_SIO);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_REG_AKTIV), hw::io_bank0::FUNC_SIO);
    hw::write(hw::sio::GPIO_OE_SET, (1u << PIN_VORTEILER) | (1u << PIN_REG_AKTIV));
}

void init_F1_timer() {
    hw::unreset_and_wait(hw::resets::PWM);

    hw::write(hw::io_bank0::gpio_ctrl(PIN_LED), hw::io_bank0::FUNC_SIO);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_LED2), hw::io_bank0::FUNC_SIO);
    hw::write(hw::sio::GPIO_OE_SET, LED_MASK);

    // Slice 7: the 1 ms tick, (TOP + 1) x 100 cycles.
    hw::write(hw::pwm::div(SLICE_MS), DIV_100);
    hw::write(hw::pwm::top(SLICE_MS), SystemCoreClock / 100000 - 1);
    hw::write(hw::pwm::csr(SLICE_MS), hw::pwm::CSR_EN);  // free-running
    hw::set_bits(hw::pwm::INTE, hw::pwm::slice_bit(SLICE_MS));

    // Slice 6: the sub-interval of about 20 us.
    hw::write(hw::pwm::div(SLICE_TEILINTERVALL), DIV_100);
    hw::write(hw::pwm::top(SLICE_TEILINTERVALL), SystemCoreClock / 5000000 - 1);
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), hw::pwm::CSR_EN);
    hw::set_bits(hw::pwm::INTE, hw::pwm::slice_bit(SLICE_TEILINTERVALL));

    // Priority now, the enable only once DMA and PIO run (init_F1_interrupt).
    // The PPB takes word accesses only: read-modify-write the priority byte.
    const uint32_t ipr = hw::nvic::ipr(hw::nvic::PWM_IRQ_WRAP);
    const uint32_t shift = hw::nvic::ipr_shift(hw::nvic::PWM_IRQ_WRAP);
    hw::write(ipr, (hw::read(ipr) & ~(0xffu << shift)) | (hw::nvic::PRIORITY_LOWEST << shift));

    // Slice 2 counts the input edges; DIV 1 and TOP 0xFFFF stay at reset.
    hw::write(hw::io_bank0::gpio_ctrl(PIN_SIGNAL), hw::io_bank0::FUNC_PWM);
    hw::write(hw::pwm::csr(SLICE_ZAEHLER), CSR_FLANKEN_B);
}

void init_dma_pio0() {
    hw::unreset_and_wait(hw::resets::BUSCTRL | hw::resets::DMA);
    hw::write(hw::busctrl::BUS_PRIORITY, hw::busctrl::PRIORITY_DMA_R | hw::busctrl::PRIORITY_DMA_W);

    // Channel 0: at each word the PIO pushes, copy the edge counter.
    constexpr uint32_t ctrl0 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (1u << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_PIO0_RX0 << hw::dma::CTRL_TREQ_SEL_LSB);
    static_assert(ctrl0 == 0x20809);
    hw::write(hw::dma::read_addr(0), hw::pwm::ctr(SLICE_ZAEHLER));
    hw::write(hw::dma::write_addr(0), hw::bus_address(&PWM_CH2_event));
    hw::write(hw::dma::trans_count(0), 1);
    hw::write(hw::dma::ctrl_trig(0), ctrl0);

    // Channel 1, unpaced: pop that word so the FIFO stays empty, re-arm channel 0.
    constexpr uint32_t ctrl1 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (0u << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_PERMANENT << hw::dma::CTRL_TREQ_SEL_LSB);
    static_assert(ctrl1 == 0x1F8009);
    // Armed through AL1_CTRL, which does not trigger: the channel first runs
    // when channel 0 chains to it, after a word was pushed. Triggered here it
    // would read RXF0 at once, from a PIO0 still held in reset, and pop a
    // word the paced channel 0 had not been told about.
    hw::write(hw::dma::read_addr(1), hw::pio0::RXF0);
    hw::write(hw::dma::write_addr(1), hw::bus_address(&dma_dummy));
    hw::write(hw::dma::trans_count(1), 1);
    hw::write(hw::dma::al1_ctrl(1), ctrl1);
}

void init_PIO0_SM0() {
    hw::unreset_and_wait(hw::resets::PIO0);
    for (unsigned i = 0; i < PIO0_SM0_PROGRAMM.size(); ++i) {
        hw::write(hw::pio0::instr_mem(i), PIO0_SM0_PROGRAMM[i]);
    }
    // GPIO 17: SIO function, input inverted towards the peripherals.
    hw::write(hw::io_bank0::gpio_ctrl(PIN_STROBE), hw::io_bank0::CTRL_INOVER_INVERT | hw::io_bank0::FUNC_SIO);
    constexpr uint32_t execctrl = (PIN_STROBE << hw::pio0::EXECCTRL_JMP_PIN_LSB) |
                                  (3u << hw::pio0::EXECCTRL_WRAP_TOP_LSB) | (0u << hw::pio0::EXECCTRL_WRAP_BOTTOM_LSB);
    static_assert(execctrl == 0x11003000);
    hw::write(hw::pio0::SM0_EXECCTRL, execctrl);
    hw::write(hw::pio0::SM0_INSTR, 0x0000);  // jmp 0: start at the top
    hw::write(hw::pio0::SM0_CLKDIV, hw::pio0::CLKDIV_RESET_VALUE);  // INT 1: one instruction per cycle
    hw::set_bits(hw::pio0::CTRL, hw::pio0::CTRL_SM0_ENABLE);
}

// The handler relies on the whole acquisition: PWM slices, DMA and PIO.
void init_F1_interrupt() { hw::write(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP); }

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
