// The HD44780-type character display on its 4-bit bus, its contrast, and the
// line-oriented text operations.
#pragma once
#include <array>
#include <cstdint>

// --- Driver ------------------------------------------------------------------
// 1 while a bus transfer is under way: the key scan keeps off the shared lines.
extern volatile uint8_t lcd_busy;
// Bitmaps of the eight user characters, 8 rows each, top row first.
extern const std::array<uint8_t, 64> CGR;

// Busy-flag polls before a transfer goes ahead regardless: each poll waits at
// least 7 us, so a display whose busy flag never clears costs at least 4.2 ms
// per byte instead of freezing the instrument. Clear and home take 1.52 ms.
constexpr uint16_t LCD_BUSY_MAX_ABFRAGEN = 600;

void lcd_impuls();
uint8_t lcd_lesen();
void lcd_out(uint8_t wert, uint8_t daten);
void lcd_init_nibble(uint8_t wert);
uint8_t lcd_init();
void setze_kontrast(uint8_t wert);

// --- Text lines ------------------------------------------------------------------
// Lines and columns count from 1; line 0 or column 0 means "do not position".
extern uint8_t lcd_vorhanden;                  // 0 = no display: the text operations keep off the bus
extern std::array<uint8_t, 5> zeilen_tab;      // set-DDRAM command of column 1 of line n, minus 1
extern std::array<uint8_t, 5> lcd_zeile_start; // set-DDRAM command of the centred 16-column window

// The text buffers of the measurement cycle hold 49 characters and the NUL.
constexpr int LCD_TEXT_LAENGE = 50;

void init_zeilen_breite(uint8_t breite);
void lcd_zeile1(const char* text);
void lcd_zeile2(const char* text);
void lcd_messwert_zeile1(const char* text);
void lcd_messwert_zeile2(const char* text);
void lcd_string(const char* text);
void lcd_zeile_spalte(uint8_t zeile, uint8_t spalte);
void loesche_lcd_zeile12();
void loesche_lcd_zeile34();
// Centres text within breite characters, in place. text holds LCD_TEXT_LAENGE
// bytes; a width beyond that is taken as 49, and a content longer than the
// width is left unpadded.
void LCD_str_einmitten(char* text, int breite);

