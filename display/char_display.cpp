#include "display/char_display.h"

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "hw/hw.h"

volatile uint8_t lcd_busy = 0;
uint8_t lcd_vorhanden = 1;
std::array<uint8_t, 5> zeilen_tab = {0x00, 0x7F, 0xBF, 0x7F, 0xBF};
std::array<uint8_t, 5> lcd_zeile_start = {0, 0, 0, 0, 0};

// Glyph after glyph, top row first, bit 4 the leftmost pixel.
const std::array<uint8_t, 64> CGR = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0: blank
    0x1F, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00,  // 1: mean, a bar above an x
    0x1F, 0x04, 0x0E, 0x15, 0x04, 0x04, 0x04, 0x00,  // 2: maximum, arrow up to a bar
    0x04, 0x04, 0x04, 0x15, 0x0E, 0x04, 0x1F, 0x00,  // 3: minimum, arrow down to a bar
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4 to 7: blank
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

namespace {

constexpr unsigned KONTRAST_PIN = 0;
constexpr uint32_t RS = 1u << 1;
constexpr uint32_t RW = 1u << 2;
constexpr uint32_t E = 1u << 3;
constexpr unsigned D4_PIN = 6;
constexpr uint32_t DATEN = 0xFu << D4_PIN;  // D4..D7 = GPIO 6..9
constexpr uint32_t TDC_CS = 1u << 13;
constexpr unsigned KONTRAST_SLICE = 0;
constexpr uint8_t KONTRAST_MAX = 50;
constexpr uint8_t KONTRAST_STANDARD = 20;
constexpr uint8_t BUSY_FLAG = 0x80;

constexpr uint8_t CMD_CGRAM_ADRESSE_0 = 0x40;
constexpr uint8_t INIT_BEFEHLE[] = {
    0x28, 0x28,  // function set: 4-bit bus, 2 lines, 5 x 8 dots
    0x08,        // display off
    0x06,        // entry mode: increment, no shift
    0x17,        // cursor/display shift group
    0x01,        // clear
    0x02,        // home
    0x0C,        // display on, cursor off, no blinking
    0x01,        // clear
};

void setze_daten(uint8_t nibble) {
    hw::write(hw::sio::GPIO_OUT_CLR, DATEN);
    hw::write(hw::sio::GPIO_OUT_SET, uint32_t{nibble & 0xFu} << D4_PIN);
}

uint8_t nibble_aus(uint32_t eingang) { return static_cast<uint8_t>((eingang & DATEN) >> D4_PIN); }

// zeilen_tab[3..4] and lcd_zeile_start from the width; lcd_breite stays as it is.
// A stored width other than 16 or 20 is laid out as 16 columns: computed from
// it, the line starts would be other controller commands (14 gives 0x7F, set
// CGRAM address, which overwrites the glyphs; 255 gives 0x37, function set
// to an 8-bit bus, which ends the 4-bit link until power-off).
uint8_t layout_breite(uint8_t breite) { return breite == 20 ? 20 : 16; }

void berechne_zeilen_tab(uint8_t gespeicherte_breite) {
    const uint8_t breite = layout_breite(gespeicherte_breite);
    zeilen_tab[3] = static_cast<uint8_t>(0x7F + breite);
    zeilen_tab[4] = static_cast<uint8_t>(0xBF + breite);
    const int k = breite == 16 ? 1 : (breite - 16) / 2 + 1;
    for (unsigned n = 0; n < lcd_zeile_start.size(); ++n) {
        lcd_zeile_start[n] = static_cast<uint8_t>(zeilen_tab[n] + k);
    }
}

void schreibe_text(uint8_t befehl, const char* text) {
    lcd_out(befehl, 0);
    for (; *text != '\0'; ++text) {
        lcd_out(static_cast<uint8_t>(*text), 1);
    }
}

void loesche_zeile(uint8_t zeile) {
    if (!lcd_vorhanden) {
        return;
    }
    lcd_out(static_cast<uint8_t>(zeilen_tab[zeile] + 1), 0);
    for (unsigned i = 0; i < layout_breite(lcd_breite); ++i) {
        lcd_out(' ', 1);
    }
}

// Column 1 of a full-width line: the window start on 16 columns, two further
// left on 20.
uint8_t messwert_start(uint8_t zeile) {
    return layout_breite(lcd_breite) == 16 ? lcd_zeile_start[zeile] : static_cast<uint8_t>(lcd_zeile_start[zeile] - 2);
}

}  // namespace

