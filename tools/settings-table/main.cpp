// settings-table: prints the firmware's table of settings as JSON, one row per
// setting, for the computer side (link/counter_link) and anyone else who must
// know the counter's names, letters and ranges. The build writes it to
// settings_table.json; a test compares that with link/'s committed copy.
#include <cstdio>
#include <string>

#include "core/settings_table.h"

namespace {

const char* typ_name(Typ t) {
    switch (t) {
        case Typ::u8: return "u8";
        case Typ::u16: return "u16";
        case Typ::u32: return "u32";
        case Typ::i32: return "i32";
        case Typ::f64: return "f64";
    }
    return "?";
}

const char* form_name(Form f) {
    switch (f) {
        case Form::keine: return "any";
        case Form::bereich: return "range";
        case Form::null_oder_bereich: return "zero-or-range";
        case Form::nur_enden: return "ends";
    }
    return "?";
}

const char* nachher_name(Nachher n) {
    switch (n) {
        case Nachher::nichts: return "";
        case Nachher::kontrast: return "contrast";
        case Nachher::baudrate: return "baud-rate";
        case Nachher::breite: return "width";
    }
    return "?";
}

std::string range(const Bereich& b) {
    return std::string("{\"form\": \"") + form_name(b.form) + "\", \"lo\": " + std::to_string(b.unten) +
           ", \"hi\": " + std::to_string(b.oben) + "}";
}

}  // namespace

int main() {
    std::printf("[\n");
    for (unsigned i = 0; i < ANZAHL_EINSTELLUNGEN; ++i) {
        const Einstellung& e = EINSTELLUNGEN[i];
        const std::string letter = e.buchstabe != 0 ? std::string(1, e.buchstabe) : std::string();
        std::printf("  {\"name\": \"%s\", \"variable\": \"%s\", \"type\": \"%s\", \"default\": %d, \"address\": %u, "
                    "\"group\": \"%s\",\n",
                    e.rechner, e.name, typ_name(e.typ), static_cast<int>(e.standard), unsigned{e.adresse},
                    e.gruppe == Gruppe::F1 ? "F1" : "general");
        std::printf("   \"load\": %s,\n", range(e.laden).c_str());
        std::printf("   \"menu\": %s, \"steps\": [%d, %d, %d], \"menu_always_saves\": %s,\n", range(e.menue).c_str(),
                    static_cast<int>(e.stufe2), static_cast<int>(e.stufe3), static_cast<int>(e.stufe4),
                    e.immer_speichern ? "true" : "false");
        std::printf("   \"letter\": \"%s\", \"serial\": %s, \"after\": \"%s\", \"scpi\": \"%s\"}%s\n", letter.c_str(),
                    range(e.seriell).c_str(), nachher_name(e.nachher), e.scpi, i + 1 < ANZAHL_EINSTELLUNGEN ? "," : "");
    }
    std::printf("]\n");
    return 0;
}
