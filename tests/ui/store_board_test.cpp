// What the editors write to the parameter EEPROM: D stores a changed value
// (four settings always), X stores and leaves, C writes nothing; and the
// stored value is what the next power-up works with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "sim/devices/eeprom_24c02.h"
#include "tests/ui/ui_bench.h"

namespace {

using uitest::Bench;
using uitest::kMeasuring;
using uitest::window;

std::string f1_editor(int index) { return "DD" + std::string(static_cast<std::size_t>(index), 'D'); }
std::string general_editor(int index) { return "DAD" + std::string(static_cast<std::size_t>(index), 'D'); }

struct StoreCase {
    const char* name;
    std::function<void()> preset;
    std::string path;                            // into the editor
    std::string keys;                            // taps in the editor; the last one ends it
    bool long_d;                                 // then a long press of D
    std::map<unsigned, std::vector<uint8_t>> written;  // EEPROM address: bytes this editor wrote
    bool memory_as_stored = true;                // afterwards every setting in memory equals its EEPROM bytes
};

// Every saved setting in memory and its EEPROM address (the host, like the
// chip, keeps values least significant byte first, as the EEPROM does).
struct Saved {
    const char* name;
    const void* memory;
    unsigned bytes, address;
};
const Saved kSaved[] = {
    {"F1_taktfrequenz", &F1_taktfrequenz, 8, 16},
    {"F1_messzeit", &F1_messzeit, 4, 32},
    {"F1_timeout", &F1_timeout, 4, 36},
    {"F1_stellen", &F1_stellen, 4, 40},
    {"F1_faktor", &F1_faktor, 4, 44},
    {"F1_upm_divisor", &F1_upm_divisor, 4, 48},
    {"Fintern_offset", &Fintern_offset, 4, 80},
    {"Fextern_offset", &Fextern_offset, 4, 84},
    {"baudraten_index", &baudraten_index, 1, 128},
    {"lcd_kontrast", &lcd_kontrast, 1, 129},
    {"led_ein_zeit", &led_ein_zeit, 2, 130},
    {"lcd_breite", &lcd_breite, 1, 132},
    {"ser_ausgabe_kanal", &ser_ausgabe_kanal, 1, 134},
    {"F1_vorteiler_aktiv", &F1_vorteiler_aktiv, 1, 135},
    {"anzeige_funktion", &anzeige_funktion, 1, 137},
    {"anzeige_format", &anzeige_format, 1, 139},
    {"nur_MHz", &nur_MHz, 1, 141},
    {"F1_reg_modus", &F1_reg_modus, 1, 142},
    {"auto_vorteiler_umschaltung", &auto_vorteiler_umschaltung, 1, 143},
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class Store : public ::testing::TestWithParam<StoreCase> {};

TEST_P(Store, WritesExactlyTheseBytes) {
    const StoreCase& c = GetParam();
    if (c.preset) c.preset();
    Bench b;
    // Only the writes of this editor: those of the editors on the way (some
    // always store) are done when the path's last D has moved on.
    const double entered = b.taps(kMeasuring, c.path);
    double t = b.taps(entered, c.keys);
    if (c.long_d) {
        b.press(t, "D", 1.0);
        t += 1.2;
    }
    b.run(t + 0.2);
    const auto* eeprom = b.board.find_device<sim::Eeprom24c02>();
    ASSERT_NE(eeprom, nullptr);
    std::set<unsigned> touched;
    for (const auto& w : eeprom->transfers()) {
        if (!w.write || uitest::seconds(w.at) < entered) continue;
        for (std::size_t i = 0; i < w.bytes.size(); ++i) touched.insert((w.address + i) % 256);
    }
    std::set<unsigned> expected;
    for (const auto& [address, bytes] : c.written) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            expected.insert(static_cast<unsigned>(address + i));
            EXPECT_EQ(eeprom->byte(static_cast<unsigned>(address + i)), bytes[i]) << "address " << address + i;
        }
    }
    EXPECT_EQ(touched, expected);
    if (c.memory_as_stored) {
        for (const Saved& v : kSaved) {
            EXPECT_EQ(std::memcmp(v.memory, eeprom->contents().data() + v.address, v.bytes), 0) << v.name;
        }
    }
}

using W = std::map<unsigned, std::vector<uint8_t>>;

