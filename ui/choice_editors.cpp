#include "ui/choice_editors.h"

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "serial/uart_port.h"
#include "storage/param_store.h"
#include "ui/menu_window.h"

namespace {

constexpr const char* SER_AUSGABE_TEXTE[] = {"keine Ausgabe", "F1 Frequenz  ", "F1 Periode  ", "F1 Drehzahl  "};
constexpr const char* FORMAT_TEXTE[] = {"1.23456789 Hz", "1.23456789E+0", "1,23456789 Hz", "1,23456789E+0"};
constexpr const char* BREITE_TEXTE[] = {"   16 Zeichen", "   20 Zeichen"};
constexpr const char* MHZ_TEXTE[] = {"normal ", "nur MHz"};
constexpr const char* AUS_AKTIV_TEXTE[] = {" aus ", "aktiv"};
constexpr const char* UMSCHALT_TEXTE[] = {" weiter messen  ", "    Neustart    "};

// One line-2 text of a list at a window column.
void zeige_wahl(uint8_t spalte, const char* text) {
    relative_lcd_position(2, spalte);
    lcd_string(text);
}

void beginne(const char* titel) {
    loesche_lcd_zeile12();
    lcd_zeile1(titel);
}

enum class Liste : uint8_t { ser_ausgabe, anzeige_format };

// The setting is one byte; its row gives the address and the last choice
// (the menu's upper limit).
uint8_t& byte_von(const Einstellung& e) { return *static_cast<uint8_t*>(e.variable); }

struct ListenEditor {
    const char* titel;
    const char* const* texte;
    uint8_t spalte;
    const Einstellung& einstellung;
};

// Serial output and display format: each step takes effect at once, and D
// always stores the setting. A value beyond the list (the serial line also
// accepts output 4, which sends nothing either) shows as the first choice
// and is kept until A or B changes it.
uint8_t listen_editor(const ListenEditor& ed) {
    const Einstellung& e = ed.einstellung;
    uint8_t& wert = byte_von(e);
    const uint8_t letzte = static_cast<uint8_t>(e.menue.oben);
    uint8_t o = wert;
    vergiss_ser_gesetzt(e.adresse);
    beginne(ed.titel);
    uint8_t i = o <= letzte ? o : 0;
    for (;;) {
        zeige_wahl(ed.spalte, ed.texte[i]);
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                // Set over the serial line: taken over as the entry value.
                o = wert;
                i = o <= letzte ? o : 0;
                break;
            case 'A':
                if (i < letzte) {
                    i = static_cast<uint8_t>(i + 1);
                    wert = i;
                }
                break;
            case 'B':
                if (i > 0) {
                    i = static_cast<uint8_t>(i - 1);
                    wert = i;
                }
                break;
            case 'C':
                wert = o;
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                if (e.immer_speichern || wert != o) {
                    speichere_einstellung(e);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;
        }
    }
}

struct Umschalter {
    const char* titel;
    const char* const* texte;
    uint8_t spalte;
    const Einstellung& einstellung;
    bool jeder_wert_ein;  // any non-zero entry value counts as 1 and C stores it back as 1
};

// The choice shown for the value o of the setting.
uint8_t eingangsindex(const Umschalter& e, uint8_t o) {
    return e.jeder_wert_ein ? (o != 0 ? 1 : 0) : (o <= 1 ? o : 0);
}

// Two choices; the setting changes only when confirmed, and is written only
// when the choice differs from the one at entry.
uint8_t umschalter(const Umschalter& ed) {
    const Einstellung& e = ed.einstellung;
    uint8_t& wert = byte_von(e);
    uint8_t o = wert;
    uint8_t eingang = eingangsindex(ed, o);
    vergiss_ser_gesetzt(e.adresse);
    beginne(ed.titel);
    uint8_t i = eingang;
    for (;;) {
        zeige_wahl(ed.spalte, ed.texte[i]);
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                // Set over the serial line: taken over as the entry value and
                // shown; a choice not yet confirmed is dropped.
                o = wert;
                eingang = eingangsindex(ed, o);
                i = eingang;
                break;
            case 'A':
            case 'B':
                i = static_cast<uint8_t>(1 - i);
                break;
            case 'C':
                wert = ed.jeder_wert_ein ? eingang : o;
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                wert = i;
                if (i != (ed.jeder_wert_ein ? eingang : o)) {
                    speichere_einstellung(e);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;
        }
    }
}

}  // namespace

