// The HD44780-type character display on its 4-bit bus, its contrast, and the
// line-oriented text operations; also the microsecond busy wait.
#pragma once
#include <cstdint>

void lcd_init();
void lcd_zeile1(const char* text);
void lcd_zeile2(const char* text);

// Busy wait on PWM slice 1: one short period, then n periods of one microsecond.
void delay_us(uint32_t n);
