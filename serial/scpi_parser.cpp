#include "serial/scpi_parser.h"

#include <array>

namespace {

// --- Line assembly ----------------------------------------------------------
char scpi_zeile[SCPI_ZEILE_LAENGE + 1];
unsigned scpi_zeile_laenge = 0;
bool scpi_zeile_ueberlauf = false;  // bytes were lost: the line is an error at its end
bool scpi_zeile_fertig = false;     // complete, not yet run

// --- Error queue: a ring of codes --------------------------------------------
std::array<int16_t, SCPI_FEHLER_TIEFE> scpi_fehler_ring = {};
uint8_t scpi_fehler_erster = 0;
uint8_t scpi_fehler_zahl = 0;

struct fehler_eintrag {
    int16_t code;
    const char* text;
};
constexpr fehler_eintrag FEHLER_TEXTE[] = {
    {scpi_fehlercode::KEIN, "No error"},
    {scpi_fehlercode::SYNTAX, "Syntax error"},
    {scpi_fehlercode::DATENTYP, "Data type error"},
    {scpi_fehlercode::PARAMETER_ZUVIEL, "Parameter not allowed"},
    {scpi_fehlercode::PARAMETER_FEHLT, "Missing parameter"},
    {scpi_fehlercode::KOPF_UNBEKANNT, "Undefined header"},
    {scpi_fehlercode::SUFFIX, "Invalid suffix"},
    {scpi_fehlercode::BEREICH, "Data out of range"},
    {scpi_fehlercode::DATEN_VERALTET, "Data corrupt or stale"},
    {scpi_fehlercode::UEBERLAUF_WARTESCHLANGE, "Queue overflow"},
    {scpi_fehlercode::UEBERLAUF_EINGANG, "Input buffer overrun"},
    {scpi_fehlercode::ABFRAGE_UNTERBROCHEN, "Query INTERRUPTED"},
};

const char* fehler_text(int16_t code) {
    for (const fehler_eintrag& e : FEHLER_TEXTE) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "Error";
}

char gross(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ist_gross(char c) { return c >= 'A' && c <= 'Z'; }
bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }
bool ist_leer(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// --- Header nodes -------------------------------------------------------------
// A node of the input: its text between two ':'.
struct knoten_liste {
    static constexpr unsigned MAX = 8;
    scpi_text k[MAX];
    unsigned n = 0;
    bool zu_lang = false;
};

void knoten_anfuegen(knoten_liste& l, scpi_text kopf) {
    unsigned start = 0;
    for (unsigned i = 0; i <= kopf.n; ++i) {
        if (i == kopf.n || kopf.p[i] == ':') {
            if (l.n == knoten_liste::MAX) {
                l.zu_lang = true;
                return;
            }
            l.k[l.n++] = {kopf.p + start, i - start};
            start = i + 1;
        }
    }
}

// A node of the pattern, e.g. "FREQuency", against one of the input.
bool knoten_passt(const char* muster, unsigned laenge, scpi_text ein) {
    unsigned kurz = 0;
    while (kurz < laenge && ist_gross(muster[kurz])) {
        ++kurz;
    }
    // Digits and the like after the short form belong to both forms.
    auto gleich = [&](unsigned n) {
        if (ein.n != n) {
            return false;
        }
        for (unsigned i = 0; i < n; ++i) {
            if (gross(ein.p[i]) != gross(muster[i])) {
                return false;
            }
        }
        return true;
    };
    return gleich(laenge) || (kurz > 0 && kurz < laenge && gleich(kurz));
}

// Pattern from position m against the input nodes from position i.
bool passt_ab(const char* m, const knoten_liste& l, unsigned i) {
    while (*m == ':') {
        ++m;
    }
    if (*m == '\0') {
        return i == l.n;
    }
    bool optional = false;
    if (*m == '[') {
        optional = true;
        ++m;
        while (*m == ':') {
            ++m;
        }
    }
    unsigned laenge = 0;
    while (m[laenge] != '\0' && m[laenge] != ':' && m[laenge] != '[' && m[laenge] != ']') {
        ++laenge;
    }
    const char* weiter = m + laenge;
    if (optional) {
        while (*weiter != '\0' && *weiter != ']') {
            ++weiter;  // an optional node's trailing ':' inside the brackets
        }
        if (*weiter == ']') {
            ++weiter;
        }
        if (passt_ab(weiter, l, i)) {
            return true;
        }
    }
    return i < l.n && knoten_passt(m, laenge, l.k[i]) && passt_ab(weiter, l, i + 1);
}

}  // namespace

// --- Line assembly ------------------------------------------------------------

void scpi_zeichen(uint8_t c) {
    if (scpi_zeile_fertig) {
        // Only if the line was not run before the next byte: it is lost.
        scpi_zeile_ueberlauf = true;
        return;
    }
    if (c == '\n') {
        if (scpi_zeile_ueberlauf) {
            scpi_fehler(scpi_fehlercode::UEBERLAUF_EINGANG);
            scpi_zeile_verwerfen();
            return;
        }
        if (scpi_zeile_laenge > 0 && scpi_zeile[scpi_zeile_laenge - 1] == '\r') {
            --scpi_zeile_laenge;
        }
        scpi_zeile[scpi_zeile_laenge] = '\0';
        scpi_zeile_fertig = true;
        return;
    }
    if (scpi_zeile_laenge < SCPI_ZEILE_LAENGE) {
        scpi_zeile[scpi_zeile_laenge++] = static_cast<char>(c);
    } else {
        scpi_zeile_ueberlauf = true;
    }
}

void scpi_zeile_verwerfen() {
    scpi_zeile_laenge = 0;
    scpi_zeile_ueberlauf = false;
    scpi_zeile_fertig = false;
}

const char* scpi_fertige_zeile() { return scpi_zeile_fertig ? scpi_zeile : nullptr; }

void scpi_zeile_genommen() { scpi_zeile_verwerfen(); }

// --- Error queue ----------------------------------------------------------------

void scpi_fehler(int16_t code) {
    if (scpi_fehler_zahl == SCPI_FEHLER_TIEFE) {
        // Full: the newest entry says that errors were lost.
        const unsigned letzter = (scpi_fehler_erster + SCPI_FEHLER_TIEFE - 1u) % SCPI_FEHLER_TIEFE;
        scpi_fehler_ring[letzter] = scpi_fehlercode::UEBERLAUF_WARTESCHLANGE;
        return;
    }
    scpi_fehler_ring[(scpi_fehler_erster + scpi_fehler_zahl) % SCPI_FEHLER_TIEFE] = code;
    ++scpi_fehler_zahl;
}

int16_t scpi_fehler_holen(const char** text) {
    int16_t code = scpi_fehlercode::KEIN;
    if (scpi_fehler_zahl != 0) {
        code = scpi_fehler_ring[scpi_fehler_erster];
        scpi_fehler_erster = static_cast<uint8_t>((scpi_fehler_erster + 1u) % SCPI_FEHLER_TIEFE);
        --scpi_fehler_zahl;
    }
    *text = fehler_text(code);
    return code;
}

uint8_t scpi_fehler_anzahl() { return scpi_fehler_zahl; }

void scpi_fehler_loeschen() {
    scpi_fehler_erster = 0;
    scpi_fehler_zahl = 0;
}

// --- Headers ----------------------------------------------------------------------

bool scpi_kopf_passt(const char* muster, scpi_text pfad, scpi_text kopf) {
    knoten_liste l;
    if (pfad.n != 0) {
        knoten_anfuegen(l, pfad);
    }
    knoten_anfuegen(l, kopf);
    if (l.zu_lang) {
        return false;
    }
    for (unsigned i = 0; i < l.n; ++i) {
        if (l.k[i].n == 0) {
            return false;  // "A::B", or a ':' at the end
        }
    }
    return passt_ab(muster, l, 0);
}

// --- Parameters ---------------------------------------------------------------------

namespace {

bool wort_ist(scpi_text t, const char* lang, unsigned kurz) {
    unsigned n = 0;
    while (lang[n] != '\0') {
        ++n;
    }
    if (t.n != n && t.n != kurz) {
        return false;
    }
    for (unsigned i = 0; i < t.n; ++i) {
        if (gross(t.p[i]) != lang[i]) {
            return false;
        }
    }
    return true;
}

struct suffix_eintrag {
    const char* text;
    int8_t exponent;
};
constexpr suffix_eintrag ZEIT_SUFFIXE[] = {{"S", 0}, {"MS", -3}, {"US", -6}};

}  // namespace

int16_t scpi_wert_lesen(scpi_text t, scpi_wert& w) {
    w = {scpi_wert_art::nummer, {0, 0, false}, 0, false};
    if (t.n == 0) {
        return scpi_fehlercode::PARAMETER_FEHLT;
    }
    if (!ist_ziffer(t.p[0]) && t.p[0] != '+' && t.p[0] != '-' && t.p[0] != '.') {
        if (wort_ist(t, "MINIMUM", 3)) {
            w.art = scpi_wert_art::minimum;
        } else if (wort_ist(t, "MAXIMUM", 3)) {
            w.art = scpi_wert_art::maximum;
        } else if (wort_ist(t, "DEFAULT", 3)) {
            w.art = scpi_wert_art::standard;
        } else if (wort_ist(t, "ON", 2)) {
            w.art = scpi_wert_art::ein;
        } else if (wort_ist(t, "OFF", 3)) {
            w.art = scpi_wert_art::aus;
        } else {
            return scpi_fehlercode::DATENTYP;
        }
        return scpi_fehlercode::KEIN;
    }

    // Mantissa: sign, digits, point, digits; the first 19 significant digits count.
    constexpr unsigned MAX_ZIFFERN = 19;
    unsigned i = 0;
    if (t.p[i] == '+' || t.p[i] == '-') {
        w.zahl.negativ = t.p[i] == '-';
        ++i;
    }
    unsigned ziffern = 0;
    unsigned gezaehlt = 0;
    bool punkt = false;
    for (; i < t.n; ++i) {
        const char c = t.p[i];
        if (c == '.' && !punkt) {
            punkt = true;
            continue;
        }
        if (!ist_ziffer(c)) {
            break;
        }
        ++ziffern;
        if (gezaehlt < MAX_ZIFFERN && (gezaehlt > 0 || c != '0')) {
            w.zahl.mantisse = w.zahl.mantisse * 10u + static_cast<unsigned>(c - '0');
            ++gezaehlt;
            if (punkt) {
                --w.zahl.exponent;
            }
        } else if (gezaehlt >= MAX_ZIFFERN && !punkt) {
            ++w.zahl.exponent;  // a digit beyond the kept ones, before the point
        } else if (gezaehlt == 0 && punkt) {
            --w.zahl.exponent;  // a leading zero after the point
        }
    }
    if (ziffern == 0) {
        return scpi_fehlercode::SYNTAX;
    }
    if (gezaehlt == 0) {
        w.zahl.exponent = 0;  // zero
    }
    // Exponent: E, sign, digits (white space allowed before the E).
    unsigned j = i;
    while (j < t.n && ist_leer(t.p[j])) {
        ++j;
    }
    if (j < t.n && gross(t.p[j]) == 'E' && j + 1 < t.n &&
        (ist_ziffer(t.p[j + 1]) || ((t.p[j + 1] == '+' || t.p[j + 1] == '-') && j + 2 < t.n && ist_ziffer(t.p[j + 2])))) {
        ++j;
        bool minus = false;
        if (t.p[j] == '+' || t.p[j] == '-') {
            minus = t.p[j] == '-';
            ++j;
        }
        int32_t e = 0;
        while (j < t.n && ist_ziffer(t.p[j])) {
            if (e < 10000) {
                e = e * 10 + (t.p[j] - '0');
            }
            ++j;
        }
        w.zahl.exponent += minus ? -e : e;
        i = j;
    }
    // Suffix: white space, then letters.
    while (i < t.n && ist_leer(t.p[i])) {
        ++i;
    }
    if (i == t.n) {
        return scpi_fehlercode::KEIN;
    }
    const scpi_text suffix = {t.p + i, t.n - i};
    for (unsigned k = 0; k < suffix.n; ++k) {
        const char c = gross(suffix.p[k]);
        if (!ist_gross(c)) {
            return scpi_fehlercode::SYNTAX;
        }
    }
    for (const suffix_eintrag& s : ZEIT_SUFFIXE) {
        if (wort_ist(suffix, s.text, 0)) {
            w.hat_suffix = true;
            w.suffix_exponent = s.exponent;
            return scpi_fehlercode::KEIN;
        }
    }
    return scpi_fehlercode::SUFFIX;
}

bool scpi_zahl_ganz(const scpi_zahl& z, int32_t verschiebung, uint32_t& ergebnis) {
    ergebnis = 0;
    if (z.mantisse == 0) {
        return true;
    }
    const int32_t e = z.exponent + verschiebung;
    uint64_t v = z.mantisse;
    if (e >= 0) {
        for (int32_t k = 0; k < e; ++k) {
            if (v > UINT32_MAX) {
                return false;
            }
            v *= 10u;
        }
    } else {
        // Divide by 10^-e, rounding half away from zero.
        if (e < -20) {
            v = 0;
        } else {
            uint64_t teiler = 1;
            bool zu_gross = false;
            for (int32_t k = 0; k < -e; ++k) {
                if (teiler > UINT64_MAX / 10u) {
                    zu_gross = true;
                    break;
                }
                teiler *= 10u;
            }
            v = zu_gross ? 0 : (v / teiler + ((v % teiler) >= (teiler - teiler / 2) ? 1u : 0u));
        }
    }
    if (v == 0) {
        return true;  // rounds to zero: a tiny negative number is zero too
    }
    if (z.negativ || v > UINT32_MAX) {
        return false;
    }
    ergebnis = static_cast<uint32_t>(v);
    return true;
}
