// Every stored setting in one row: its variable and width, default, EEPROM
// address and group, the check of a loaded value, the menu editor's limits and
// steps, the serial letter and the range it accepts, what follows a change,
// and the names a SCPI command and the computer side know it by.
//
// The parameter store, the editors and the serial interpreter read the rows;
// what is truly special stays as code beside them: the trim offsets' O and
// DC3, #, V and *, the width's and the regression's "only when it differs".
// Where the menu and the serial line take different ranges they do so on
// purpose, which is why both stand in one row.
#pragma once
#include <cstdint>

#include "core/parameter_set.h"

// Addresses of the stored settings (the marker and EE_ANZEIGE_FUNKTION_ADR
// are in core/parameter_set.h).
constexpr uint16_t EE_F1_TAKTFREQUENZ_ADR = 16;
constexpr uint16_t EE_F1_MESSZEIT_ADR = 32;
constexpr uint16_t EE_F1_TIMEOUT_ADR = 36;
constexpr uint16_t EE_F1_STELLEN_ADR = 40;
constexpr uint16_t EE_F1_FAKTOR_ADR = 44;
constexpr uint16_t EE_F1_UPM_DIVISOR_ADR = 48;
constexpr uint16_t EE_FINTERN_OFFSET_ADR = 80;
constexpr uint16_t EE_FEXTERN_OFFSET_ADR = 84;
constexpr uint16_t EE_BAUDRATEN_INDEX_ADR = 128;
constexpr uint16_t EE_LCD_KONTRAST_ADR = 129;
constexpr uint16_t EE_LED_EIN_ZEIT_ADR = 130;
constexpr uint16_t EE_LCD_BREITE_ADR = 132;
constexpr uint16_t EE_SER_AUSGABE_KANAL_ADR = 134;
constexpr uint16_t EE_F1_VORTEILER_AKTIV_ADR = 135;
constexpr uint16_t EE_ANZEIGE_FORMAT_ADR = 139;
constexpr uint16_t EE_NUR_MHZ_ADR = 141;
constexpr uint16_t EE_F1_REG_MODUS_ADR = 142;
constexpr uint16_t EE_AUTO_VORTEILER_UMSCHALTUNG_ADR = 143;

// The variable's form in memory, and so in the EEPROM (least significant byte first).
enum class Typ : uint8_t { u8, u16, u32, i32, f64 };

// How a range is read: every value from unten to oben, those or 0, only the
// two ends, or no limit at all (anything is taken).
enum class Form : uint8_t { keine, bereich, null_oder_bereich, nur_enden };

struct Bereich {
    Form form;
    int32_t unten;
    int32_t oben;
};

constexpr Bereich OHNE = {Form::keine, 0, 0};

// The two groups saved and loaded together.
enum class Gruppe : uint8_t { F1, allgemein };

// What a change sets off beside the variable itself.
enum class Nachher : uint8_t { nichts, kontrast, baudrate, breite };

// How a SCPI command writes the value: an integer, seconds for a setting kept
// in milliseconds, or a switch (ON, OFF, 1, 0).
enum class ScpiArt : uint8_t { zahl, zeit, schalter };

struct Einstellung {
    const char* name;  // of the variable
    void* variable;
    Typ typ;
    int32_t standard;
    uint16_t adresse;
    Gruppe gruppe;
    Bereich laden;  // a loaded value outside becomes the default
    Bereich menue;  // what the editor can reach
    int32_t stufe2, stufe3, stufe4;  // the editor's steps after 17 / 37 / 57 repeats; 0 = none
    bool immer_speichern;  // the editor's D stores even an unchanged value
    char buchstabe;        // serial command letter, 0 = none
    Bereich seriell;       // what the letter accepts, the number taken as unsigned
    Nachher nachher;
    const char* scpi;     // SCPI command header, "" = none
    const char* rechner;  // the computer side's name, "" = none
    ScpiArt scpi_art = ScpiArt::zahl;
    bool scpi_rst = false;  // *RST sets the default (the measurement's settings)
};

constexpr int32_t ABGLEICH_GRENZE = 5000000;

