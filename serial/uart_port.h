// UART1: 8N1 at one of seven rates, with CR LF framing of every line; sending
// polled, receiving through a DMA ring; and the decimal text of integers.
#pragma once
#include <array>
#include <cstdint>

extern const std::array<uint32_t, 7> baud_tab;
extern const std::array<const char*, 7> baud_string;  // the same rates as 5-character texts
constexpr uint8_t BAUDRATEN_INDEX_STANDARD = 4;  // 115200 baud

// The rate of a stored index; an index past the table gives the standard rate.
uint32_t baudrate_aus_index(uint8_t index);

void init_uart1();
void set_baudrate1(uint32_t baud);
void uart1_putc(uint8_t c);
// The next received byte (0..255), or -1 when nothing has arrived. The
// receive ring holds the latest 256 bytes; when older ones were lost before
// they were taken, one CAN (24) stands for them.
int getchar_rp();
// The text, then CR LF.
void sende_str1(const char* text);

// Longest decimal text of a 32-bit integer with its NUL: "-2147483648".
constexpr unsigned LONG2A_LAENGE = 12;
// Writes the decimal text of wert and its NUL into text (LONG2A_LAENGE bytes).
// Every caller passes form 0, the only form there is.
void long2a(int32_t wert, char* text, uint8_t form);
// The decimal text of wert as one line.
void sende_integer(int32_t wert);
