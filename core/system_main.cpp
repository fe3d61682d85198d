// System core: the parameter set, start-up, the main loop, clocks and the
// 1 ms time base.
#include "core/system_main.h"

#include <iterator>

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "measure/freq_measure.h"
#include "measure/statistics.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"
#include "ui/keys_menus.h"

// --- Parameter set: compiled-in defaults ------------------------------------
double F1_taktfrequenz = 0.0;
uint32_t F1_messzeit = 1000;
uint32_t F1_timeout = 1500;
int32_t F1_stellen = 12;
uint32_t F1_faktor = 1;
uint32_t F1_upm_divisor = 1;
int32_t Fintern_offset = 0;
int32_t Fextern_offset = 0;
uint8_t baudraten_index = 4;
uint8_t lcd_kontrast = 20;
uint16_t led_ein_zeit = 50;
uint8_t lcd_breite = 16;
uint8_t ser_ausgabe_kanal = 1;
uint8_t F1_vorteiler_aktiv = 0;
uint8_t anzeige_funktion = 0;
uint8_t anzeige_format = 0;
uint8_t nur_MHz = 0;
uint8_t F1_reg_modus = 1;
uint8_t auto_vorteiler_umschaltung = 1;

volatile uint8_t update_LCD = 0;
volatile uint8_t ausgabe_sperre = 1;
volatile uint8_t F1_messwert_vorhanden = 0;
volatile uint8_t ex_ref_aktiv = 0;
volatile int32_t F1_offset = 0;
double f_ref_korrektur = 1.0;
volatile int32_t stat_n = 0;
volatile uint16_t led_count = 0;
// Before init_clock: the wanted clock; afterwards the actual one.
volatile uint32_t SystemCoreClock = 133000000;

uint32_t F_xtal = 12000000;
volatile uint8_t adc_flag = 0;

namespace {

constexpr uint32_t TURBO_OUT_PIN = 1;   // drives low during the jumper test
constexpr uint32_t TURBO_IN_PIN = 2;    // low = jumper fitted
constexpr uint32_t START_SCREEN_US = 2000000;
constexpr uint32_t TICK_US = 1000;

// Start screen, both lines exactly 16 characters.
constexpr char START_ZEILE1[] = "Zorv Varnik-TQ40";
constexpr char START_ZEILE2[] = "V1.2  2023-11-08";
static_assert(sizeof(START_ZEILE1) == 17 && sizeof(START_ZEILE2) == 17);

uint32_t pin(uint32_t n) { return 1u << n; }

}  // namespace

// Holds the measuring peripherals in reset and releases every pin, so that
// nothing is driven before the start-up has decided what each pin does.
void reset_io() {
    hw::set_bits(hw::resets::RESET, hw::resets::DMA | hw::resets::IO_BANK0 | hw::resets::PADS_BANK0 |
                                        hw::resets::PIO0 | hw::resets::PIO1 | hw::resets::PWM |
                                        hw::resets::TIMER);  // 0x204D24
    hw::write(hw::sio::GPIO_OE_CLR, 0xffffffff);
    kurz_warten();
}

// Uncalibrated settling pause: 1001 passes of load, decrement, store, branch.
void kurz_warten() {
    volatile uint32_t zaehler = 1000;
    while (zaehler-- != 0) {
    }
}