// --- Driver ------------------------------------------------------------------

void lcd_impuls() {
    delay_us(1);
    hw::write(hw::sio::GPIO_OUT_SET, E);
    delay_us(1);
    hw::write(hw::sio::GPIO_OUT_CLR, E);
    delay_us(1);
}

// Two nibbles, high first; RS stays as the caller set it.
uint8_t lcd_lesen() {
    hw::write(hw::sio::GPIO_OE_CLR, DATEN);
    hw::write(hw::sio::GPIO_OUT_SET, RW);
    delay_us(1);
    hw::write(hw::sio::GPIO_OUT_SET, E);
    delay_us(1);
    const uint32_t hoch = hw::read(hw::sio::GPIO_IN);
    hw::write(hw::sio::GPIO_OUT_CLR, E);
    delay_us(1);
    hw::write(hw::sio::GPIO_OUT_SET, E);
    delay_us(1);
    const uint32_t tief = hw::read(hw::sio::GPIO_IN);
    hw::write(hw::sio::GPIO_OUT_CLR, E);
    hw::write(hw::sio::GPIO_OUT_CLR, RW);
    delay_us(1);
    hw::write(hw::sio::GPIO_OE_SET, DATEN);
    delay_us(1);
    return static_cast<uint8_t>(nibble_aus(hoch) << 4 | nibble_aus(tief));
}

// The busy poll is bounded: a display that never reports ready gets the byte
// after LCD_BUSY_MAX_ABFRAGEN polls, and the instrument carries on.
void lcd_out(uint8_t wert, uint8_t daten) {
    lcd_busy = 1;
    for (uint16_t abfragen = 0; abfragen < LCD_BUSY_MAX_ABFRAGEN; ++abfragen) {
        hw::write(hw::sio::GPIO_OUT_CLR, RS);
        delay_us(1);
        if (!(lcd_lesen() & BUSY_FLAG)) {
            break;
        }
    }
    hw::write(daten ? hw::sio::GPIO_OUT_SET : hw::sio::GPIO_OUT_CLR, RS);
    setze_daten(static_cast<uint8_t>(wert >> 4));
    lcd_impuls();
    setze_daten(wert);
    lcd_impuls();
    lcd_busy = 0;
    // Between transfers the data lines idle high, as the key scan's pull-ups leave them.
    hw::write(hw::sio::GPIO_OUT_SET, DATEN);
}

// A command nibble while the controller's bus width is still unknown: no
// busy flag can be read yet, so a fixed wait follows.
void lcd_init_nibble(uint8_t wert) {
    lcd_busy = 1;
    hw::write(hw::sio::GPIO_OUT_CLR, RS | RW);
    setze_daten(static_cast<uint8_t>(wert >> 4));
    lcd_impuls();
    lcd_busy = 0;
    delay_us(10000);
}

uint8_t lcd_init() {
    hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
    // The contrast pin stays undriven (PIO1 is unused) until the PWM takes it at the end.
    hw::write(hw::io_bank0::gpio_ctrl(KONTRAST_PIN), hw::io_bank0::FUNC_PIO1);
    for (unsigned n : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 13u}) {
        hw::write(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO);
    }
    hw::write(hw::sio::GPIO_OE_SET, 0x200F);  // GPIO 0..3 and 13
    hw::write(hw::sio::GPIO_OE_SET, DATEN);
    berechne_zeilen_tab(lcd_breite);

    delay_us(50000);  // the controller's own power-up reset
    // Three times 8-bit mode, whatever state the controller was in, then 4-bit.
    lcd_init_nibble(0x30);
    lcd_init_nibble(0x30);
    lcd_init_nibble(0x30);
    lcd_init_nibble(0x20);
    for (uint8_t befehl : INIT_BEFEHLE) {
        lcd_out(befehl, 0);
    }
    delay_us(50000);

    lcd_out(CMD_CGRAM_ADRESSE_0, 0);
    for (uint8_t zeile : CGR) {
        lcd_out(zeile, 1);
    }
    // Also back to DDRAM addressing.
    loesche_lcd_zeile12();
    loesche_lcd_zeile34();
    setze_kontrast(lcd_kontrast);

    hw::write(hw::sio::GPIO_OUT_SET, TDC_CS);  // TDC not selected
    hw::write(hw::sio::GPIO_OUT_CLR, RS);
    delay_us(1);
    return lcd_lesen();
}

