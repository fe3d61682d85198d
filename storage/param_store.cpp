#include "storage/param_store.h"

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"

static_assert(einstellung_bei(EE_BAUDRATEN_INDEX_ADR).laden.oben == baud_tab.size() - 1,
              "the index reaches every rate and no further");
static_assert(STANDARD<EE_BAUDRATEN_INDEX_ADR> == BAUDRATEN_INDEX_STANDARD, "one standard rate");

namespace {

uint8_t uart1_laeuft() { return (hw::read(hw::resets::RESET_DONE) & hw::resets::UART1) ? 1 : 0; }

// A gate above 30 s (the sums are sized for it), digits outside 0 or 5..15
// (no rounding entry), a divisor of 0 (division by zero), a width the layout
// has no lines for, and the switches and choices beyond their last entry all
// become the default. The contrast and the rate take effect at once; the
// width is laid out by the start-up after the load.
void lade_einstellung(const Einstellung& e) {
    switch (e.typ) {
        case Typ::u8: ee_read_uint8(e.adresse, static_cast<uint8_t*>(e.variable)); break;
        case Typ::u16: ee_read_uint16(e.adresse, static_cast<uint16_t*>(e.variable)); break;
        case Typ::u32:
        case Typ::i32: ee_read_uint32(e.adresse, static_cast<uint32_t*>(e.variable)); break;
        case Typ::f64: ee_read_double(e.adresse, static_cast<double*>(e.variable)); break;
    }
    if (e.laden.form != Form::keine && !im_bereich(e.laden, lies_einstellung(e))) {
        setze_einstellung_wert(e, e.standard);
    }
    if (e.nachher == Nachher::kontrast || e.nachher == Nachher::baudrate) {
        wirke_einstellung(e);
    }
}

void lade_gruppe(Gruppe g) {
    for (const Einstellung& e : EINSTELLUNGEN) {
        if (e.gruppe == g) {
            lade_einstellung(e);
        }
    }
}

// The contrast is applied as it is saved: the first start-up shows it so.
void speichere_gruppe(Gruppe g) {
    for (const Einstellung& e : EINSTELLUNGEN) {
        if (e.gruppe == g) {
            speichere_einstellung(e);
            if (e.nachher == Nachher::kontrast) {
                wirke_einstellung(e);
            }
        }
    }
}

}  // namespace

void speichere_einstellung(const Einstellung& e) {
    switch (e.typ) {
        case Typ::u8: ee_write_uint8(e.adresse, *static_cast<const uint8_t*>(e.variable)); break;
        case Typ::u16: ee_write_uint16(e.adresse, *static_cast<const uint16_t*>(e.variable)); break;
        case Typ::u32:
        case Typ::i32: ee_write_uint32(e.adresse, *static_cast<const uint32_t*>(e.variable)); break;
        case Typ::f64: ee_write_double(e.adresse, *static_cast<const double*>(e.variable)); break;
    }
}

// The rate goes to the UART only when it runs: at start-up the UART comes up
// later and gets the rate then.
void wirke_einstellung(const Einstellung& e) {
    switch (e.nachher) {
        case Nachher::kontrast:
            setze_kontrast(lcd_kontrast);
            break;
        case Nachher::baudrate:
            if (uart1_laeuft()) {
                set_baudrate1(baud_tab[baudraten_index]);
            }
            break;
        case Nachher::breite:
            init_zeilen_breite(lcd_breite);
            loesche_lcd_zeile34();
            update_LCD = 1;
            break;
        case Nachher::nichts:
            break;
    }
}

// Functions of their own in the image, not folded into the start-up: a
// debugger and the emulator's suites find the groups' load and save by name.
[[gnu::noinline]] void lese_ee_F1_parameter() { lade_gruppe(Gruppe::F1); }
[[gnu::noinline]] void lese_ee_allgemein_parameter() { lade_gruppe(Gruppe::allgemein); }
[[gnu::noinline]] void schreibe_ee_F1_parameter() { speichere_gruppe(Gruppe::F1); }
[[gnu::noinline]] void schreibe_ee_allgemein_parameter() { speichere_gruppe(Gruppe::allgemein); }

void lade_parametersatz() {
    uint8_t marke = 0;
    if (ee_read_uint8(EE_MARKER_ADR, &marke) == 0 && marke == EE_MARKER) {
        lese_ee_F1_parameter();
        lese_ee_allgemein_parameter();
    } else {
        schreibe_ee_F1_parameter();
        schreibe_ee_allgemein_parameter();
        ee_write_uint8(EE_MARKER_ADR, EE_MARKER);
    }
}

void schreibe_led_zeit() { speichere_einstellung(einstellung_bei(EE_LED_EIN_ZEIT_ADR)); }

void schreibe_kontrast(uint8_t k) {
    lcd_kontrast = k;
    ee_write_uint8(EE_LCD_KONTRAST_ADR, k);
    setze_kontrast(k);
}

void schreibe_baudraten_index(uint8_t i) {
    baudraten_index = i;
    ee_write_uint8(EE_BAUDRATEN_INDEX_ADR, i);
}
