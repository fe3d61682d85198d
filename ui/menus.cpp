#include "ui/menus.h"

#include <cstring>

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "serial/serial_commands.h"
#include "ui/choice_editors.h"
#include "ui/key_input.h"
#include "ui/number_editors.h"

namespace {

constexpr uint8_t FENSTER_BREITE = 16;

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

// The columns a 20-column module has beside the window on each side; any
// width but 20 is laid out as 16 columns by the display.
uint8_t fenster_versatz() { return lcd_breite == 20 ? (20 - FENSTER_BREITE) / 2 : 0; }

}  // namespace

void relative_lcd_position(uint8_t zeile, uint8_t spalte) {
    lcd_zeile_spalte(zeile, static_cast<uint8_t>(spalte + fenster_versatz()));
}

uint8_t warte_auf_taste() {
    for (;;) {
        // Key codes come from the tick; every interrupt wakes the loop, as in the main loop.
        hw::wait_for_event();
        const uint8_t k = lese_taste();
        if (k != 0) {
            return k;
        }
    }
}

uint8_t warte_auf_taste_fuer(uint16_t adresse) {
    static uint8_t aufgehoben = 0;  // a key that came with a serial change
    if (aufgehoben != 0) {
        const uint8_t k = aufgehoben;
        aufgehoben = 0;
        return k;
    }
    for (;;) {
        hw::wait_for_event();
        const uint8_t k = lese_taste();
        if (ser_gesetzt_abholen(adresse) != 0) {
            aufgehoben = k;
            return SER_GESETZT;
        }
        if (k != 0) {
            return k;
        }
    }
}

void vergiss_ser_gesetzt(uint16_t adresse) { (void)ser_gesetzt_abholen(adresse); }

void zeige_im_fenster(uint8_t zeile, uint8_t spalte, const char* text) {
    char zeile_text[LCD_TEXT_LAENGE];
    std::size_t n = std::strlen(text);
    if (n > sizeof(zeile_text) - 1) {
        n = sizeof(zeile_text) - 1;
    }
    std::memcpy(zeile_text, text, n);
    const std::size_t bis_rand = spalte >= 1 && spalte <= FENSTER_BREITE ? FENSTER_BREITE - spalte + 1 : 0;
    while (n < bis_rand) {
        zeile_text[n++] = ' ';
    }
    zeile_text[n] = '\0';
    relative_lcd_position(zeile, spalte);
    lcd_string(zeile_text);
}

void zeige_zeile2_ganz(const char* text) {
    char zeile_text[LCD_TEXT_LAENGE];
    std::size_t n = std::strlen(text);
    if (n > sizeof(zeile_text) - 1) {
        n = sizeof(zeile_text) - 1;
    }
    std::memcpy(zeile_text, text, n);
    while (n < FENSTER_BREITE) {
        zeile_text[n++] = ' ';
    }
    zeile_text[n] = '\0';
    lcd_zeile2(zeile_text);
}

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