// A jumper between GPIO 1 and GPIO 2 asks for the doubled system clock.
// GPIO 1 drives low and GPIO 2 (pulled up) must follow; then the direction is
// reversed: GPIO 2 drives low and the released, pulled-up GPIO 1 must follow.
// Only a real connection passes both, a GPIO 2 merely held low does not.
uint8_t teste_turbo() {
    hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
    for (uint32_t n : {TURBO_OUT_PIN, TURBO_IN_PIN}) {
        hw::write(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO);
        hw::set_bits(hw::pads_bank0::gpio(n), hw::pads_bank0::PUE);
        hw::clear_bits(hw::pads_bank0::gpio(n), hw::pads_bank0::PDE);
    }
    hw::write(hw::sio::GPIO_OE_SET, pin(TURBO_OUT_PIN));
    hw::write(hw::sio::GPIO_OUT_CLR, pin(TURBO_OUT_PIN));
    kurz_warten();
    if (hw::read(hw::sio::GPIO_IN) & pin(TURBO_IN_PIN)) {
        return 0;
    }
    // Confirmation in the reverse direction.
    hw::write(hw::sio::GPIO_OE_CLR, pin(TURBO_OUT_PIN));
    hw::write(hw::sio::GPIO_OUT_CLR, pin(TURBO_OUT_PIN) | pin(TURBO_IN_PIN));
    hw::write(hw::sio::GPIO_OE_SET, pin(TURBO_IN_PIN));
    kurz_warten();
    return (hw::read(hw::sio::GPIO_IN) & pin(TURBO_OUT_PIN)) ? 0 : 1;
}

