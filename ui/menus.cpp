#include "ui/menus.h"

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "ui/choice_editors.h"
#include "ui/number_editors.h"

namespace {

using Editor = uint8_t (*)();

// Ring order of the two groups.
constexpr Editor F1_EDITOREN[] = {
    stelle_F1_messzeit,       stelle_F1_timeout,   stelle_F1_stellen,     F1_vorteiler_umschaltung,
    F1_vorteiler_on_off,      stelle_F1_faktor,    stelle_F1_upm_divisor, F1_regression_on_off,
};
constexpr uint8_t F1_VORTEILER_EDITOR = 4;
constexpr uint8_t F1_FAKTOR_EDITOR = 5;

constexpr Editor ALLGEMEIN_EDITOREN[] = {
    stelle_ser_ausgabe,        stelle_led_ein_zeit, stelle_baudrate, manueller_abgleich_intern,
    manueller_abgleich_extern, lcd_breite_16_20,    stelle_kontrast, stelle_anzeige_format,
    MHz_on_off,
};

constexpr uint8_t ANZAHL_F1 = sizeof(F1_EDITOREN) / sizeof(F1_EDITOREN[0]);
constexpr uint8_t ANZAHL_ALLGEMEIN = sizeof(ALLGEMEIN_EDITOREN) / sizeof(ALLGEMEIN_EDITOREN[0]);
static_assert(ANZAHL_F1 == 8 && ANZAHL_ALLGEMEIN == 9);

}  // namespace

uint8_t VN_TQ40_hauptmenue() {
    static uint8_t key = 0;
    static constexpr const char* PUNKTE[] = {"   Eingang F1   ", "   allgemein    "};
    static constexpr Editor menue_funktion[] = {menue_F1, menue_allgemein};

    loesche_lcd_zeile12();
    for (;;) {
        if (key > 1) {
            key = 0;
        }
        lcd_zeile1(" Einstellungen  ");
        lcd_zeile2(PUNKTE[key]);
        switch (warte_auf_taste()) {
            case 'A':
                key = key + 1 > 1 ? 0 : static_cast<uint8_t>(key + 1);
                break;
            case 'B':
                key = key != 0 ? static_cast<uint8_t>(key - 1) : 1;
                break;
            case 'D':
                return menue_funktion[key]();
            case 'C':
            case 'X':
                return EDITOR_ENDE;
            default:
                break;  // repeat codes do not move the selection
        }
    }
}

uint8_t menue_F1() {
    static uint8_t marke = 0;
    for (;;) {
        if (marke >= ANZAHL_F1) {
            marke = 0;
        }
        const uint8_t ergebnis = F1_EDITOREN[marke]();
        if (ergebnis != EDITOR_WEITER) {
            return ergebnis;
        }
        // The factor only matters while the prescaler is in use.
        if (marke == F1_VORTEILER_EDITOR && F1_vorteiler_aktiv == 0) {
            marke = F1_FAKTOR_EDITOR + 1;
        } else {
            marke = static_cast<uint8_t>(marke + 1);
        }
    }
}

uint8_t menue_allgemein() {
    static uint8_t marke = 0;
    for (;;) {
        if (marke >= ANZAHL_ALLGEMEIN) {
            marke = 0;
        }
        const uint8_t ergebnis = ALLGEMEIN_EDITOREN[marke]();
        if (ergebnis != EDITOR_WEITER) {
            return ergebnis;
        }
        marke = static_cast<uint8_t>(marke + 1);
    }
}
