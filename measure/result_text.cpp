#include "measure/result_text.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/parameter_set.h"

constexpr char f_dim[2][10][5] = {
    {" GHz", " MHz", " kHz", " Hz ", " mHz", " sek", " ms ", " us ", " ns ", " ps "},
    {"E+9", "E+6", "E+3", "E+0", "E-3", "E+0", "E-3", "E-6", "E-9", "E-12"},
};

constexpr char u_dim[2][5][6] = {
    {" Grpm", " Mrpm", " krpm", " rpm", " mrpm"},
    {"E+9", "E+6", "E+3", "E+0", "E-3"},
};

// Written out rather than computed, so that each entry is the double nearest
// to its decimal value.
constexpr double rundung[16] = {5.0,   0.5,   0.05,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,
                                5e-8,  5e-9,  5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15};

namespace {

constexpr uint8_t MAX_STELLEN = 15;
static_assert(sizeof(rundung) / sizeof(rundung[0]) == MAX_STELLEN + 1u,
              "one rounding step per digit count 0 ... MAX_STELLEN");

// Unit indices: frequencies and speeds run from 0 (giga) to 4 (milli), times
// from 5 (seconds) to 9 (pico). A value is never moved past the end of its
// own range: beyond it the integer part simply grows.
constexpr int U_FREQ_START = 3;
constexpr int U_FREQ_MIN = 0;
constexpr int U_FREQ_MAX = 4;
constexpr int U_ZEIT_START = 5;
constexpr int U_ZEIT_MIN = 5;
constexpr int U_ZEIT_MAX = 9;

// Values outside [WERT_MIN, WERT_MAX), infinities and NaN are written as zero.
// Below WERT_MAX a value has at most 15 integer places in the largest unit
// (16 after a rounding carry), which bounds the text.
constexpr double WERT_MIN = 0.001;
constexpr double WERT_MAX = 1e24;
constexpr std::size_t ZAHL_MAX = 16;     // digits and separator, or integer places
constexpr std::size_t EINHEIT_MAX = 5;   // longest unit text
constexpr std::size_t PRAEFIX_MAX = FX_PUFFER_LAENGE - 1u - ZAHL_MAX - EINHEIT_MAX;
static_assert(PRAEFIX_MAX >= 2, "room for the display prefixes");
static_assert(sizeof(u_dim[0][0]) == EINHEIT_MAX + 1 && sizeof(f_dim[0][0]) <= EINHEIT_MAX + 1,
              "unit texts fit EINHEIT_MAX");

constexpr double MHZ_SCHWELLEN[] = {1e6, 1e7, 1e8, 1e9};

}  // namespace