// Duty wert/50 at about 100 kHz; out of range gives the standard contrast.
void setze_kontrast(uint8_t wert) {
    hw::unreset_and_wait(hw::resets::PWM);
    hw::write(hw::io_bank0::gpio_ctrl(KONTRAST_PIN), hw::io_bank0::FUNC_PWM);
    hw::write(hw::pwm::top(KONTRAST_SLICE), KONTRAST_MAX - 1);  // period of 50 counts
    hw::write(hw::pwm::div(KONTRAST_SLICE), (SystemCoreClock / 5000000) << hw::pwm::DIV_INT_LSB);  // FRAC 0
    hw::set_bits(hw::pwm::csr(KONTRAST_SLICE), hw::pwm::CSR_EN);
    hw::write(hw::pwm::cc(KONTRAST_SLICE), wert <= KONTRAST_MAX ? wert : KONTRAST_STANDARD);  // channel A
}

// --- Text lines ------------------------------------------------------------------

void init_zeilen_breite(uint8_t breite) {
    lcd_breite = breite;
    berechne_zeilen_tab(breite);
}

void lcd_zeile1(const char* text) {
    if (lcd_vorhanden) {
        schreibe_text(lcd_zeile_start[1], text);
    }
}

void lcd_zeile2(const char* text) {
    if (lcd_vorhanden) {
        schreibe_text(lcd_zeile_start[2], text);
    }
}

void lcd_messwert_zeile1(const char* text) {
    if (lcd_vorhanden) {
        schreibe_text(messwert_start(1), text);
    }
}

void lcd_messwert_zeile2(const char* text) {
    if (lcd_vorhanden) {
        schreibe_text(messwert_start(2), text);
    }
}

void lcd_string(const char* text) {
    if (!lcd_vorhanden) {
        return;
    }
    for (; *text != '\0'; ++text) {
        lcd_out(static_cast<uint8_t>(*text), 1);
    }
}

// Lines beyond the table's four send nothing, like line or column 0.
void lcd_zeile_spalte(uint8_t zeile, uint8_t spalte) {
    if (zeile == 0 || spalte == 0 || zeile >= zeilen_tab.size()) {
        return;
    }
    lcd_out(static_cast<uint8_t>(zeilen_tab[zeile] + spalte), 0);
}

void loesche_lcd_zeile12() {
    loesche_zeile(1);
    loesche_zeile(2);
}

void loesche_lcd_zeile34() {
    loesche_zeile(3);
    loesche_zeile(4);
}

void LCD_str_einmitten(char* text, int breite) {
    constexpr int MAX = LCD_TEXT_LAENGE - 1;
    char puffer[LCD_TEXT_LAENGE];
    int ende = 0;
    while (ende < MAX && text[ende] != '\0') {
        puffer[ende] = text[ende];
        ++ende;
    }
    while (ende > 0 && puffer[ende - 1] == ' ') {
        --ende;
    }
    int anfang = 0;
    while (anfang < ende && puffer[anfang] == ' ') {
        ++anfang;
    }
    const int laenge = ende - anfang;
    const int w = breite < 0 ? 0 : (breite > MAX ? MAX : breite);
    const int links = w - laenge >= 2 ? (w - laenge) / 2 : 0;

    int pos = 0;
    while (pos < links) {
        text[pos++] = ' ';
    }
    for (int i = anfang; i < ende; ++i) {
        text[pos++] = puffer[i];
    }
    while (pos < w) {
        text[pos++] = ' ';
    }
    text[pos] = '\0';
}
