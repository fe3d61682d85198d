#include "storage/param_store.h"

#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "serial/uart_port.h"
#include "storage/eeprom_bus.h"

namespace {

// Compiled-in defaults, used in place of a stored value out of range.
constexpr uint32_t F1_MESSZEIT_STANDARD = 1000;
constexpr uint32_t F1_TIMEOUT_STANDARD = 1500;
constexpr int32_t F1_STELLEN_STANDARD = 12;
constexpr uint32_t F1_FAKTOR_STANDARD = 1;
constexpr uint32_t F1_UPM_DIVISOR_STANDARD = 1;
constexpr uint8_t LCD_KONTRAST_STANDARD = 20;
constexpr uint16_t LED_EIN_ZEIT_STANDARD = 50;
constexpr uint8_t LCD_BREITE_STANDARD = 16;
constexpr uint8_t SER_AUSGABE_KANAL_STANDARD = 1;
constexpr uint8_t F1_VORTEILER_AKTIV_STANDARD = 0;
constexpr uint8_t ANZEIGE_FORMAT_STANDARD = 0;
constexpr uint8_t NUR_MHZ_STANDARD = 0;
constexpr uint8_t F1_REG_MODUS_STANDARD = 1;
constexpr uint8_t AUTO_VORTEILER_UMSCHALTUNG_STANDARD = 1;

// A gate above 30 s (the sums are sized for it), digits outside 0 or 5..15
// (no rounding entry), a divisor of 0 (division by zero), and the switches
// and choices beyond their last entry all become the default.
void pruefe_F1_parameter() {
    if (F1_messzeit > F1_MESSZEIT_MAX) {
        F1_messzeit = F1_MESSZEIT_STANDARD;
    }
    if (F1_timeout > F1_TIMEOUT_MAX) {
        F1_timeout = F1_TIMEOUT_STANDARD;
    }
    if (F1_stellen != 0 && (F1_stellen < 5 || F1_stellen > 15)) {
        F1_stellen = F1_STELLEN_STANDARD;
    }
    if (F1_faktor > F1_FAKTOR_MAX) {
        F1_faktor = F1_FAKTOR_STANDARD;
    }
    if (F1_upm_divisor == 0 || F1_upm_divisor > F1_UPM_DIVISOR_MAX) {
        F1_upm_divisor = F1_UPM_DIVISOR_STANDARD;
    }
    if (F1_vorteiler_aktiv > 1) {
        F1_vorteiler_aktiv = F1_VORTEILER_AKTIV_STANDARD;
    }
    if (auto_vorteiler_umschaltung > 1) {
        auto_vorteiler_umschaltung = AUTO_VORTEILER_UMSCHALTUNG_STANDARD;
    }
}

uint8_t uart1_laeuft() { return (hw::read(hw::resets::RESET_DONE) & hw::resets::UART1) ? 1 : 0; }

}  // namespace

void lese_ee_F1_parameter() {
    ee_read_double(EE_F1_TAKTFREQUENZ_ADR, &F1_taktfrequenz);
    ee_read_uint32(EE_F1_MESSZEIT_ADR, &F1_messzeit);
    ee_read_uint32(EE_F1_TIMEOUT_ADR, &F1_timeout);
    uint32_t stellen = static_cast<uint32_t>(F1_stellen);
    ee_read_uint32(EE_F1_STELLEN_ADR, &stellen);
    F1_stellen = static_cast<int32_t>(stellen);
    ee_read_uint32(EE_F1_FAKTOR_ADR, &F1_faktor);
    ee_read_uint8(EE_F1_VORTEILER_AKTIV_ADR, &F1_vorteiler_aktiv);
    ee_read_uint32(EE_F1_UPM_DIVISOR_ADR, &F1_upm_divisor);
    uint32_t offset = static_cast<uint32_t>(Fintern_offset);
    ee_read_uint32(EE_FINTERN_OFFSET_ADR, &offset);
    Fintern_offset = static_cast<int32_t>(offset);
    offset = static_cast<uint32_t>(Fextern_offset);
    ee_read_uint32(EE_FEXTERN_OFFSET_ADR, &offset);
    Fextern_offset = static_cast<int32_t>(offset);
    ee_read_uint8(EE_AUTO_VORTEILER_UMSCHALTUNG_ADR, &auto_vorteiler_umschaltung);
    pruefe_F1_parameter();
}

void schreibe_ee_F1_parameter() {
    ee_write_double(EE_F1_TAKTFREQUENZ_ADR, F1_taktfrequenz);
    ee_write_uint32(EE_F1_MESSZEIT_ADR, F1_messzeit);
    ee_write_uint32(EE_F1_TIMEOUT_ADR, F1_timeout);
    ee_write_uint32(EE_F1_STELLEN_ADR, static_cast<uint32_t>(F1_stellen));
    ee_write_uint32(EE_F1_FAKTOR_ADR, F1_faktor);
    ee_write_uint8(EE_F1_VORTEILER_AKTIV_ADR, F1_vorteiler_aktiv);
    ee_write_uint32(EE_F1_UPM_DIVISOR_ADR, F1_upm_divisor);
    ee_write_uint32(EE_FINTERN_OFFSET_ADR, static_cast<uint32_t>(Fintern_offset));
    ee_write_uint32(EE_FEXTERN_OFFSET_ADR, static_cast<uint32_t>(Fextern_offset));
    ee_write_uint8(EE_AUTO_VORTEILER_UMSCHALTUNG_ADR, auto_vorteiler_umschaltung);
}

