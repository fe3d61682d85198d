#include "ui/number_editors.h"

#include <cstdio>

#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "display/char_display.h"
#include "storage/param_store.h"
#include "ui/menu_window.h"

namespace {

enum class Zahl : uint8_t { kontrast, led, messzeit, timeout, faktor, upm_divisor, intern, extern_ };

// What the display shows; limits, steps, address and saving are the setting's row.
struct ZahlEditor {
    const char* titel;
    uint8_t spalte;       // window column of the value on line 2; 0 = the whole line
    const char* format;   // of the value
    const Einstellung* einstellung;
};

constexpr ZahlEditor EDITOREN[] = {
    {"  LCD-Kontrast  ", 7, "%3d", &einstellung_bei(EE_LCD_KONTRAST_ADR)},
    {"  LED EIN-Zeit  ", 5, "%5d", &einstellung_bei(EE_LED_EIN_ZEIT_ADR)},
    {"  F1 Messzeit  ", 5, "%5d", &einstellung_bei(EE_F1_MESSZEIT_ADR)},
    {"  F1 Timeout  ", 5, "%5d", &einstellung_bei(EE_F1_TIMEOUT_ADR)},
    {"   F1 Faktor  ", 5, "%5d", &einstellung_bei(EE_F1_FAKTOR_ADR)},
    {" F1 UPM-Divisor", 5, "%5d", &einstellung_bei(EE_F1_UPM_DIVISOR_ADR)},
    {" manu. Abgleich ", 0, " intern:%7d", &einstellung_bei(EE_FINTERN_OFFSET_ADR)},
    {" manu. Abgleich ", 0, " extern:%7d", &einstellung_bei(EE_FEXTERN_OFFSET_ADR)},
};

// A 32-bit setting beyond the signed range is shown and edited as the largest
// signed value, from where A clamps it to the upper limit.
int32_t eingangswert(const Einstellung& e) {
    const int64_t w = lies_einstellung(e);
    return w > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(w);
}

// The trim offsets: the one of the reference in use is also the offset in effect.
void wende_trimm_an(Zahl z) {
    if (ex_ref_aktiv == (z == Zahl::extern_ ? 1 : 0)) {
        setze_F1_offset();
    }
}

bool ist_trimm(Zahl z) { return z == Zahl::intern || z == Zahl::extern_; }

// The value takes effect at once while it is edited.
void wende_an(Zahl z, const Einstellung& e, int32_t v) {
    if (e.nachher == Nachher::kontrast) {
        setze_kontrast(static_cast<uint8_t>(v));  // lcd_kontrast keeps the entry value
        return;
    }
    setze_einstellung_wert(e, v);
    if (ist_trimm(z)) {
        wende_trimm_an(z);
    }
}

void speichere(const Einstellung& e, int32_t v) {
    setze_einstellung_wert(e, v);
    speichere_einstellung(e);
    if (e.nachher == Nachher::kontrast) {
        wirke_einstellung(e);
    }
}

void zeige_wert(const ZahlEditor& ed, int32_t v) {
    char text[LCD_TEXT_LAENGE];
    std::snprintf(text, sizeof text, ed.format, static_cast<int>(v));
    if (ed.spalte == 0) {
        zeige_zeile2_ganz(text);
    } else {
        zeige_im_fenster(2, ed.spalte, text);
    }
}

// Moving up stops at the upper limit; a value above it at entry is clamped there.
int32_t schritt_auf(int32_t v, int32_t s, int32_t oben) {
    int64_t w = v;
    if (w < oben) {
        w = w + s;
    }
    return w >= oben ? oben : static_cast<int32_t>(w);
}

// Moving down stops at the lower limit; a value above the upper limit steps down.
int32_t schritt_ab(int32_t v, int32_t s, int32_t unten) {
    int64_t w = v;
    if (w > unten) {
        w = w - s;
    }
    return w <= unten ? unten : static_cast<int32_t>(w);
}

uint8_t zahlen_editor(Zahl z) {
    const ZahlEditor& ed = EDITOREN[static_cast<int>(z)];
    const Einstellung& e = *ed.einstellung;
    int32_t o = eingangswert(e);
    int64_t o_roh = lies_einstellung(e);  // also a value beyond the signed range
    vergiss_ser_gesetzt(e.adresse);
    loesche_lcd_zeile12();
    lcd_zeile1(ed.titel);
    int32_t v = o;
    int32_t s = 1;
    int32_t n = 0;
    for (;;) {
        zeige_wert(ed, v);
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                // Set (and saved) over the serial line: the newer order. It is
                // taken over as the entry value, so C keeps it and D compares with it.
                o = eingangswert(e);
                o_roh = lies_einstellung(e);
                v = o;
                break;
            case 'A':
            case 'B':
            case 'a':
            case 'b':
                if (k == 'A' || k == 'B') {
                    s = 1;
                    n = 1;
                } else {
                    s = editor_schritt(n, e.stufe2, e.stufe3, e.stufe4);
                    n = n + 1;
                }
                v = (k == 'A' || k == 'a') ? schritt_auf(v, s, e.menue.oben) : schritt_ab(v, s, e.menue.unten);
                wende_an(z, e, v);
                break;
            case 'C':
                // The setting and its effect exactly as at entry; nothing is written.
                setze_einstellung_wert(e, o_roh);
                if (e.nachher == Nachher::kontrast) {
                    wirke_einstellung(e);
                } else if (ist_trimm(z)) {
                    wende_trimm_an(z);
                }
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                if (v != o || e.immer_speichern) {
                    speichere(e, v);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;
        }
    }
}

}  // namespace