// Every step reprograms the UART, so the operator's terminal must follow;
// C returns to the rate in effect at entry.
uint8_t stelle_baudrate() {
    constexpr uint8_t LETZTE = static_cast<uint8_t>(einstellung_bei(EE_BAUDRATEN_INDEX_ADR).menue.oben);
    static_assert(LETZTE < baud_tab.size(), "every choice has a rate");
    const uint8_t o = baudraten_index;
    beginne(" ser. Baudrate ");
    // A damaged index runs the UART at the standard rate: start from that.
    uint8_t i = o <= LETZTE ? o : BAUDRATEN_INDEX_STANDARD;
    for (;;) {
        zeige_wahl(6, baud_string[i]);
        const uint8_t k = warte_auf_taste();
        switch (k) {
            case 'A':
                if (i < LETZTE) {
                    i = static_cast<uint8_t>(i + 1);
                    set_baudrate1(baud_tab[i]);
                }
                break;
            case 'B':
                if (i > 0) {
                    i = static_cast<uint8_t>(i - 1);
                    set_baudrate1(baud_tab[i]);
                }
                break;
            case 'C':
                baudraten_index = o;
                set_baudrate1(baudrate_aus_index(o));
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                if (i != o) {
                    schreibe_baudraten_index(i);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;
        }
    }
}

uint8_t stelle_ser_ausgabe() {
    return listen_editor({"ser. Ausgabewert", SER_AUSGABE_TEXTE, 3, einstellung_bei(EE_SER_AUSGABE_KANAL_ADR)});
}

uint8_t stelle_anzeige_format() {
    return listen_editor({" Anzeigeformat  ", FORMAT_TEXTE, 2, einstellung_bei(EE_ANZEIGE_FORMAT_ADR)});
}

// The width changes while the editor runs: every pass redraws the whole
// screen in the window of the current width.
uint8_t lcd_breite_16_20() {
    const Einstellung& e = einstellung_bei(EE_LCD_BREITE_ADR);
    static_assert(einstellung_bei(EE_LCD_BREITE_ADR).menue.unten == 16 &&
                      einstellung_bei(EE_LCD_BREITE_ADR).menue.oben == 20,
                  "the two widths of the texts");
    uint8_t o = lcd_breite;
    vergiss_ser_gesetzt(e.adresse);
    // Any width but 20 is laid out as 16 columns.
    uint8_t i = o == 20 ? 1 : 0;
    for (;;) {
        loesche_lcd_zeile12();
        lcd_zeile1("   LCD-Breite");
        lcd_zeile2(BREITE_TEXTE[i]);
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                // Set over the serial line, which has laid the display out for it.
                o = lcd_breite;
                i = o == 20 ? 1 : 0;
                break;
            case 'A':
                if (i == 0) {
                    init_zeilen_breite(20);
                    loesche_lcd_zeile34();
                    i = 1;
                }
                break;
            case 'B':
                if (i == 1) {
                    loesche_lcd_zeile34();  // still over 20 columns
                    init_zeilen_breite(16);
                    i = 0;
                }
                break;
            case 'C':
                init_zeilen_breite(o);
                return EDITOR_ENDE;
            case 'D':
            case 'X': {
                if (lcd_breite != o) {
                    loesche_lcd_zeile34();
                    speichere_einstellung(e);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            }
            default:
                break;
        }
    }
}

uint8_t MHz_on_off() {
    return umschalter({" Frequenzanzeige ", MHZ_TEXTE, 6, einstellung_bei(EE_NUR_MHZ_ADR), false});
}

uint8_t F1_vorteiler_on_off() {
    return umschalter({"  F1 Vorteiler  ", AUS_AKTIV_TEXTE, 6, einstellung_bei(EE_F1_VORTEILER_AKTIV_ADR), false});
}

uint8_t F1_vorteiler_umschaltung() {
    return umschalter(
        {"F1 +/- Vorteiler", UMSCHALT_TEXTE, 1, einstellung_bei(EE_AUTO_VORTEILER_UMSCHALTUNG_ADR), false});
}

uint8_t F1_regression_on_off() {
    return umschalter({"lin. Regression", AUS_AKTIV_TEXTE, 6, einstellung_bei(EE_F1_REG_MODUS_ADR), true});
}
