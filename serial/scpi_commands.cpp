#include "serial/scpi_commands.h"

#include <cstring>

#include "core/parameter_set.h"
#include "measure/statistics.h"
#include "serial/scpi_parser.h"
#include "serial/scpi_reply.h"
#include "serial/scpi_settings.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"

uint8_t scpi_fernbedienung = 0;

namespace {

enum class aktion : uint8_t {
    idn, opc, opc_abfrage, cls, rst, wai, tst,
    fehler, fehler_anzahl, version, lokal, fern,
    conf_freq, conf_per, conf_rpm, conf_abfrage,
    meas_freq, meas_per, read, fetch, init, abort,
    stat_alle, stat_anzahl, stat_loeschen,
};

enum form : uint8_t { BEFEHL = 1, ABFRAGE = 2, PARAMETER_EGAL = 4 };

struct befehl_eintrag {
    const char* muster;
    aktion was;
    uint8_t formen;
};

constexpr befehl_eintrag BEFEHLE[] = {
    {"*IDN", aktion::idn, ABFRAGE},
    {"*OPC", aktion::opc, BEFEHL},
    {"*OPC", aktion::opc_abfrage, ABFRAGE},
    {"*CLS", aktion::cls, BEFEHL},
    {"*RST", aktion::rst, BEFEHL},
    {"*WAI", aktion::wai, BEFEHL},
    {"*TST", aktion::tst, ABFRAGE},
    {"SYSTem:ERRor[:NEXT]", aktion::fehler, ABFRAGE},
    {"SYSTem:ERRor:COUNt", aktion::fehler_anzahl, ABFRAGE},
    {"SYSTem:VERSion", aktion::version, ABFRAGE},
    {"SYSTem:LOCal", aktion::lokal, BEFEHL},
    {"SYSTem:REMote", aktion::fern, BEFEHL},
    // Expected value and resolution of CONFigure and MEASure are taken and ignored.
    {"CONFigure:FREQuency", aktion::conf_freq, BEFEHL | PARAMETER_EGAL},
    {"CONFigure:PERiod", aktion::conf_per, BEFEHL | PARAMETER_EGAL},
    {"CONFigure:RPM", aktion::conf_rpm, BEFEHL | PARAMETER_EGAL},
    {"CONFigure", aktion::conf_abfrage, ABFRAGE},
    {"MEASure:FREQuency", aktion::meas_freq, ABFRAGE | PARAMETER_EGAL},
    {"MEASure:PERiod", aktion::meas_per, ABFRAGE | PARAMETER_EGAL},
    {"READ", aktion::read, ABFRAGE},
    {"FETCh", aktion::fetch, ABFRAGE},
    {"INITiate[:IMMediate]", aktion::init, BEFEHL},
    {"ABORt", aktion::abort, BEFEHL},
    {"CALCulate:AVERage:ALL", aktion::stat_alle, ABFRAGE},
    {"CALCulate:AVERage:COUNt", aktion::stat_anzahl, ABFRAGE},
    {"CALCulate:AVERage:CLEar", aktion::stat_loeschen, BEFEHL},
};

// The quantities of the serial-output setting.
constexpr uint8_t KANAL_FREQUENZ = 1;
constexpr uint8_t KANAL_PERIODE = 2;
constexpr uint8_t KANAL_DREHZAHL = 3;

constexpr const char* SCPI_VERSION = "1999.0";
constexpr unsigned PFAD_LAENGE = 64;

// --- Results --------------------------------------------------------------------
uint32_t scpi_tore = 0;          // gates begun since power-up
uint32_t scpi_tor_anforderung = 0;  // the gate count at the last INITiate / READ?
bool scpi_messung_angefordert = false;  // waiting for the result of a gate begun after it
bool scpi_wert_vorhanden = false;
double scpi_letzter_wert = 0.0;  // Hz
int32_t scpi_letzte_stellen = 0;

// --- The rest of a line whose query waits for a result ----------------------------
char scpi_rest[SCPI_ZEILE_LAENGE + 1];
bool scpi_rest_wartet = false;

// The header path of the last command, for the next one in the same line.
char scpi_pfad[PFAD_LAENGE];
unsigned scpi_pfad_laenge = 0;

bool ist_leer(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ist_kopfzeichen(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '*' ||
           c == '_';
}

scpi_text ohne_leer(scpi_text t) {
    while (t.n > 0 && ist_leer(t.p[0])) {
        ++t.p;
        --t.n;
    }
    while (t.n > 0 && ist_leer(t.p[t.n - 1])) {
        --t.n;
    }
    return t;
}

// The result in the quantity chosen with CONFigure (the serial-output setting).
double ergebnis_in_groesse(double f) {
    if (ser_ausgabe_kanal == KANAL_PERIODE) {
        return 1.0 / f;
    }
    if (ser_ausgabe_kanal == KANAL_DREHZAHL) {
        return f * 60.0 / static_cast<double>(F1_upm_divisor);
    }
    return f;
}

void messung_anfordern() {
    scpi_tor_anforderung = scpi_tore;
    scpi_messung_angefordert = true;
}

void idn_antworten() {
    // "<maker>-<model> <firmware>" from the version text: maker, model, serial, firmware.
    char text[sizeof version + 4];
    const char* strich = std::strchr(version, '-');
    const char* leer = strich != nullptr ? std::strchr(strich, ' ') : nullptr;
    if (strich == nullptr || leer == nullptr) {
        scpi_antwort_text(version);
        return;
    }
    char* t = text;
    for (const char* p = version; p < strich; ++p) *t++ = *p;
    *t++ = ',';
    for (const char* p = strich + 1; p < leer; ++p) *t++ = *p;
    *t++ = ',';
    *t++ = '0';
    *t++ = ',';
    for (const char* p = leer + 1; *p != '\0'; ++p) *t++ = *p;
    *t = '\0';
    scpi_antwort_text(text);
}

void statistik_antworten() {
    const stat_werte s = stat_lesen();
    const double werte[] = {s.mean, s.sdev, s.min, s.max};
    scpi_antwort_zahlen(werte, 4, s.stellen);
}

// The result query's reply, or false: it waits for the gate.
bool ergebnis_abfragen() {
    if (scpi_messung_angefordert) {
        return false;
    }
    if (!scpi_wert_vorhanden) {
        scpi_fehler(scpi_fehlercode::DATEN_VERALTET);
        return true;
    }
    scpi_antwort_zahl(ergebnis_in_groesse(scpi_letzter_wert), scpi_letzte_stellen);
    return true;
}

void groesse_waehlen(uint8_t kanal) {
    if (ser_ausgabe_kanal != kanal) {
        setze_per_buchstabe('R', kanal);
    }
}

// One command; false: it waits for a result (wiederholt: it has waited already).
bool ausfuehren(aktion was, bool wiederholt) {
    switch (was) {
        case aktion::idn: idn_antworten(); break;
        case aktion::opc:
        case aktion::cls:
            if (was == aktion::cls) {
                scpi_fehler_loeschen();
            }
            break;
        case aktion::wai:
        case aktion::opc_abfrage:
            if (scpi_messung_angefordert) {
                return false;
            }
            // A save still in the EEPROM's write cycle is done once it answers again.
            ee_bereit(ee_base_adr);
            if (was == aktion::opc_abfrage) {
                scpi_antwort_text("1");
            }
            break;
        case aktion::rst:
            scpi_messung_angefordert = false;
            scpi_einstellungen_zuruecksetzen();
            break;
        case aktion::tst: scpi_antwort_text("0"); break;
        case aktion::fehler: {
            const char* text = nullptr;
            const int16_t code = scpi_fehler_holen(&text);
            char zeile[48];
            long2a(code, zeile, 0);
            std::strcat(zeile, ",\"");
            std::strncat(zeile, text, sizeof zeile - std::strlen(zeile) - 2);
            std::strcat(zeile, "\"");
            scpi_antwort_text(zeile);
            break;
        }
        case aktion::fehler_anzahl: scpi_antwort_ganz(scpi_fehler_anzahl()); break;
        case aktion::version: scpi_antwort_text(SCPI_VERSION); break;
        case aktion::lokal: scpi_fernbedienung = 0; break;
        case aktion::fern: break;
        case aktion::conf_freq: groesse_waehlen(KANAL_FREQUENZ); break;
        case aktion::conf_per: groesse_waehlen(KANAL_PERIODE); break;
        case aktion::conf_rpm: groesse_waehlen(KANAL_DREHZAHL); break;
        case aktion::conf_abfrage:
            scpi_antwort_text(ser_ausgabe_kanal == KANAL_PERIODE   ? "PER"
                              : ser_ausgabe_kanal == KANAL_DREHZAHL ? "RPM"
                                                                    : "FREQ");
            break;
        case aktion::meas_freq:
        case aktion::meas_per:
        case aktion::read:
            if (!wiederholt) {
                if (was != aktion::read) {
                    groesse_waehlen(was == aktion::meas_per ? KANAL_PERIODE : KANAL_FREQUENZ);
                }
                messung_anfordern();
            }
            return ergebnis_abfragen();
        case aktion::fetch: return ergebnis_abfragen();
        case aktion::init: messung_anfordern(); break;
        case aktion::abort: scpi_messung_angefordert = false; break;
        case aktion::stat_alle: statistik_antworten(); break;
        case aktion::stat_anzahl: scpi_antwort_ganz(stat_lesen().n); break;
        case aktion::stat_loeschen: setze_per_buchstabe('#', 0); break;
    }
    return true;
}

// The command of the header in the form asked for (command or query).
const befehl_eintrag* befehl_suchen(scpi_text pfad, scpi_text kopf, bool abfrage) {
    const bool gemeinsam = kopf.n != 0 && kopf.p[0] == '*';
    for (const befehl_eintrag& b : BEFEHLE) {
        if ((b.muster[0] == '*') != gemeinsam || (b.formen & (abfrage ? ABFRAGE : BEFEHL)) == 0) {
            continue;
        }
        if (scpi_kopf_passt(b.muster, pfad, kopf)) {
            return &b;
        }
    }
    return nullptr;
}

// The path for the next command: the path this header continued, and the
// header's own nodes but its last.
void pfad_merken(scpi_text pfad, scpi_text kopf) {
    unsigned ende = kopf.n;
    while (ende > 0 && kopf.p[ende - 1] != ':') {
        --ende;
    }
    if (ende == 0) {
        scpi_pfad_laenge = pfad.n;  // a leaf: the path stays
        return;
    }
    const unsigned n = pfad.n + (pfad.n != 0 ? 1u : 0u) + (ende - 1);
    if (n >= PFAD_LAENGE) {
        scpi_pfad_laenge = 0;
        return;
    }
    // pfad.p is scpi_pfad itself: only what follows it is written.
    unsigned i = pfad.n;
    if (pfad.n != 0) {
        scpi_pfad[i++] = ':';
    }
    std::memmove(scpi_pfad + i, kopf.p, ende - 1);
    scpi_pfad_laenge = n;
}

// One command of a line (between ';'); false: it waits, and the line's rest
// from it on is kept.
bool einheit(scpi_text t, bool wiederholt) {
    t = ohne_leer(t);
    if (t.n == 0) {
        return true;
    }
    unsigned i = 0;
    while (i < t.n && ist_kopfzeichen(t.p[i])) {
        ++i;
    }
    scpi_text kopf = {t.p, i};
    bool abfrage = false;
    if (i < t.n && t.p[i] == '?') {
        abfrage = true;
        ++i;
    }
    if (kopf.n == 0 || (i < t.n && !ist_leer(t.p[i]))) {
        scpi_fehler(scpi_fehlercode::SYNTAX);
        return true;
    }
    // Parameters, separated by ','.
    constexpr unsigned MAX_PARAMETER = 4;
    scpi_text parameter[MAX_PARAMETER];
    unsigned anzahl = 0;
    const scpi_text rest = ohne_leer({t.p + i, t.n - i});
    if (rest.n != 0) {
        unsigned start = 0;
        for (unsigned k = 0; k <= rest.n; ++k) {
            if (k == rest.n || rest.p[k] == ',') {
                if (anzahl == MAX_PARAMETER) {
                    scpi_fehler(scpi_fehlercode::PARAMETER_ZUVIEL);
                    return true;
                }
                parameter[anzahl++] = ohne_leer({rest.p + start, k - start});
                start = k + 1;
            }
        }
    }

    const bool gemeinsam = kopf.p[0] == '*';
    const bool absolut = kopf.p[0] == ':';
    if (absolut) {
        ++kopf.p;
        --kopf.n;
    }
    // A header continues the path of the command before it; failing that it
    // is taken from the root.
    const scpi_text pfade[2] = {{scpi_pfad, (gemeinsam || absolut) ? 0u : scpi_pfad_laenge}, {scpi_pfad, 0}};
    const befehl_eintrag* gefunden = nullptr;
    int einstellung = -1;
    scpi_text pfad = {scpi_pfad, 0};
    for (const scpi_text& p : pfade) {
        gefunden = befehl_suchen(p, kopf, abfrage);
        einstellung = gefunden != nullptr || gemeinsam ? -1 : scpi_einstellung_suchen(p, kopf);
        if (gefunden != nullptr || einstellung >= 0) {
            pfad = p;
            break;
        }
        if (p.n == 0) {
            break;  // the path was empty: no second try
        }
    }
    if (gefunden == nullptr && einstellung < 0) {
        scpi_fehler(scpi_fehlercode::KOPF_UNBEKANNT);
        return true;
    }
    if (!gemeinsam) {
        pfad_merken(pfad, kopf);
    }
    if (!(gefunden != nullptr && gefunden->was == aktion::lokal)) {
        scpi_fernbedienung = 1;  // no result line may come between the replies from now on
    }
    if (gefunden == nullptr) {
        scpi_einstellung(einstellung, abfrage, parameter, anzahl);
        return true;
    }
    if (anzahl != 0 && (gefunden->formen & PARAMETER_EGAL) == 0) {
        scpi_fehler(scpi_fehlercode::PARAMETER_ZUVIEL);
        return true;
    }
    return ausfuehren(gefunden->was, wiederholt);
}

// A line, command by command; a command that waits keeps the rest for later.
void zeile_ausfuehren(const char* zeile, bool wiederholt) {
    if (!wiederholt) {
        scpi_pfad_laenge = 0;
    }
    const char* start = zeile;
    for (const char* p = zeile;; ++p) {
        if (*p != ';' && *p != '\0') {
            continue;
        }
        if (!einheit({start, static_cast<unsigned>(p - start)}, wiederholt)) {
            std::strncpy(scpi_rest, start, SCPI_ZEILE_LAENGE);
            scpi_rest[SCPI_ZEILE_LAENGE] = '\0';
            scpi_rest_wartet = true;
            return;
        }
        wiederholt = false;
        if (*p == '\0') {
            break;
        }
        start = p + 1;
    }
    scpi_antwort_ende();
}

}  // namespace

void scpi_bearbeiten() {
    if (scpi_rest_wartet && !scpi_messung_angefordert) {
        char zeile[SCPI_ZEILE_LAENGE + 1];
        std::memcpy(zeile, scpi_rest, sizeof zeile);
        scpi_rest_wartet = false;
        zeile_ausfuehren(zeile, true);
    }
    const char* zeile = scpi_fertige_zeile();
    if (zeile == nullptr) {
        return;
    }
    if (scpi_rest_wartet) {
        // A new line before the waiting query could answer: it is given up.
        scpi_rest_wartet = false;
        scpi_messung_angefordert = false;
        scpi_fehler(scpi_fehlercode::ABFRAGE_UNTERBROCHEN);
        scpi_antwort_ende();
    }
    zeile_ausfuehren(zeile, false);
    scpi_zeile_genommen();
}

void scpi_lokal() { scpi_fernbedienung = 0; }

void scpi_tor_beginnt() { ++scpi_tore; }

void scpi_messwert(double frequenz, int32_t stellen) {
    scpi_letzter_wert = frequenz;
    scpi_letzte_stellen = stellen;
    scpi_wert_vorhanden = true;
    // The gate of this result began at the count before the last: after the request?
    if (scpi_messung_angefordert && scpi_tore - scpi_tor_anforderung >= 2u) {
        scpi_messung_angefordert = false;
    }
}
