// The firmware's settings and shared run-time values, as counter-sim --state
// prints them; the list follows core/parameter_set.h, in its order.
#include "tools/counter-sim/firmware_state.h"

#include <cstdint>
#include <ostream>

#include "core/parameter_set.h"
#include "measure/statistics.h"

namespace {

// Bytes print as numbers, doubles with full precision.
template <typename T>
void line(std::ostream& out, const char* name, T value) {
    if constexpr (sizeof(T) == 1) {
        out << name << '=' << static_cast<unsigned>(value) << '\n';
    } else {
        out << name << '=' << value << '\n';
    }
}

}  // namespace

void print_firmware_state(std::ostream& out) {
    const auto old_precision = out.precision(17);
    // Persisted settings, in EEPROM address order.
    line(out, "F1_taktfrequenz", F1_taktfrequenz);
    line(out, "F1_messzeit", F1_messzeit);
    line(out, "F1_timeout", F1_timeout);
    line(out, "F1_stellen", F1_stellen);
    line(out, "F1_faktor", F1_faktor);
    line(out, "F1_upm_divisor", F1_upm_divisor);
    line(out, "Fintern_offset", Fintern_offset);
    line(out, "Fextern_offset", Fextern_offset);
    line(out, "baudraten_index", baudraten_index);
    line(out, "lcd_kontrast", lcd_kontrast);
    line(out, "led_ein_zeit", led_ein_zeit);
    line(out, "lcd_breite", lcd_breite);
    line(out, "ser_ausgabe_kanal", ser_ausgabe_kanal);
    line(out, "F1_vorteiler_aktiv", F1_vorteiler_aktiv);
    line(out, "anzeige_funktion", anzeige_funktion);
    line(out, "anzeige_format", anzeige_format);
    line(out, "nur_MHz", nur_MHz);
    line(out, "F1_reg_modus", F1_reg_modus);
    line(out, "auto_vorteiler_umschaltung", auto_vorteiler_umschaltung);
    // Shared run-time values.
    line(out, "update_LCD", update_LCD);
    line(out, "ausgabe_sperre", ausgabe_sperre);
    line(out, "F1_messwert_vorhanden", F1_messwert_vorhanden);
    line(out, "ex_ref_aktiv", ex_ref_aktiv);
    line(out, "F1_offset", F1_offset);
    line(out, "f_ref_korrektur", f_ref_korrektur);
    line(out, "taste", taste);
    line(out, "stat_n", stat_lesen().n);
    line(out, "led_count", led_count);
    line(out, "SystemCoreClock", SystemCoreClock);
    out.precision(old_precision);
}
