// Start-up sequence and main loop.
#include "app/system_main.h"

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "measure/measurement_cycle.h"
#include "measure/statistics.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"
#include "ui/keys_menus.h"

namespace {

constexpr uint32_t TURBO_OUT_PIN = 1;   // drives low during the jumper test
constexpr uint32_t TURBO_IN_PIN = 2;    // low = jumper fitted
constexpr uint32_t START_SCREEN_US = 2000000;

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
                stat_anzahl_loeschen();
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

    // The start screen stays while the first gate runs. Only an interrupt
    // changes what F1_messung looks at, so each pass first waits for one (as
    // the main loop does), then checks the time, then measures.
    for (;;) {
        hw::wait_for_event();
        if (ausgabe_sperre == 0 || hw::read(hw::timer::TIMELR) > START_SCREEN_US) {
            break;
        }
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
