#include "ui/menu_window.h"

#include <cstring>

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "serial/serial_commands.h"
#include "ui/key_input.h"

namespace {

constexpr uint8_t FENSTER_BREITE = 16;

// The columns a 20-column module has beside the window on each side; any
// width but 20 is laid out as 16 columns by the display.
uint8_t fenster_versatz() { return lcd_breite == 20 ? (20 - FENSTER_BREITE) / 2 : 0; }

}  // namespace

void relative_lcd_position(uint8_t zeile, uint8_t spalte) {
    lcd_zeile_spalte(zeile, static_cast<uint8_t>(spalte + fenster_versatz()));
}

uint8_t warte_auf_taste() {
    for (;;) {
        // Key codes come from the tick; every interrupt wakes the loop, as in the main loop.
        hw::wait_for_event();
        const uint8_t k = lese_taste();
        if (k != 0) {
            return k;
        }
    }
}

uint8_t warte_auf_taste_fuer(uint16_t adresse) {
    static uint8_t aufgehoben = 0;  // a key that came with a serial change
    if (aufgehoben != 0) {
        const uint8_t k = aufgehoben;
        aufgehoben = 0;
        return k;
    }
    for (;;) {
        hw::wait_for_event();
        const uint8_t k = lese_taste();
        if (ser_gesetzt_abholen(adresse) != 0) {
            aufgehoben = k;
            return SER_GESETZT;
        }
        if (k != 0) {
            return k;
        }
    }
}

void vergiss_ser_gesetzt(uint16_t adresse) { (void)ser_gesetzt_abholen(adresse); }

void zeige_im_fenster(uint8_t zeile, uint8_t spalte, const char* text) {
    char zeile_text[LCD_TEXT_LAENGE];
    std::size_t n = std::strlen(text);
    if (n > sizeof(zeile_text) - 1) {
        n = sizeof(zeile_text) - 1;
    }
    std::memcpy(zeile_text, text, n);
    const std::size_t bis_rand = spalte >= 1 && spalte <= FENSTER_BREITE ? FENSTER_BREITE - spalte + 1 : 0;
    while (n < bis_rand) {
        zeile_text[n++] = ' ';
    }
    zeile_text[n] = '\0';
    relative_lcd_position(zeile, spalte);
    lcd_string(zeile_text);
}

void zeige_zeile2_ganz(const char* text) {
    char zeile_text[LCD_TEXT_LAENGE];
    std::size_t n = std::strlen(text);
    if (n > sizeof(zeile_text) - 1) {
        n = sizeof(zeile_text) - 1;
    }
    std::memcpy(zeile_text, text, n);
    while (n < FENSTER_BREITE) {
        zeile_text[n++] = ' ';
    }
    zeile_text[n] = '\0';
    lcd_zeile2(zeile_text);
}