// Regulator at 1.30 V, 12 MHz crystal, PLL_SYS at the largest multiple of
// 600 kHz not above the wanted SystemCoreClock, clk_sys and clk_peri from the
// PLL, clk_ref and clk_adc from the crystal.
void init_clock() {
    hw::set_bits(hw::vreg::VREG, hw::vreg::VREG_VSEL_MASK);  // VSEL = 0b1111: 1.30 V
    while (!(hw::read(hw::vreg::VREG) & hw::vreg::VREG_ROK)) {
    }
    kurz_warten();

    hw::write(hw::xosc::CTRL, hw::xosc::CTRL_FREQ_RANGE_1_15MHZ);
    hw::write(hw::xosc::STARTUP, 100);  // 100 x 256 crystal cycles
    hw::set_bits(hw::xosc::CTRL, hw::xosc::CTRL_ENABLE_VALUE << hw::xosc::CTRL_ENABLE_LSB);
    while (!(hw::read(hw::xosc::STATUS) & hw::xosc::STATUS_STABLE)) {
    }

    hw::unreset_and_wait(hw::resets::PLL_SYS);
    hw::write(hw::pll_sys::CS, 2);  // REFDIV = 2: 6 MHz into the phase comparator
    hw::write(hw::pll_sys::FBDIV_INT, (SystemCoreClock * 4) / (F_xtal / 5));
    hw::write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (2u << hw::pll::PRIM_POSTDIV2_LSB));
    SystemCoreClock = (hw::read(hw::pll_sys::FBDIV_INT) & hw::pll::FBDIV_INT_MASK) * (F_xtal / 2) / 10;
    hw::clear_bits(hw::pll_sys::PWR, hw::pll::PWR_PD | hw::pll::PWR_VCOPD);
    while (!(hw::read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
    hw::clear_bits(hw::pll_sys::PWR, hw::pll::PWR_POSTDIVPD);

    hw::write(hw::clocks::CLK_REF_CTRL, hw::clocks::CLK_REF_SRC_XOSC);
    hw::write(hw::clocks::CLK_SYS_CTRL, hw::clocks::CLK_SYS_SRC_AUX);  // aux = pll_sys
    hw::write(hw::clocks::CLK_PERI_CTRL, hw::clocks::CLK_PERI_ENABLE);  // from clk_sys
    hw::write(hw::clocks::CLK_ADC_CTRL, hw::clocks::CLK_ADC_ENABLE |
                                            (hw::clocks::CLK_ADC_AUXSRC_XOSC << hw::clocks::CLK_AUXSRC_LSB));

    hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
}

// Post divider 2 from 2 to 1: clk_sys doubles to 265.2 MHz.
void set_turbo_mode() {
    hw::write(hw::pll_sys::PRIM, (5u << hw::pll::PRIM_POSTDIV1_LSB) | (1u << hw::pll::PRIM_POSTDIV2_LSB));
    SystemCoreClock = SystemCoreClock * 2;
    while (!(hw::read(hw::pll_sys::CS) & hw::pll::CS_LOCK)) {
    }
}

// 1 us time base from clk_ref and a 1 ms alarm interrupt at the lowest priority.
void init_timer() {
    hw::unreset_and_wait(hw::resets::TIMER);
    hw::write(hw::nvic::ISER, 1u << hw::nvic::TIMER_IRQ_0);
    // The PPB takes word accesses only: read-modify-write the priority byte.
    const uint32_t ipr = hw::nvic::ipr(hw::nvic::TIMER_IRQ_0);
    const uint32_t shift = hw::nvic::ipr_shift(hw::nvic::TIMER_IRQ_0);
    hw::write(ipr, (hw::read(ipr) & ~(0xffu << shift)) | (hw::nvic::PRIORITY_LOWEST << shift));
    hw::write(hw::watchdog::TICK, (F_xtal / 1000000) | hw::watchdog::TICK_ENABLE);  // 12 clk_ref per us
    hw::write(hw::timer::TIMELW, 0);  // TIMELW first, TIMEHW commits the 64-bit time
    hw::write(hw::timer::TIMEHW, 0);
    hw::write(hw::timer::ALARM0, hw::read(hw::timer::TIMELR) + TICK_US);
    hw::write(hw::timer::INTE, hw::timer::ALARM_0);
}

// The next tick is due 1 ms after this moment, so the latency adds to the period.
extern "C" void TIMER_IRQ_0_IRQHandler() {
    hw::write(hw::timer::INTR, hw::timer::ALARM_0);
    hw::write(hw::timer::ALARM0, hw::read(hw::timer::TIMELR) + TICK_US);
    adc_flag = 1;
}

// --- Reference selection and trim check -------------------------------------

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
void init_adc0() {
    hw::unreset_and_wait(hw::resets::ADC);
    constexpr uint32_t cs = hw::adc::CS_EN | hw::adc::CS_START_MANY | (POTI_ADC_EINGANG << hw::adc::CS_AINSEL_LSB);
    static_assert(cs == 0x2009);
    hw::write(hw::adc::CS, cs);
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

namespace {

void neue_anzeige_funktion(uint8_t funktion) {
    anzeige_funktion = funktion;
    update_LCD = 1;
    ee_write_uint8(EE_ANZEIGE_FUNKTION_ADR, funktion);
}

}  // namespace

void bearbeite_taste(uint8_t k) {
    switch (k) {
        case 'A':
            if (anzeige_funktion <= ANZAHL_ANZEIGE_FUNKTIONEN - 2) {
                neue_anzeige_funktion(static_cast<uint8_t>(anzeige_funktion + 1));
            }
            break;
        case 'B':
            if (anzeige_funktion >= 1) {
                neue_anzeige_funktion(static_cast<uint8_t>(anzeige_funktion - 1));
            }
            break;
        case 'C':
            if (anzeige_funktion >= 4) {  // statistics display functions
                update_LCD = 1;
                stat_n = 0;
            }
            break;
        case 'D':
            ausgabe_sperre = 1;
            VN_TQ40_hauptmenue();
            update_LCD = 1;
            ausgabe_sperre = 0;
            break;
        default:
            break;
    }
}

int main() {
    reset_io();
    const uint8_t turbo = teste_turbo();
    init_clock();

    // The stored parameter set, or on a fresh EEPROM the defaults the
    // variables hold now, written before the marker.
    lade_parametersatz();

    lcd_init();
    lcd_zeile1(START_ZEILE1);
    lcd_zeile2(START_ZEILE2);

    // After the EEPROM and the LCD, before every divider derived from the clock.
    if (turbo) {
        set_turbo_mode();
    }
    init_timer();
    init_adc0();
    init_uart1();
    set_baudrate1(baudrate_aus_index(baudraten_index));

    F1_messung(1);

    // The start screen stays while the first gate runs.
    while (ausgabe_sperre != 0 && hw::read(hw::timer::TIMELR) <= START_SCREEN_US) {
        F1_messung(0);
    }
    update_LCD = 1;
    ausgabe_sperre = 0;

    for (;;) {
        hw::wait_for_event();
        F1_messung(0);
        teste_abgleich();
        bearbeite_taste(lese_taste());
    }
}
