// Replies of the SCPI commands: the replies of one line go out as one line,
// separated by ';' and ended by LF alone (never CR LF).
#pragma once
#include <cstdint>

// One reply of a query: text as it is, an integer (NR1), or a number in
// exponent form with the given significant digits ("+1.00000000000E+07").
void scpi_antwort_text(const char* text);
void scpi_antwort_ganz(int32_t wert);
void scpi_antwort_zahl(double wert, int32_t stellen);
// Several numbers as one reply, separated by ','.
void scpi_antwort_zahlen(const double* werte, unsigned anzahl, int32_t stellen);
// The end of the line's replies: LF, if any reply was sent.
void scpi_antwort_ende();