// Rows of a group in the order the group is written and read.
inline constexpr Einstellung EINSTELLUNGEN[] = {
    // --- F1 group ---
    {"F1_taktfrequenz", &F1_taktfrequenz, Typ::f64, 0, EE_F1_TAKTFREQUENZ_ADR, Gruppe::F1, OHNE, OHNE, 0, 0, 0,
     false, 0, OHNE, Nachher::nichts, "", ""},
    {"F1_messzeit", &F1_messzeit, Typ::u32, 1000, EE_F1_MESSZEIT_ADR, Gruppe::F1, {Form::bereich, 0, 30000},
     {Form::bereich, 1, 30000}, 10, 100, 0, false, 'A', {Form::bereich, 0, 29999}, Nachher::nichts,
     "[SENSe:]FREQuency:GATE:TIME", "gate", ScpiArt::zeit, true},
    {"F1_timeout", &F1_timeout, Typ::u32, 1500, EE_F1_TIMEOUT_ADR, Gruppe::F1, {Form::bereich, 0, 30000},
     {Form::bereich, 1, 30000}, 10, 100, 0, false, 'C', {Form::bereich, 0, 1599}, Nachher::nichts,
     "[SENSe:]FREQuency:TIMeout", "timeout", ScpiArt::zeit, true},
    {"F1_stellen", &F1_stellen, Typ::i32, 12, EE_F1_STELLEN_ADR, Gruppe::F1, {Form::null_oder_bereich, 5, 15},
     {Form::null_oder_bereich, 5, 15}, 0, 0, 0, false, 'E', {Form::null_oder_bereich, 5, 15}, Nachher::nichts,
     "[SENSe:]FREQuency:DIGits", "digits", ScpiArt::zahl, true},
    {"F1_faktor", &F1_faktor, Typ::u32, 1, EE_F1_FAKTOR_ADR, Gruppe::F1, {Form::bereich, 0, 99999},
     {Form::bereich, 1, 99999}, 10, 100, 0, false, 'I', {Form::bereich, 0, 99998}, Nachher::nichts,
     "[SENSe:]FREQuency:PREScaler:FACTor", "factor", ScpiArt::zahl, true},
    {"F1_vorteiler_aktiv", &F1_vorteiler_aktiv, Typ::u8, 0, EE_F1_VORTEILER_AKTIV_ADR, Gruppe::F1,
     {Form::bereich, 0, 1}, {Form::bereich, 0, 1}, 0, 0, 0, false, 'G', {Form::bereich, 0, 1}, Nachher::nichts,
     "[SENSe:]FREQuency:PREScaler[:STATe]", "prescaler", ScpiArt::schalter, true},
    {"F1_upm_divisor", &F1_upm_divisor, Typ::u32, 1, EE_F1_UPM_DIVISOR_ADR, Gruppe::F1, {Form::bereich, 1, 99999},
     {Form::bereich, 1, 99999}, 10, 100, 0, false, 'P', {Form::bereich, 1, 99999}, Nachher::nichts,
     "[SENSe:]FREQuency:RPM:DIVisor", "rpm-divisor"},
    // The trim offsets: changed over the serial line by O, saved by DC3 (code beside the table).
    {"Fintern_offset", &Fintern_offset, Typ::i32, 0, EE_FINTERN_OFFSET_ADR, Gruppe::F1, OHNE,
     {Form::bereich, -ABGLEICH_GRENZE, ABGLEICH_GRENZE}, 10, 100, 300, true, 0, OHNE, Nachher::nichts, "", ""},
    {"Fextern_offset", &Fextern_offset, Typ::i32, 0, EE_FEXTERN_OFFSET_ADR, Gruppe::F1, OHNE,
     {Form::bereich, -ABGLEICH_GRENZE, ABGLEICH_GRENZE}, 10, 100, 300, true, 0, OHNE, Nachher::nichts, "", ""},
    {"auto_vorteiler_umschaltung", &auto_vorteiler_umschaltung, Typ::u8, 1, EE_AUTO_VORTEILER_UMSCHALTUNG_ADR,
     Gruppe::F1, {Form::bereich, 0, 1}, {Form::bereich, 0, 1}, 0, 0, 0, false, 'x', {Form::bereich, 0, 1},
     Nachher::nichts, "[SENSe:]FREQuency:PREScaler:AUTO:RESTart", "prescaler-switch", ScpiArt::schalter, true},
    // --- general group ---
    {"lcd_kontrast", &lcd_kontrast, Typ::u8, 20, EE_LCD_KONTRAST_ADR, Gruppe::allgemein, {Form::bereich, 0, 50},
     {Form::bereich, 0, 50}, 5, 0, 0, false, 'K', {Form::bereich, 0, 50}, Nachher::kontrast,
     "DISPlay:CONTrast", "contrast"},
    // The index into the UART's rate table (serial/uart_port.h checks the size and the default).
    {"baudraten_index", &baudraten_index, Typ::u8, 4, EE_BAUDRATEN_INDEX_ADR, Gruppe::allgemein,
     {Form::bereich, 0, 6}, {Form::bereich, 0, 6}, 0, 0, 0, false, 0, OHNE, Nachher::baudrate, "", ""},
    {"led_ein_zeit", &led_ein_zeit, Typ::u16, 50, EE_LED_EIN_ZEIT_ADR, Gruppe::allgemein, {Form::bereich, 1, 10000},
     {Form::bereich, 1, 10000}, 10, 100, 0, false, 'L', {Form::bereich, 1, 9999}, Nachher::nichts,
     "DISPlay:LED:TIME", "led", ScpiArt::zeit},
    {"lcd_breite", &lcd_breite, Typ::u8, 16, EE_LCD_BREITE_ADR, Gruppe::allgemein, {Form::nur_enden, 16, 20},
     {Form::nur_enden, 16, 20}, 0, 0, 0, false, 'W', {Form::nur_enden, 16, 20}, Nachher::breite,
     "DISPlay:WIDTh", "width"},
    // The serial line also takes 4, which sends nothing either.
    {"ser_ausgabe_kanal", &ser_ausgabe_kanal, Typ::u8, 1, EE_SER_AUSGABE_KANAL_ADR, Gruppe::allgemein,
     {Form::bereich, 0, 4}, {Form::bereich, 0, 3}, 0, 0, 0, true, 'R', {Form::bereich, 0, 4}, Nachher::nichts,
     "SYSTem:COMMunicate:SERial:STReam", "output", ScpiArt::zahl, true},
    // Changed by the main loop's keys A and B, not by an editor.
    {"anzeige_funktion", &anzeige_funktion, Typ::u8, 0, EE_ANZEIGE_FUNKTION_ADR, Gruppe::allgemein,
     {Form::bereich, 0, ANZAHL_ANZEIGE_FUNKTIONEN - 1}, {Form::bereich, 0, ANZAHL_ANZEIGE_FUNKTIONEN - 1}, 0, 0, 0,
     false, 0, OHNE, Nachher::nichts, "", ""},
    {"anzeige_format", &anzeige_format, Typ::u8, 0, EE_ANZEIGE_FORMAT_ADR, Gruppe::allgemein, {Form::bereich, 0, 3},
     {Form::bereich, 0, 3}, 0, 0, 0, true, 'Y', {Form::bereich, 0, 3}, Nachher::nichts,
     "DISPlay:FORMat", "format", ScpiArt::zahl, true},
    {"nur_MHz", &nur_MHz, Typ::u8, 0, EE_NUR_MHZ_ADR, Gruppe::allgemein, {Form::bereich, 0, 1},
     {Form::bereich, 0, 1}, 0, 0, 0, false, 0, OHNE, Nachher::nichts, "", ""},
    {"F1_reg_modus", &F1_reg_modus, Typ::u8, 1, EE_F1_REG_MODUS_ADR, Gruppe::allgemein, {Form::bereich, 0, 1},
     {Form::bereich, 0, 1}, 0, 0, 0, false, 'Z', {Form::bereich, 0, 1}, Nachher::nichts,
     "[SENSe:]FREQuency:REGRession[:STATe]", "regression", ScpiArt::schalter, true},
};

