// Results as text: frequency, period or speed with the chosen digits,
// rounding, engineering units or exponent form, decimal point or comma, the
// MHz-only form, centring in the display width, and the automatic digits.
#pragma once
#include <cstdint>

// Every caller hands wandel_Fx and Fx_str_mittig a buffer of this many
// characters; neither ever writes more (terminator included).
constexpr uint8_t FX_PUFFER_LAENGE = 50;

// Unit texts (row 0) and exponent texts (row 1). f_dim: 0-4 frequencies
// (GHz ... mHz, start 3), 5-9 times (sek ... ps, start 5). u_dim: Grpm ... mrpm
// (start 3).
extern const char f_dim[2][10][5];
extern const char u_dim[2][5][6];

// rundung[i] = 5 * 10^-i: half a unit of the last digit of a value in
// [1, 10) shown with i digits.
extern const double rundung[16];

// Writes prefix and value as text into out (FX_PUFFER_LAENGE characters).
// modus 0 = frequency in Hz, 1 = period of the frequency wert, 2 = speed in
// rpm; stellen = significant digits (more than 15 count as 15).
void wandel_Fx(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen);

// The same text, centred in a blank-filled line of exactly lcd_breite
// characters (at most FX_PUFFER_LAENGE - 1); a longer text is cut.
void Fx_str_mittig(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen);

// Digits for a gate of effective time t seconds with n regression points:
// 5, 9, 10, 11, 12 or 13, with hysteresis between neighbouring counts.
uint8_t berechne_stellen(double t, uint32_t n);

