// The SCPI side of the serial line: the line assembler, the error queue, and
// the reading of headers and parameters.
//
// A SCPI line is every byte that arrives outside a dot command, ended by LF
// (a CR before it is dropped). A dot command that acts takes the partial line
// with it. A line longer than the buffer is an error (-363), and the next line
// end starts afresh.
#pragma once
#include <cstdint>

// Characters of one line, without its end.
constexpr unsigned SCPI_ZEILE_LAENGE = 127;
// Errors kept until they are read; when full the newest becomes -350.
constexpr unsigned SCPI_FEHLER_TIEFE = 16;

// Error codes the interpreter puts in the queue.
namespace scpi_fehlercode {
constexpr int16_t KEIN = 0;
constexpr int16_t SYNTAX = -102;
constexpr int16_t DATENTYP = -104;
constexpr int16_t PARAMETER_ZUVIEL = -108;
constexpr int16_t PARAMETER_FEHLT = -109;
constexpr int16_t KOPF_UNBEKANNT = -113;
constexpr int16_t SUFFIX = -131;
constexpr int16_t BEREICH = -222;
constexpr int16_t DATEN_VERALTET = -230;
constexpr int16_t UEBERLAUF_WARTESCHLANGE = -350;
constexpr int16_t UEBERLAUF_EINGANG = -363;
constexpr int16_t ABFRAGE_UNTERBROCHEN = -410;
}  // namespace scpi_fehlercode

// --- Line assembly ----------------------------------------------------------
// One byte outside a dot command.
void scpi_zeichen(uint8_t c);
// A dot command acted: the partial line is gone.
void scpi_zeile_verwerfen();
// The complete line waiting to be run (terminated, CR LF removed), or nullptr.
const char* scpi_fertige_zeile();
// The waiting line has been run: the assembler takes the next one.
void scpi_zeile_genommen();

// --- Error queue ------------------------------------------------------------
void scpi_fehler(int16_t code);
// The oldest error and its text, taken from the queue; 0 and "No error" when empty.
int16_t scpi_fehler_holen(const char** text);
uint8_t scpi_fehler_anzahl();
void scpi_fehler_loeschen();

// --- Headers and parameters -------------------------------------------------
// A piece of the line: start and length, not terminated.
struct scpi_text {
    const char* p;
    unsigned n;
};

// Whether a header (without a leading ':' and without '?'), continuing the
// path of the command before it (empty: from the root), names the pattern:
// nodes separated by ':', each in its long or its short form (the upper-case
// letters), any case; "[NODE:]" or "[:NODE]" may be left out.
bool scpi_kopf_passt(const char* muster, scpi_text pfad, scpi_text kopf);

// A decimal number as written: mantisse * 10^exponent.
struct scpi_zahl {
    uint64_t mantisse;
    int32_t exponent;
    bool negativ;
};

enum class scpi_wert_art : uint8_t { nummer, minimum, maximum, standard, ein, aus };

struct scpi_wert {
    scpi_wert_art art;
    scpi_zahl zahl;
    int8_t suffix_exponent;  // S 0, MS -3, US -6; 0 without a suffix
    bool hat_suffix;
};

// One parameter (decimal number with an optional time suffix, MIN, MAX,
// DEF, ON, OFF); 0 or the error code.
int16_t scpi_wert_lesen(scpi_text text, scpi_wert& wert);
// z * 10^verschiebung rounded to the nearest integer; false when it is
// negative or beyond 32 bits.
bool scpi_zahl_ganz(const scpi_zahl& z, int32_t verschiebung, uint32_t& ergebnis);