// The contrast and the rate take effect at once. The rate goes to the UART
// only when it runs: at start-up the UART comes up later and gets the rate then.
void lese_ee_allgemein_parameter() {
    ee_read_uint8(EE_LCD_KONTRAST_ADR, &lcd_kontrast);
    if (lcd_kontrast > LCD_KONTRAST_MAX) {
        lcd_kontrast = LCD_KONTRAST_STANDARD;
    }
    setze_kontrast(lcd_kontrast);

    ee_read_uint8(EE_BAUDRATEN_INDEX_ADR, &baudraten_index);
    if (baudraten_index >= baud_tab.size()) {
        baudraten_index = BAUDRATEN_INDEX_STANDARD;
    }
    if (uart1_laeuft()) {
        set_baudrate1(baud_tab[baudraten_index]);
    }

    ee_read_uint16(EE_LED_EIN_ZEIT_ADR, &led_ein_zeit);
    if (led_ein_zeit == 0 || led_ein_zeit > LED_EIN_ZEIT_MAX) {
        led_ein_zeit = LED_EIN_ZEIT_STANDARD;
    }
    // One width for the whole display: the layout and the result lines.
    ee_read_uint8(EE_LCD_BREITE_ADR, &lcd_breite);
    if (lcd_breite != 16 && lcd_breite != 20) {
        lcd_breite = LCD_BREITE_STANDARD;
    }
    ee_read_uint8(EE_SER_AUSGABE_KANAL_ADR, &ser_ausgabe_kanal);
    if (ser_ausgabe_kanal > SER_AUSGABE_KANAL_MAX) {
        ser_ausgabe_kanal = SER_AUSGABE_KANAL_STANDARD;
    }
    ee_read_uint8(EE_ANZEIGE_FUNKTION_ADR, &anzeige_funktion);
    if (anzeige_funktion >= ANZAHL_ANZEIGE_FUNKTIONEN) {
        anzeige_funktion = 0;
    }
    ee_read_uint8(EE_ANZEIGE_FORMAT_ADR, &anzeige_format);
    if (anzeige_format > ANZEIGE_FORMAT_MAX) {
        anzeige_format = ANZEIGE_FORMAT_STANDARD;
    }
    ee_read_uint8(EE_NUR_MHZ_ADR, &nur_MHz);
    if (nur_MHz > 1) {
        nur_MHz = NUR_MHZ_STANDARD;
    }
    ee_read_uint8(EE_F1_REG_MODUS_ADR, &F1_reg_modus);
    if (F1_reg_modus > 1) {
        F1_reg_modus = F1_REG_MODUS_STANDARD;
    }
}

void schreibe_ee_allgemein_parameter() {
    ee_write_uint8(EE_LCD_KONTRAST_ADR, lcd_kontrast);
    setze_kontrast(lcd_kontrast);
    ee_write_uint8(EE_BAUDRATEN_INDEX_ADR, baudraten_index);
    ee_write_uint16(EE_LED_EIN_ZEIT_ADR, led_ein_zeit);
    ee_write_uint8(EE_LCD_BREITE_ADR, lcd_breite);
    ee_write_uint8(EE_SER_AUSGABE_KANAL_ADR, ser_ausgabe_kanal);
    ee_write_uint8(EE_ANZEIGE_FUNKTION_ADR, anzeige_funktion);
    ee_write_uint8(EE_ANZEIGE_FORMAT_ADR, anzeige_format);
    ee_write_uint8(EE_NUR_MHZ_ADR, nur_MHz);
    ee_write_uint8(EE_F1_REG_MODUS_ADR, F1_reg_modus);
}

void lade_parametersatz() {
    uint8_t marke = 0;
    if (ee_read_uint8(EE_MARKER_ADR, &marke) == 0 && marke == EE_MARKER) {
        lese_ee_F1_parameter();
        lese_ee_allgemein_parameter();
    } else {
        schreibe_ee_F1_parameter();
        schreibe_ee_allgemein_parameter();
        ee_write_uint8(EE_MARKER_ADR, EE_MARKER);
    }
}

void schreibe_led_zeit() { ee_write_uint16(EE_LED_EIN_ZEIT_ADR, led_ein_zeit); }

void schreibe_kontrast(uint8_t k) {
    lcd_kontrast = k;
    ee_write_uint8(EE_LCD_KONTRAST_ADR, k);
    setze_kontrast(k);
}

void schreibe_baudraten_index(uint8_t i) {
    baudraten_index = i;
    ee_write_uint8(EE_BAUDRATEN_INDEX_ADR, i);
}
