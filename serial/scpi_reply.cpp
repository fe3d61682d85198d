#include "serial/scpi_reply.h"

#include <cstdio>

#include "serial/uart_port.h"

namespace {

// Digits where none are known yet (no result so far): the default setting.
constexpr int32_t STELLEN_OHNE_ERGEBNIS = 12;
constexpr int32_t STELLEN_MAX = 15;

bool scpi_antwort_offen = false;  // a reply of this line is out, its LF is not

void senden(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        uart1_putc(static_cast<uint8_t>(*p));
    }
}

void beginnen() {
    if (scpi_antwort_offen) {
        uart1_putc(';');
    }
    scpi_antwort_offen = true;
}

void zahl_senden(double wert, int32_t stellen) {
    if (stellen < 1) {
        stellen = STELLEN_OHNE_ERGEBNIS;
    }
    if (stellen > STELLEN_MAX) {
        stellen = STELLEN_MAX;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%+.*E", static_cast<int>(stellen - 1), wert);
    senden(text);
}

}  // namespace

void scpi_antwort_text(const char* text) {
    beginnen();
    senden(text);
}

void scpi_antwort_ganz(int32_t wert) {
    beginnen();
    char text[LONG2A_LAENGE];
    long2a(wert, text, 0);
    senden(text);
}

void scpi_antwort_zahl(double wert, int32_t stellen) {
    beginnen();
    zahl_senden(wert, stellen);
}

void scpi_antwort_zahlen(const double* werte, unsigned anzahl, int32_t stellen) {
    beginnen();
    for (unsigned i = 0; i < anzahl; ++i) {
        if (i != 0) {
            uart1_putc(',');
        }
        zahl_senden(werte[i], stellen);
    }
}

void scpi_antwort_ende() {
    if (scpi_antwort_offen) {
        uart1_putc('\n');
        scpi_antwort_offen = false;
    }
}
