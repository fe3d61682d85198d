#include "serial/scpi_settings.h"

#include "serial/scpi_reply.h"
#include "serial/serial_commands.h"
#include "storage/param_store.h"

namespace {

enum class art : uint8_t {
    zahl,     // an integer
    zeit,     // seconds in the command, milliseconds in the setting
    schalter, // ON, OFF, 1, 0
    vorzeichen, // a signed integer
};

struct einstellung {
    const char* muster;
    char buchstabe;
    art typ;
    int32_t min;
    int32_t max;
    int32_t standard;
    bool bei_reset;  // *RST sets the default
};

// The ranges are those of the dot commands; MIN and MAX name their ends.
constexpr einstellung EINSTELLUNGEN[] = {
    {"[SENSe:]FREQuency:GATE:TIME", 'A', art::zeit, 0, SER_F1_MESSZEIT_MAX, 1000, true},
    {"[SENSe:]FREQuency:TIMeout", 'C', art::zeit, 0, SER_F1_TIMEOUT_MAX, 1500, true},
    {"[SENSe:]FREQuency:DIGits", 'E', art::zahl, 5, 15, 12, true},  // 0 = automatic
    {"[SENSe:]FREQuency:PREScaler[:STATe]", 'G', art::schalter, 0, 1, 0, true},
    {"[SENSe:]FREQuency:PREScaler:FACTor", 'I', art::zahl, 0, SER_F1_FAKTOR_MAX, 1, true},
    {"[SENSe:]FREQuency:PREScaler:AUTO:RESTart", 'x', art::schalter, 0, 1, 1, true},
    {"[SENSe:]FREQuency:REGRession[:STATe]", 'Z', art::schalter, 0, 1, 1, true},
    {"[SENSe:]FREQuency:RPM:DIVisor", 'P', art::zahl, 1, F1_UPM_DIVISOR_MAX, 1, false},
    {"SYSTem:COMMunicate:SERial:STReam", 'R', art::zahl, 0, SER_AUSGABE_KANAL_MAX, 1, true},
    {"DISPlay:FORMat", 'Y', art::zahl, 0, ANZEIGE_FORMAT_MAX, 0, true},
    {"DISPlay:CONTrast", 'K', art::zahl, 0, LCD_KONTRAST_MAX, 20, false},
    {"DISPlay:WIDTh", 'W', art::zahl, 16, 20, 16, false},
    {"DISPlay:LED:TIME", 'L', art::zeit, 1, SER_LED_EIN_ZEIT_MAX, 50, false},
    // The trim offset of the reference in use, in 1e-12; not saved (as 'O').
    {"CALibration:OFFSet", 'O', art::vorzeichen, INT32_MIN, INT32_MAX, 0, false},
};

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
        antworten(e, lies_per_buchstabe(e.buchstabe));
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
    int nummer = 0;
    for (const einstellung& e : EINSTELLUNGEN) {
        if (scpi_kopf_passt(e.muster, pfad, kopf)) {
            return nummer;
        }
        ++nummer;
    }
    return -1;
}

void scpi_einstellung(int nummer, bool abfrage, const scpi_text* parameter, unsigned anzahl) {
    const einstellung& e = EINSTELLUNGEN[nummer];
    if (anzahl > 1) {
        scpi_fehler(scpi_fehlercode::PARAMETER_ZUVIEL);
    } else if (abfrage) {
        abfragen(e, parameter, anzahl);
    } else if (anzahl == 0) {
        scpi_fehler(scpi_fehlercode::PARAMETER_FEHLT);
    } else {
        uint32_t wert = 0;
        if (wert_fuer(e, parameter[0], wert) && setze_per_buchstabe(e.buchstabe, wert) == 0) {
            scpi_fehler(scpi_fehlercode::BEREICH);
        }
    }
}

void scpi_einstellungen_zuruecksetzen() {
    for (const einstellung& e : EINSTELLUNGEN) {
        if (e.bei_reset && lies_per_buchstabe(e.buchstabe) != e.standard) {
            setze_per_buchstabe(e.buchstabe, static_cast<uint32_t>(e.standard));
        }
    }
}
