// UART1: 8N1 at one of seven rates, polled, with CR LF framing of every line.
#pragma once
#include <array>
#include <cstdint>

extern const std::array<uint32_t, 7> baud_tab;
constexpr uint8_t BAUDRATEN_INDEX_STANDARD = 4;  // 115200 baud

// The rate of a stored index; an index past the table gives the standard rate.
uint32_t baudrate_aus_index(uint8_t index);

void init_uart1();
void set_baudrate1(uint32_t baud);