int32_t editor_schritt(int32_t wiederholungen, int32_t stufe2, int32_t stufe3, int32_t stufe4) {
    int32_t s = 1;
    if (stufe2 != 0 && wiederholungen > 17) s = stufe2;
    if (stufe3 != 0 && wiederholungen > 37) s = stufe3;
    if (stufe4 != 0 && wiederholungen > 57) s = stufe4;
    return s;
}

uint8_t stelle_kontrast() { return zahlen_editor(Zahl::kontrast); }
uint8_t stelle_led_ein_zeit() { return zahlen_editor(Zahl::led); }
uint8_t stelle_F1_messzeit() { return zahlen_editor(Zahl::messzeit); }
uint8_t stelle_F1_timeout() { return zahlen_editor(Zahl::timeout); }
uint8_t stelle_F1_faktor() { return zahlen_editor(Zahl::faktor); }
uint8_t stelle_F1_upm_divisor() { return zahlen_editor(Zahl::upm_divisor); }
uint8_t manueller_abgleich_intern() { return zahlen_editor(Zahl::intern); }
uint8_t manueller_abgleich_extern() { return zahlen_editor(Zahl::extern_); }

// 0 = automatic, otherwise the row's lower to upper limit; no acceleration.
uint8_t stelle_F1_stellen() {
    const Einstellung& e = einstellung_bei(EE_F1_STELLEN_ADR);
    static_assert(einstellung_bei(EE_F1_STELLEN_ADR).menue.form == Form::null_oder_bereich, "0 is automatic");
    int32_t o = F1_stellen;
    vergiss_ser_gesetzt(e.adresse);
    loesche_lcd_zeile12();
    lcd_zeile1("  F1 Stellen  ");
    int32_t v = o;
    for (;;) {
        if (v == 0) {
            zeige_zeile2_ganz("  automatisch");
        } else {
            char text[LCD_TEXT_LAENGE];
            std::snprintf(text, sizeof text, "  %5d     ", static_cast<int>(v));
            zeige_im_fenster(2, 2, text);
        }
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                o = F1_stellen;
                v = o;
                break;
            case 'A':
                v = v == 0 ? e.menue.unten : (v < e.menue.oben ? v + 1 : e.menue.oben);
                F1_stellen = v;
                break;
            case 'B':
                if (v >= e.menue.unten) {
                    v = v - 1;
                }
                if (v < e.menue.unten) {
                    v = 0;
                }
                F1_stellen = v;
                break;
            case 'C':
                F1_stellen = o;
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                if (v != o) {
                    F1_stellen = v;
                    speichere_einstellung(e);
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;  // repeat codes only redraw
        }
    }
}
