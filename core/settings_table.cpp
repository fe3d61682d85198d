// The settings with the defaults of their rows, and reading and writing a
// setting through its row.
#include "core/settings_table.h"

double F1_taktfrequenz = STANDARD<EE_F1_TAKTFREQUENZ_ADR>;
uint32_t F1_messzeit = STANDARD<EE_F1_MESSZEIT_ADR>;
uint32_t F1_timeout = STANDARD<EE_F1_TIMEOUT_ADR>;
int32_t F1_stellen = STANDARD<EE_F1_STELLEN_ADR>;
uint32_t F1_faktor = STANDARD<EE_F1_FAKTOR_ADR>;
uint32_t F1_upm_divisor = STANDARD<EE_F1_UPM_DIVISOR_ADR>;
int32_t Fintern_offset = STANDARD<EE_FINTERN_OFFSET_ADR>;
int32_t Fextern_offset = STANDARD<EE_FEXTERN_OFFSET_ADR>;
uint8_t baudraten_index = STANDARD<EE_BAUDRATEN_INDEX_ADR>;
uint8_t lcd_kontrast = STANDARD<EE_LCD_KONTRAST_ADR>;
uint16_t led_ein_zeit = STANDARD<EE_LED_EIN_ZEIT_ADR>;
uint8_t lcd_breite = STANDARD<EE_LCD_BREITE_ADR>;
uint8_t ser_ausgabe_kanal = STANDARD<EE_SER_AUSGABE_KANAL_ADR>;
uint8_t F1_vorteiler_aktiv = STANDARD<EE_F1_VORTEILER_AKTIV_ADR>;
uint8_t anzeige_funktion = STANDARD<EE_ANZEIGE_FUNKTION_ADR>;
uint8_t anzeige_format = STANDARD<EE_ANZEIGE_FORMAT_ADR>;
uint8_t nur_MHz = STANDARD<EE_NUR_MHZ_ADR>;
uint8_t F1_reg_modus = STANDARD<EE_F1_REG_MODUS_ADR>;
uint8_t auto_vorteiler_umschaltung = STANDARD<EE_AUTO_VORTEILER_UMSCHALTUNG_ADR>;

namespace {

constexpr unsigned bytes(Typ t) {
    return t == Typ::u8 ? 1 : t == Typ::u16 ? 2 : t == Typ::f64 ? 8 : 4;
}

// Both ends of b pass the load check l.
constexpr bool haelt(const Bereich& l, const Bereich& b) {
    return b.form == Form::keine || (im_bereich(l, b.unten) && im_bereich(l, b.oben));
}

// A new row must fit the others: its bytes inside the EEPROM and clear of
// the marker and of every other row, its letter its own, its default one that
// a load keeps, and what the menu or the serial line can set one a load keeps.
constexpr bool zeilen_passen() {
    for (unsigned i = 0; i < ANZAHL_EINSTELLUNGEN; ++i) {
        const Einstellung& a = EINSTELLUNGEN[i];
        const unsigned ende = a.adresse + bytes(a.typ);
        if (ende > 256 || (a.adresse <= EE_MARKER_ADR && EE_MARKER_ADR < ende)) return false;
        if (!im_bereich(a.laden, a.standard)) return false;
        if (!haelt(a.laden, a.menue) || !haelt(a.laden, a.seriell)) return false;
        if ((a.buchstabe == 0) != (a.seriell.form == Form::keine)) return false;
        for (unsigned j = i + 1; j < ANZAHL_EINSTELLUNGEN; ++j) {
            const Einstellung& b = EINSTELLUNGEN[j];
            if (b.adresse < ende && a.adresse < b.adresse + bytes(b.typ)) return false;
            if (a.buchstabe != 0 && a.buchstabe == b.buchstabe) return false;
        }
    }
    return true;
}
static_assert(zeilen_passen(), "a row of the settings overlaps another or its ranges do not fit its load check");

}  // namespace

void keine_einstellung_bei_dieser_adresse() {}

const Einstellung* einstellung_fuer_buchstabe(uint8_t buchstabe) {
    for (const Einstellung& e : EINSTELLUNGEN) {
        if (e.buchstabe != 0 && static_cast<uint8_t>(e.buchstabe) == buchstabe) {
            return &e;
        }
    }
    return nullptr;
}

int64_t lies_einstellung(const Einstellung& e) {
    switch (e.typ) {
        case Typ::u8: return *static_cast<const uint8_t*>(e.variable);
        case Typ::u16: return *static_cast<const uint16_t*>(e.variable);
        case Typ::u32: return *static_cast<const uint32_t*>(e.variable);
        case Typ::i32: return *static_cast<const int32_t*>(e.variable);
        case Typ::f64: return 0;  // no row checks or edits one
    }
    return 0;
}

void setze_einstellung_wert(const Einstellung& e, int64_t wert) {
    switch (e.typ) {
        case Typ::u8: *static_cast<uint8_t*>(e.variable) = static_cast<uint8_t>(wert); break;
        case Typ::u16: *static_cast<uint16_t*>(e.variable) = static_cast<uint16_t>(wert); break;
        case Typ::u32: *static_cast<uint32_t*>(e.variable) = static_cast<uint32_t>(wert); break;
        case Typ::i32: *static_cast<int32_t*>(e.variable) = static_cast<int32_t>(wert); break;
        // Only a default of 0 comes here; no 64-bit conversion in the image for it.
        case Typ::f64: *static_cast<double*>(e.variable) = static_cast<double>(static_cast<int32_t>(wert)); break;
    }
}