constexpr unsigned ANZAHL_EINSTELLUNGEN = sizeof EINSTELLUNGEN / sizeof EINSTELLUNGEN[0];

// Not constexpr: an address without a row stops the compiler where
// einstellung_bei must give a constant.
void keine_einstellung_bei_dieser_adresse();

// The row of the setting stored at `adresse`, meant for constants.
constexpr const Einstellung& einstellung_bei(uint16_t adresse) {
    for (const Einstellung& e : EINSTELLUNGEN) {
        if (e.adresse == adresse) {
            return e;
        }
    }
    keine_einstellung_bei_dieser_adresse();
    return EINSTELLUNGEN[0];
}

// The default of the setting at address A, as a constant.
template <uint16_t A>
inline constexpr int32_t STANDARD = einstellung_bei(A).standard;

// The row of a serial command letter (case as received), or nullptr.
const Einstellung* einstellung_fuer_buchstabe(uint8_t buchstabe);

// Whether `wert` lies in the range b (always, for Form::keine).
constexpr bool im_bereich(const Bereich& b, int64_t wert) {
    switch (b.form) {
        case Form::keine: return true;
        case Form::bereich: return wert >= b.unten && wert <= b.oben;
        case Form::null_oder_bereich: return wert == 0 || (wert >= b.unten && wert <= b.oben);
        case Form::nur_enden: return wert == b.unten || wert == b.oben;
    }
    return false;
}

// The setting's value, widened without a change (unsigned as unsigned); a
// double reads as 0.
int64_t lies_einstellung(const Einstellung& e);
// Stores `wert`, cut to the variable's width as an assignment does.
void setze_einstellung_wert(const Einstellung& e, int64_t wert);