INSTANTIATE_TEST_SUITE_P(
    Numbers, Store,
    ::testing::Values(
        StoreCase{"gate_unchanged_D_writes_nothing", nullptr, f1_editor(0), "D", false, {}},
        StoreCase{"gate_changed_D_stores", nullptr, f1_editor(0), "AD", false, W{{32, {0xE9, 0x03, 0, 0}}}},
        StoreCase{"gate_changed_back_D_writes_nothing", nullptr, f1_editor(0), "ABD", false, {}},
        StoreCase{"gate_changed_C_writes_nothing", nullptr, f1_editor(0), "AC", false, {}},
        StoreCase{"gate_changed_X_stores", nullptr, f1_editor(0), "A", true, W{{32, {0xE9, 0x03, 0, 0}}}},
        StoreCase{"timeout_changed", nullptr, f1_editor(1), "AD", false, W{{36, {0xDD, 0x05, 0, 0}}}},
        StoreCase{"digits_changed", nullptr, f1_editor(2), "BD", false, W{{40, {11, 0, 0, 0}}}},
        StoreCase{"digits_to_automatic", [] { F1_stellen = 5; }, f1_editor(2), "BD", false, W{{40, {0, 0, 0, 0}}}},
        StoreCase{"factor_changed", [] { F1_vorteiler_aktiv = 1; }, f1_editor(5), "AD", false, W{{44, {2, 0, 0, 0}}}},
        StoreCase{"rpm_divisor_changed", nullptr, f1_editor(5), "AD", false, W{{48, {2, 0, 0, 0}}}},
        StoreCase{"led_time_changed", nullptr, general_editor(1), "AD", false, W{{130, {51, 0}}}},
        StoreCase{"led_time_unchanged", nullptr, general_editor(1), "D", false, {}},
        StoreCase{"contrast_changed", nullptr, general_editor(6), "AD", false, W{{129, {21}}}},
        StoreCase{"contrast_changed_C_writes_nothing", nullptr, general_editor(6), "AC", false, {}},
        StoreCase{"internal_trim_always_stored", nullptr, general_editor(3), "D", false, W{{80, {0, 0, 0, 0}}}},
        StoreCase{"internal_trim_minus_one", nullptr, general_editor(3), "BD", false,
                  W{{80, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        StoreCase{"internal_trim_C_writes_nothing", nullptr, general_editor(3), "BC", false, {}},
        StoreCase{"external_trim_always_stored", nullptr, general_editor(4), "D", false, W{{84, {0, 0, 0, 0}}}},
        StoreCase{"external_trim_X_stores", nullptr, general_editor(4), "A", true, W{{84, {1, 0, 0, 0}}}}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Choices, Store,
    ::testing::Values(
        StoreCase{"serial_output_always_stored", nullptr, general_editor(0), "D", false, W{{134, {1}}}},
        StoreCase{"serial_output_changed", nullptr, general_editor(0), "AD", false, W{{134, {2}}}},
        // Output 4 (accepted from the serial line) shows as none and is kept.
        StoreCase{"serial_output_4_kept", [] { ser_ausgabe_kanal = 4; }, general_editor(0), "D", false, W{{134, {4}}}},
        StoreCase{"serial_output_C_writes_nothing", nullptr, general_editor(0), "AC", false, {}},
        StoreCase{"display_format_always_stored", nullptr, general_editor(7), "D", false, W{{139, {0}}}},
        StoreCase{"display_format_X_stores", nullptr, general_editor(7), "AA", true, W{{139, {2}}}},
        StoreCase{"baud_rate_unchanged_writes_nothing", nullptr, general_editor(2), "D", false, {}},
        StoreCase{"baud_rate_changed", nullptr, general_editor(2), "BD", false, W{{128, {3}}}},
        StoreCase{"baud_rate_C_writes_nothing", nullptr, general_editor(2), "BC", false, {}},
        StoreCase{"width_changed", nullptr, general_editor(5), "AD", false, W{{132, {20}}}},
        StoreCase{"width_back_and_forth_writes_nothing", nullptr, general_editor(5), "ABD", false, {}},
        StoreCase{"width_C_writes_nothing", nullptr, general_editor(5), "AC", false, {}},
        StoreCase{"frequency_display_toggled_twice_writes_nothing", nullptr, general_editor(8), "AAD", false, {}},
        StoreCase{"frequency_display_changed", nullptr, general_editor(8), "AD", false, W{{141, {1}}}},
        StoreCase{"prescaler_changed", nullptr, f1_editor(4), "AD", false, W{{135, {1}}}},
        StoreCase{"prescaler_switching_changed", nullptr, f1_editor(3), "AD", false, W{{143, {0}}}},
        StoreCase{"regression_changed", nullptr, f1_editor(6), "AD", false, W{{142, {0}}}},
        // A stored 2 is taken as 1 and left in the EEPROM.
        StoreCase{"regression_stored_2_D_writes_nothing", [] { F1_reg_modus = 2; }, f1_editor(6), "D", false, {},
                  false},
        StoreCase{"regression_stored_2_C_writes_nothing", [] { F1_reg_modus = 2; }, f1_editor(6), "C", false, {},
                  false}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

}  // namespace