void wandel_Fx(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen) {
    if (stellen > MAX_STELLEN) {
        stellen = MAX_STELLEN;
    }

    if (modus == 0 && nur_MHz != 0) {
        // Fixed MHz form: at least 1 MHz keeps `stellen` significant digits,
        // a smaller value shows `stellen` decimals after a blank.
        int k = 0;
        for (double schwelle : MHZ_SCHWELLEN) {
            if (wert >= schwelle) {
                ++k;
            }
        }
        int nachkomma = stellen - k;
        if (nachkomma < 0) {
            nachkomma = 0;  // a negative precision would mean the default of 6
        }
        std::snprintf(out, FX_PUFFER_LAENGE, "%.*f MHz", nachkomma, wert * 1e-6);
        if (out[0] == '0') {
            out[0] = ' ';
        }
        return;
    }

    std::size_t pos = 0;
    while (pos < PRAEFIX_MAX && praefix[pos] != '\0') {
        out[pos] = praefix[pos];
        ++pos;
    }

    const bool zeit = modus == 1;
    const int u_min = zeit ? U_ZEIT_MIN : U_FREQ_MIN;
    const int u_max = zeit ? U_ZEIT_MAX : U_FREQ_MAX;
    int u = zeit ? U_ZEIT_START : U_FREQ_START;
    double x = 0.0;
    int r = 0;  // integer places still to come before the separator, minus one

    if (wert >= WERT_MIN && wert < WERT_MAX) {
        x = zeit ? 1.0 / wert : wert;
        while (x < 1.0 && u < u_max) {
            x = x * 1000.0;
            ++u;
        }
        while (x >= 1000.0 && u > u_min) {
            x = x * 0.001;
            --u;
        }
        int e = 0;
        while (x >= 10.0) {
            x = x * 0.1;
            ++e;
        }
        // The scaling by 0.1 can itself round a value just below 1000
        // (999.9999999999999) up to exactly 1000: that is the carry into the
        // next larger unit, which the rounding below would no longer see.
        if (e > 2 && u > u_min) {
            --u;
            e = 0;
        }
        x = x + rundung[stellen];
        if (x >= 10.0) {
            // The carry reached a new leading digit: 999.9996 becomes 1.000 of
            // the next larger unit, 9.9996 becomes 10.00.
            x = x * 0.1;
            if (e > 1 && u > u_min) {
                --u;
                r = 0;
            } else {
                r = e + 1;
            }
        } else {
            r = e;
        }
    }

    const char trenner = (anzeige_format & 2u) ? ',' : '.';
    for (uint8_t i = 0; i < stellen; ++i) {
        int d = static_cast<int>(x);
        if (d > 9) {
            d = 9;  // (x - d) * 10 can round up to 10.0 in the last bit
        }
        out[pos++] = static_cast<char>('0' + d);
        if (r == 0) {
            out[pos++] = trenner;
        }
        x = (x - d) * 10.0;
        --r;
    }
    // More integer places than digits: the places after the last significant
    // digit are zeros, so that the number keeps its magnitude.
    while (stellen > 0 && r >= 0) {
        out[pos++] = '0';
        --r;
    }

    const char* einheit = (modus == 2) ? u_dim[anzeige_format & 1u][u] : f_dim[anzeige_format & 1u][u];
    while (*einheit != '\0') {
        out[pos++] = *einheit++;
    }
    out[pos] = '\0';
}

void Fx_str_mittig(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen) {
    // A width the buffer cannot hold (a damaged setting) is cut to the buffer.
    std::size_t breite = lcd_breite;
    if (breite > FX_PUFFER_LAENGE - 1u) {
        breite = FX_PUFFER_LAENGE - 1u;
    }
    std::memset(out, ' ', breite);
    out[breite] = '\0';

    char text[FX_PUFFER_LAENGE];
    wandel_Fx(praefix, wert, modus, text, stellen);
    const std::size_t laenge = std::strlen(text);
    const std::size_t start = laenge < breite ? (breite - laenge) / 2u : 0u;
    const std::size_t anzahl = laenge < breite - start ? laenge : breite - start;
    std::memcpy(out + start, text, anzahl);
}

uint8_t berechne_stellen(double t, uint32_t n) {
    struct Stufe {
        double schwelle;
        uint8_t stellen;
        double offset;  // added to the next measure: leaving takes a 10 % drop
    };
    static constexpr Stufe STUFEN[] = {
        {990.0, 13, 100.0}, {99.0, 12, 10.0}, {9.9, 11, 1.0}, {0.99, 10, 0.1}, {0.099, 9, 0.01},
    };
    static double offset = 0.0;

    // More points average more of the time-stamp noise: a decade each.
    if (n > 50u) {
        t = t * 10.0;
    }
    if (n > 5000u) {
        t = t * 10.0;
    }
    if (n > 500000u) {
        t = t * 10.0;
    }
    const double x = t + offset;
    for (const Stufe& stufe : STUFEN) {
        if (x >= stufe.schwelle) {
            offset = stufe.offset;
            return stufe.stellen;
        }
    }
    offset = 0.0;
    return 5;
}

