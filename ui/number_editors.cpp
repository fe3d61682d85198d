#include "ui/number_editors.h"

#include <cstdio>

#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "display/char_display.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"
#include "ui/menu_window.h"

namespace {

enum class Zahl : uint8_t { kontrast, led, messzeit, timeout, faktor, upm_divisor, intern, extern_ };

struct ZahlEditor {
    const char* titel;
    int32_t unten;
    int32_t oben;
    uint8_t spalte;       // window column of the value on line 2; 0 = the whole line
    const char* format;   // of the value
    int32_t stufe2, stufe3, stufe4;  // steps after 17 / 37 / 57 repeats; 0 = none
    uint16_t adresse;     // EEPROM address of the setting
    bool immer_speichern; // D and X store even an unchanged value
};

constexpr int32_t ABGLEICH_GRENZE = 5000000;

constexpr ZahlEditor EDITOREN[] = {
    {"  LCD-Kontrast  ", 0, 50, 7, "%3d", 5, 0, 0, EE_LCD_KONTRAST_ADR, false},
    {"  LED EIN-Zeit  ", 1, 10000, 5, "%5d", 10, 100, 0, EE_LED_EIN_ZEIT_ADR, false},
    {"  F1 Messzeit  ", 1, 30000, 5, "%5d", 10, 100, 0, EE_F1_MESSZEIT_ADR, false},
    {"  F1 Timeout  ", 1, 30000, 5, "%5d", 10, 100, 0, EE_F1_TIMEOUT_ADR, false},
    {"   F1 Faktor  ", 1, 99999, 5, "%5d", 10, 100, 0, EE_F1_FAKTOR_ADR, false},
    {" F1 UPM-Divisor", 1, 99999, 5, "%5d", 10, 100, 0, EE_F1_UPM_DIVISOR_ADR, false},
    {" manu. Abgleich ", -ABGLEICH_GRENZE, ABGLEICH_GRENZE, 0, " intern:%7d", 10, 100, 300, EE_FINTERN_OFFSET_ADR, true},
    {" manu. Abgleich ", -ABGLEICH_GRENZE, ABGLEICH_GRENZE, 0, " extern:%7d", 10, 100, 300, EE_FEXTERN_OFFSET_ADR, true},
};

// A 32-bit setting beyond the signed range is shown and edited as the largest
// signed value, from where A clamps it to the upper limit.
int32_t als_wert(uint32_t einstellung) {
    return einstellung > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(einstellung);
}

uint32_t* einstellung_32(Zahl z) {
    switch (z) {
        case Zahl::messzeit: return &F1_messzeit;
        case Zahl::timeout: return &F1_timeout;
        case Zahl::faktor: return &F1_faktor;
        case Zahl::upm_divisor: return &F1_upm_divisor;
        default: return nullptr;
    }
}

int32_t eingangswert(Zahl z) {
    switch (z) {
        case Zahl::kontrast: return lcd_kontrast;
        case Zahl::led: return led_ein_zeit;
        case Zahl::intern: return Fintern_offset;
        case Zahl::extern_: return Fextern_offset;
        default: return als_wert(*einstellung_32(z));
    }
}

// The value takes effect at once while it is edited.
void wende_an(Zahl z, int32_t v) {
    switch (z) {
        case Zahl::kontrast:
            setze_kontrast(static_cast<uint8_t>(v));  // lcd_kontrast keeps the entry value
            break;
        case Zahl::led:
            led_ein_zeit = static_cast<uint16_t>(v);
            break;
        case Zahl::intern:
            Fintern_offset = v;
            if (ex_ref_aktiv == 0) {
                setze_F1_offset();
            }
            break;
        case Zahl::extern_:
            Fextern_offset = v;
            if (ex_ref_aktiv == 1) {
                setze_F1_offset();
            }
            break;
        default:
            *einstellung_32(z) = static_cast<uint32_t>(v);
            break;
    }
}

void speichere(Zahl z, int32_t v) {
    switch (z) {
        case Zahl::kontrast:
            schreibe_kontrast(static_cast<uint8_t>(v));
            break;
        case Zahl::led:
            schreibe_led_zeit();
            break;
        case Zahl::intern:
            Fintern_offset = v;
            ee_write_uint32(EDITOREN[static_cast<int>(z)].adresse, static_cast<uint32_t>(v));
            break;
        case Zahl::extern_:
            Fextern_offset = v;
            ee_write_uint32(EDITOREN[static_cast<int>(z)].adresse, static_cast<uint32_t>(v));
            break;
        default:
            *einstellung_32(z) = static_cast<uint32_t>(v);
            ee_write_uint32(EDITOREN[static_cast<int>(z)].adresse, static_cast<uint32_t>(v));
            break;
    }
}

void zeige_wert(const ZahlEditor& e, int32_t v) {
    char text[LCD_TEXT_LAENGE];
    std::snprintf(text, sizeof text, e.format, static_cast<int>(v));
    if (e.spalte == 0) {
        zeige_zeile2_ganz(text);
    } else {
        zeige_im_fenster(2, e.spalte, text);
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
    const ZahlEditor& e = EDITOREN[static_cast<int>(z)];
    int32_t o = eingangswert(z);
    uint32_t* const breit = einstellung_32(z);
    uint32_t o_breit = breit != nullptr ? *breit : 0;
    vergiss_ser_gesetzt(e.adresse);
    loesche_lcd_zeile12();
    lcd_zeile1(e.titel);
    int32_t v = o;
    int32_t s = 1;
    int32_t n = 0;
    for (;;) {
        zeige_wert(e, v);
        const uint8_t k = warte_auf_taste_fuer(e.adresse);
        switch (k) {
            case SER_GESETZT:
                // Set (and saved) over the serial line: the newer order. It is
                // taken over as the entry value, so C keeps it and D compares with it.
                o = eingangswert(z);
                o_breit = breit != nullptr ? *breit : 0;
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
                v = (k == 'A' || k == 'a') ? schritt_auf(v, s, e.oben) : schritt_ab(v, s, e.unten);
                wende_an(z, v);
                break;
            case 'C':
                // The setting and its effect exactly as at entry; nothing is written.
                if (z == Zahl::kontrast) {
                    setze_kontrast(lcd_kontrast);
                } else if (z == Zahl::led) {
                    led_ein_zeit = static_cast<uint16_t>(o);
                } else if (breit != nullptr) {
                    *breit = o_breit;  // also a value beyond the signed range
                } else {
                    wende_an(z, o);
                }
                return EDITOR_ENDE;
            case 'D':
            case 'X':
                if (v != o || e.immer_speichern) {
                    speichere(z, v);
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

// 0 = automatic, otherwise 5 to 15; no acceleration.
uint8_t stelle_F1_stellen() {
    int32_t o = F1_stellen;
    vergiss_ser_gesetzt(EE_F1_STELLEN_ADR);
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
        const uint8_t k = warte_auf_taste_fuer(EE_F1_STELLEN_ADR);
        switch (k) {
            case SER_GESETZT:
                o = F1_stellen;
                v = o;
                break;
            case 'A':
                v = v == 0 ? 5 : (v < 15 ? v + 1 : 15);
                F1_stellen = v;
                break;
            case 'B':
                if (v > 4) {
                    v = v - 1;
                }
                if (v < 5) {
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
                    ee_write_uint32(EE_F1_STELLEN_ADR, static_cast<uint32_t>(v));
                }
                return k == 'D' ? EDITOR_WEITER : EDITOR_ENDE;
            default:
                break;  // repeat codes only redraw
        }
    }
}
