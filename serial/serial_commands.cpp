#include "serial/serial_commands.h"

#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "measure/result_text.h"
#include "measure/statistics.h"
#include "serial/scpi_parser.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"

uint8_t ser_status = 0;
uint32_t zahl = 0;
uint32_t zahl1 = 0;
uint32_t zahl2 = 0;
uint32_t zahl3 = 0;
const char version[33] = "Zorv Varnik-TQ-40 V1.2 2023-1-08";
static_assert(sizeof(version) == 33, "32 characters and the NUL");

namespace {

constexpr uint8_t ESC = 27;
constexpr uint8_t DC3 = 19;  // control-S: save both trim offsets
constexpr uint8_t BEREIT = 1;
constexpr uint8_t MINUS = 2;
constexpr uint8_t STATISTIK_ANZEIGE = 4;  // display functions from here on show statistics

// One bit per EEPROM address: the settings set since their editor last asked.
uint8_t gesetzt[256 / 8] = {};

void markiere(uint16_t adresse) {
    gesetzt[(adresse / 8) % sizeof gesetzt] |= static_cast<uint8_t>(1u << (adresse % 8));
}

// The command letter, then the value, then CR LF.
void antworte(char buchstabe, int32_t wert) {
    uart1_putc(static_cast<uint8_t>(buchstabe));
    sende_integer(wert);
}

void sende_anzahl(int32_t n) {
    uart1_putc('+');
    sende_integer(n);
}

// One statistics value as a frequency with the digits of the latest result.
void sende_statistikwert(double wert, int32_t stellen) {
    char text[FX_PUFFER_LAENGE];
    wandel_Fx("+", wert, 0, text, static_cast<uint8_t>(stellen));
    sende_str1(text);
}

// Always in exponent form: the format is set for the formatting only and put
// back before the line goes out.
void sende_standardabweichung(const stat_werte& s) {
    char text[FX_PUFFER_LAENGE];
    const uint8_t format = anzeige_format;
    anzeige_format = static_cast<uint8_t>(format | 1u);
    wandel_Fx("+", s.sdev, 0, text, static_cast<uint8_t>(s.stellen));
    anzeige_format = format;
    sende_str1(text);
}

// The statistics are read as they are after any reset that a restart has
// asked for, never with the values of the reference before it.
void statistik(uint8_t mit_zahl, uint32_t n) {
    if (mit_zahl != 0 && n == 0) {
        init_stat();
        if (anzeige_funktion >= STATISTIK_ANZEIGE) {
            update_LCD = 1;
        }
        return;
    }
    if (mit_zahl != 0 && n > 5) {
        return;
    }
    const stat_werte s = stat_lesen();
    if (mit_zahl == 0) {
        sende_anzahl(s.n);
        sende_statistikwert(s.mean, s.stellen);
        sende_statistikwert(s.max, s.stellen);
        sende_statistikwert(s.min, s.stellen);
        sende_standardabweichung(s);
        return;
    }
    switch (n) {
        case 1: sende_anzahl(s.n); break;
        case 2: sende_statistikwert(s.mean, s.stellen); break;
        case 3: sende_statistikwert(s.max, s.stellen); break;
        case 4: sende_statistikwert(s.min, s.stellen); break;
        default: sende_standardabweichung(s); break;
    }
}

// Relative change of the active reference's offset, or zero; not saved (DC3 saves).
void trimm_offset(uint8_t minus, uint32_t n) {
    const uint8_t extern_aktiv = ex_ref_aktiv;
    int32_t& offset = extern_aktiv != 0 ? Fextern_offset : Fintern_offset;
    if (n == 0) {
        offset = 0;
    } else {
        // Modulo 2^32, as the offset's own arithmetic on the chip.
        const uint32_t schritt = minus != 0 ? 0u - n : n;
        offset = static_cast<int32_t>(static_cast<uint32_t>(offset) + schritt);
    }
    F1_offset = offset;
    setze_F1_offset();
    markiere(extern_aktiv != 0 ? EE_FEXTERN_OFFSET_ADR : EE_FINTERN_OFFSET_ADR);
}

uint8_t gross(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// One command letter (folded to upper case, but for the lower-case x), with
// or without a number.
void befehl(uint8_t c, uint8_t mit_zahl, uint32_t n) {
    const Einstellung* e = einstellung_fuer_buchstabe(c);
    if (e != nullptr) {
        if (mit_zahl == 0) {
            antworte(e->buchstabe, static_cast<int32_t>(lies_einstellung(*e)));
        } else {
            setze_einstellung(*e, n);
        }
        return;
    }
    switch (c) {
        case 'O':
            if (mit_zahl == 0) {
                antworte('O', F1_offset);
            } else {
                trimm_offset(ser_status & MINUS, n);
            }
            break;
        case 'V':
            sende_str1(version);
            break;
        case '*':
            sende_str1("*");
            break;
        case '#':
            statistik(mit_zahl, n);
            break;
        default:
            break;  // not a command: ends the input without an effect
    }
}

// The letters of the table that act on their byte: the command ends there.
bool ist_befehl(uint8_t c) {
    if (c == DC3 || c == 'x') {
        return true;
    }
    const uint8_t g = gross(c);
    for (const char* b = "ACEGIKLOPRWYZV*#"; *b != '\0'; ++b) {
        if (g == static_cast<uint8_t>(*b)) {
            return true;
        }
    }
    return false;
}

// Every byte also goes to the SCPI line, except that a dot command which
// acts drops the partial line (the bytes since its prefix were its own).
// One that ends without acting (CR, LF, a space, a unit letter) leaves its
// bytes in the line: "0.1" and "1.5 MS" reach the SCPI side whole.
void an_scpi_zeile(uint8_t c) {
    const bool zahlzeichen = c == '-' || c == ',' || (c >= '0' && c <= '9');
    if ((ser_status & BEREIT) != 0 && c != '.' && c != ESC && !zahlzeichen && ist_befehl(c)) {
        scpi_zeile_verwerfen();
    } else {
        scpi_zeichen(c);
    }
}

}  // namespace

void handle_ser_input() {
    static uint8_t ziffern = 0;  // digits since the prefix; a minus counts as one

    const int empfangen = getchar_rp();
    if (empfangen < 0) {
        return;
    }
    const uint8_t c = static_cast<uint8_t>(empfangen);
    an_scpi_zeile(c);

    if (c == '.' || c == ESC) {
        ser_status = BEREIT;
        zahl = 0;
        zahl1 = 0;
        zahl2 = 0;
        zahl3 = 0;
        ziffern = 0;
        return;
    }
    if ((ser_status & BEREIT) == 0) {
        ser_status = 0;
        zahl = 0;
        ziffern = 0;
        return;
    }
    if (c == '-') {
        zahl = 0;  // digits before the minus are discarded
        ser_status = BEREIT | MINUS;
        ziffern = 1;
        return;
    }
    if (c >= '0' && c <= '9') {
        ziffern = static_cast<uint8_t>(ziffern < 255 ? ziffern + 1 : 255);
        zahl = zahl * 10u + static_cast<uint32_t>(c - '0');
        return;
    }
    if (c == ',') {
        zahl3 = zahl2;
        zahl2 = zahl1;
        zahl1 = zahl;
        zahl = 0;
        ser_status = static_cast<uint8_t>(ser_status & ~MINUS);
        return;
    }

    const uint8_t mit_zahl = ziffern != 0 ? 1 : 0;
    if (c == DC3) {
        ee_write_uint32(EE_FINTERN_OFFSET_ADR, static_cast<uint32_t>(Fintern_offset));
        ee_write_uint32(EE_FEXTERN_OFFSET_ADR, static_cast<uint32_t>(Fextern_offset));
        markiere(EE_FINTERN_OFFSET_ADR);
        markiere(EE_FEXTERN_OFFSET_ADR);
    } else {
        // Lower case only: the upper-case X is no command.
        befehl(c == 'x' ? c : gross(c), mit_zahl, zahl);
    }

    ser_status = 0;
    zahl = 0;
    ziffern = 0;
}

// The width and the regression are set and saved only when the value differs
// from the one they hold; the width is laid out before the save, the contrast
// applied after it.
uint8_t setze_einstellung(const Einstellung& e, uint32_t n) {
    if (e.buchstabe == 0 || !im_bereich(e.seriell, n)) {
        return 0;  // a row without a letter takes nothing from the serial line
    }
    const bool nur_wenn_anders = e.adresse == EE_LCD_BREITE_ADR || e.adresse == EE_F1_REG_MODUS_ADR;
    if (nur_wenn_anders && lies_einstellung(e) == n) {
        return 1;
    }
    setze_einstellung_wert(e, n);
    if (e.nachher == Nachher::breite) {
        wirke_einstellung(e);
    }
    speichere_einstellung(e);
    if (e.nachher == Nachher::kontrast) {
        wirke_einstellung(e);
    }
    markiere(e.adresse);
    return 1;
}

uint8_t ser_gesetzt_abholen(uint16_t adresse) {
    uint8_t& bits = gesetzt[(adresse / 8) % sizeof gesetzt];
    const uint8_t bit = static_cast<uint8_t>(1u << (adresse % 8));
    const uint8_t war = (bits & bit) != 0 ? 1 : 0;
    bits = static_cast<uint8_t>(bits & ~bit);
    return war;
}

uint8_t setze_per_buchstabe(char buchstabe, uint32_t wert) {
    if (buchstabe == '#') {
        if (wert != 0) {
            return 0;
        }
        statistik(1, 0);
        return 1;
    }
    if (buchstabe == 'O') {
        trimm_offset(0, 0);  // from zero: the value is the new offset
        if (wert != 0) {
            trimm_offset(0, wert);
        }
        return 1;
    }
    const Einstellung* e = einstellung_fuer_buchstabe(static_cast<uint8_t>(buchstabe));
    return e != nullptr ? setze_einstellung(*e, wert) : 0;
}

int32_t lies_per_buchstabe(char buchstabe) {
    if (buchstabe == 'O') {
        return F1_offset;
    }
    if (buchstabe == '#') {
        return stat_lesen().n;
    }
    const Einstellung* e = einstellung_fuer_buchstabe(static_cast<uint8_t>(buchstabe));
    return e != nullptr ? static_cast<int32_t>(lies_einstellung(*e)) : 0;
}
