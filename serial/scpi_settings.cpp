#include "serial/scpi_settings.h"

#include "core/settings_table.h"
#include "serial/scpi_reply.h"
#include "serial/serial_commands.h"
#include "storage/param_store.h"

namespace {

enum class art : uint8_t {
    zahl,       // an integer
    zeit,       // seconds in the command, milliseconds in the setting
    schalter,   // ON, OFF, 1, 0
    vorzeichen, // a signed integer
};

// One setting as SCPI sees it: the header, how its value is written, its
// range (MIN and MAX name the ends), its default and whether *RST sets it.
struct einstellung {
    const char* muster;
    art typ;
    int32_t min;
    int32_t max;
    int32_t standard;
    bool bei_reset;
    const Einstellung* zeile;  // nullptr: the trim offset
};

art art_aus(ScpiArt a) {
    switch (a) {
        case ScpiArt::zeit: return art::zeit;
        case ScpiArt::schalter: return art::schalter;
        case ScpiArt::zahl: break;
    }
    return art::zahl;
}

// The settings table's row under its SCPI header: the ranges are those of
// the dot commands.
einstellung aus_zeile(const Einstellung& e) {
    return {e.scpi, art_aus(e.scpi_art), e.seriell.unten, e.seriell.oben, e.standard, e.scpi_rst, &e};
}

// The trim offset of the reference in use, in 1e-12; not saved (as 'O').
constexpr einstellung ABGLEICH = {"CALibration:OFFSet", art::vorzeichen, INT32_MIN, INT32_MAX, 0, false, nullptr};
constexpr int ABGLEICH_NUMMER = static_cast<int>(ANZAHL_EINSTELLUNGEN);

einstellung einstellung_nummer(int nummer) {
    return nummer == ABGLEICH_NUMMER ? ABGLEICH : aus_zeile(EINSTELLUNGEN[nummer]);
}

int32_t lies(const einstellung& e) {
    return e.zeile != nullptr ? static_cast<int32_t>(lies_einstellung(*e.zeile)) : lies_per_buchstabe('O');
}

uint8_t setze(const einstellung& e, uint32_t wert) {
    return e.zeile != nullptr ? setze_einstellung(*e.zeile, wert) : setze_per_buchstabe('O', wert);
}

constexpr int32_t MS_PRO_S_EXPONENT = 3;

void antworten(const einstellung& e, int32_t wert) {
    if (e.typ == art::zeit) {
        scpi_antwort_zahl(static_cast<double>(wert) / 1000.0, 5);
    } else {
        scpi_antwort_ganz(wert);
    }
}

// The parameter as the setting's integer; false with the error queued.
bool wert_fuer(const einstellung& e, scpi_text text, uint32_t& wert) {
    scpi_wert w;
    const int16_t fehler = scpi_wert_lesen(text, w);
    if (fehler != scpi_fehlercode::KEIN) {
        scpi_fehler(fehler);
        return false;
    }
    switch (w.art) {
        case scpi_wert_art::minimum: wert = static_cast<uint32_t>(e.min); return true;
        case scpi_wert_art::maximum: wert = static_cast<uint32_t>(e.max); return true;
        case scpi_wert_art::standard: wert = static_cast<uint32_t>(e.standard); return true;
        case scpi_wert_art::ein:
        case scpi_wert_art::aus:
            if (e.typ != art::schalter) {
                scpi_fehler(scpi_fehlercode::DATENTYP);
                return false;
            }
            wert = w.art == scpi_wert_art::ein ? 1 : 0;
            return true;
        case scpi_wert_art::nummer: break;
    }
    if (w.hat_suffix && e.typ != art::zeit) {
        scpi_fehler(scpi_fehlercode::SUFFIX);
        return false;
    }
    if (e.typ == art::vorzeichen) {
        scpi_zahl betrag = w.zahl;
        betrag.negativ = false;
        uint32_t b = 0;
        if (!scpi_zahl_ganz(betrag, 0, b) || b > (w.zahl.negativ ? 0x80000000u : 0x7FFFFFFFu)) {
            scpi_fehler(scpi_fehlercode::BEREICH);
            return false;
        }
        wert = w.zahl.negativ ? 0u - b : b;
        return true;
    }
    const int32_t verschiebung = e.typ == art::zeit ? MS_PRO_S_EXPONENT + w.suffix_exponent : 0;
    if (!scpi_zahl_ganz(w.zahl, verschiebung, wert)) {
        scpi_fehler(scpi_fehlercode::BEREICH);
        return false;
    }
    return true;
}

void abfragen(const einstellung& e, const scpi_text* parameter, unsigned anzahl) {
    if (anzahl == 0) {
        antworten(e, lies(e));
        return;
    }
    scpi_wert w;
    const int16_t fehler = scpi_wert_lesen(parameter[0], w);
    if (fehler != scpi_fehlercode::KEIN) {
        scpi_fehler(fehler);
        return;
    }
    switch (w.art) {
        case scpi_wert_art::minimum: antworten(e, e.min); break;
        case scpi_wert_art::maximum: antworten(e, e.max); break;
        case scpi_wert_art::standard: antworten(e, e.standard); break;
        default: scpi_fehler(scpi_fehlercode::DATENTYP); break;
    }
}

}  // namespace

int scpi_einstellung_suchen(scpi_text pfad, scpi_text kopf) {
    for (unsigned i = 0; i < ANZAHL_EINSTELLUNGEN; ++i) {
        const Einstellung& e = EINSTELLUNGEN[i];
        if (e.scpi[0] != '\0' && scpi_kopf_passt(e.scpi, pfad, kopf)) {
            return static_cast<int>(i);
        }
    }
    return scpi_kopf_passt(ABGLEICH.muster, pfad, kopf) ? ABGLEICH_NUMMER : -1;
}

void scpi_einstellung(int nummer, bool abfrage, const scpi_text* parameter, unsigned anzahl) {
    const einstellung e = einstellung_nummer(nummer);
    if (anzahl > 1) {
        scpi_fehler(scpi_fehlercode::PARAMETER_ZUVIEL);
    } else if (abfrage) {
        abfragen(e, parameter, anzahl);
    } else if (anzahl == 0) {
        scpi_fehler(scpi_fehlercode::PARAMETER_FEHLT);
    } else {
        uint32_t wert = 0;
        if (wert_fuer(e, parameter[0], wert) && setze(e, wert) == 0) {
            scpi_fehler(scpi_fehlercode::BEREICH);
        }
    }
}

void scpi_einstellungen_zuruecksetzen() {
    for (const Einstellung& z : EINSTELLUNGEN) {
        const einstellung e = aus_zeile(z);
        if (z.scpi[0] != '\0' && e.bei_reset && lies(e) != e.standard) {
            setze(e, static_cast<uint32_t>(e.standard));
        }
    }
}
