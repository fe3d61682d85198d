// The parameter set over a power cycle, on the virtual board with a scripted
// EEPROM on the lines: the first initialisation, the start-up recall, and
// stored values that no editor or command can set.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "sim/devices/hd44780.h"
#include "sim/rp2040/uart.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"
#include "tests/board/board_support.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

TEST(FirstStartUp, AFreshEepromReceivesTheDefaultsAndTheMarkerLast) {
    Bench b;
    b.run.run(2.6);
    const storagetest::Image expected = storagetest::default_image();
    for (unsigned a = 0; a < 256; ++a) {
        EXPECT_EQ(b.memory()[a], expected[a]) << "address " << a;
    }
    const auto writes = b.writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().first, 15u) << "the marker is the last write";
    EXPECT_EQ(writes.back().second, std::vector<uint8_t>{0xAA});
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 15; }), 1);
}

// What a first initialisation cut short after any write but the marker's
// leaves: no marker, some settings. The next start-up initialises again.
TEST(FirstStartUp, NoMarkerButSettingsWrittenInitialisesAgain) {
    storagetest::Image image = storagetest::default_image();
    image[15] = 0xFF;
    storagetest::put_le(image, 32, 2000, 4);  // written before the cut: overwritten
    Bench b(storagetest::with_eeprom(image));
    b.run.run(2.6);
    EXPECT_EQ(b.memory(), storagetest::default_image());
    EXPECT_EQ(F1_messzeit, 1000u);
}

TEST(Recall, AStoredSetIsLoadedAndNothingIsWritten) {
    sim::BoardOptions options;
    options.lcd_columns = 20;
    storagetest::Image image = storagetest::default_image();
    storagetest::put_le(image, 32, 2000, 4);
    storagetest::put_le(image, 128, 2, 1);
    storagetest::put_le(image, 132, 20, 1);
    storagetest::put_le(image, 80, static_cast<uint32_t>(-1234), 4);
    storagetest::put_le(image, 130, 300, 2);
    storagetest::put_le(image, 137, 1, 1);
    Bench b(storagetest::with_eeprom(image, options));
    b.run.run(8.6);
    EXPECT_TRUE(b.writes().empty());
    EXPECT_EQ(F1_messzeit, 2000u);
    EXPECT_EQ(Fintern_offset, -1234);
    EXPECT_EQ(led_ein_zeit, 300);
    EXPECT_EQ(lcd_breite, 20);
    EXPECT_EQ(anzeige_funktion, 1);
    EXPECT_NEAR(b.run.board.chip().uart().baud(), 38400.0, 40.0);
    const auto shown = b.run.shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NEAR(shown[1].at - shown[0].at, 2.0, 0.05) << "2 s gates";
    EXPECT_EQ(b.lcd(0).size(), 20u);
}

// A stored value out of range: the setting in memory after start-up, and the
// EEPROM left as it was.
struct StoredCase {
    const char* name;
    unsigned address;
    uint64_t value;
    unsigned bytes;
    std::function<uint64_t()> setting;
    uint64_t expected;
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredOutOfRange : public ::testing::TestWithParam<StoredCase> {};

// The start-up recall alone, on the chip with the board's EEPROM.
TEST_P(StoredOutOfRange, TheDefaultIsUsedAndTheEepromKeepsTheByte) {
    const StoredCase& c = GetParam();
    storagetest::Image image = storagetest::default_image();
    storagetest::put_le(image, c.address, c.value, c.bytes);
    sim::Board board(storagetest::with_eeprom(image));
    board.chip().make_current();
    board.chip().set_run_end(60 * sim::kPsPerS);
    reset_io();
    init_clock();
    lade_parametersatz();
    EXPECT_EQ(c.setting(), c.expected);
    const auto& eeprom = *board.find_device<sim::Eeprom24c02>();
    EXPECT_EQ(eeprom.write_cycles(), 0u);
    EXPECT_EQ(eeprom.contents(), image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredOutOfRange,
    ::testing::Values(
        StoredCase{"gate_above_30s", 32, 4294967295u, 4, [] { return uint64_t{F1_messzeit}; }, 1000},
        StoredCase{"gate_30001", 32, 30001, 4, [] { return uint64_t{F1_messzeit}; }, 1000},
        StoredCase{"gate_30000_kept", 32, 30000, 4, [] { return uint64_t{F1_messzeit}; }, 30000},
        StoredCase{"gate_0_kept", 32, 0, 4, [] { return uint64_t{F1_messzeit}; }, 0},
        StoredCase{"timeout_above_30s", 36, 100000, 4, [] { return uint64_t{F1_timeout}; }, 1500},
        StoredCase{"digits_16", 40, 16, 4, [] { return static_cast<uint64_t>(F1_stellen); }, 12},
        StoredCase{"digits_3", 40, 3, 4, [] { return static_cast<uint64_t>(F1_stellen); }, 12},
        StoredCase{"digits_low_byte_0_high_set", 40, 0x100, 4, [] { return static_cast<uint64_t>(F1_stellen); }, 12},
        StoredCase{"digits_0_automatic_kept", 40, 0, 4, [] { return static_cast<uint64_t>(F1_stellen); }, 0},
        StoredCase{"factor_100000", 44, 100000, 4, [] { return uint64_t{F1_faktor}; }, 1},
        StoredCase{"divisor_0", 48, 0, 4, [] { return uint64_t{F1_upm_divisor}; }, 1},
        StoredCase{"divisor_100000", 48, 100000, 4, [] { return uint64_t{F1_upm_divisor}; }, 1},
        StoredCase{"baud_index_7", 128, 7, 1, [] { return uint64_t{baudraten_index}; }, 4},
        StoredCase{"contrast_51", 129, 51, 1, [] { return uint64_t{lcd_kontrast}; }, 20},
        StoredCase{"led_0", 130, 0, 2, [] { return uint64_t{led_ein_zeit}; }, 50},
        StoredCase{"led_10001", 130, 10001, 2, [] { return uint64_t{led_ein_zeit}; }, 50},
        StoredCase{"width_18", 132, 18, 1, [] { return uint64_t{lcd_breite}; }, 16},
        StoredCase{"width_255", 132, 255, 1, [] { return uint64_t{lcd_breite}; }, 16},
        StoredCase{"serial_output_5", 134, 5, 1, [] { return uint64_t{ser_ausgabe_kanal}; }, 1},
        StoredCase{"serial_output_4_kept", 134, 4, 1, [] { return uint64_t{ser_ausgabe_kanal}; }, 4},
        StoredCase{"prescaler_2", 135, 2, 1, [] { return uint64_t{F1_vorteiler_aktiv}; }, 0},
        StoredCase{"display_function_7", 137, 7, 1, [] { return uint64_t{anzeige_funktion}; }, 0},
        StoredCase{"format_4", 139, 4, 1, [] { return uint64_t{anzeige_format}; }, 0},
        StoredCase{"mhz_only_2", 141, 2, 1, [] { return uint64_t{nur_MHz}; }, 0},
        StoredCase{"regression_2", 142, 2, 1, [] { return uint64_t{F1_reg_modus}; }, 1},
        StoredCase{"prescaler_switching_255", 143, 255, 1, [] { return uint64_t{auto_vorteiler_umschaltung}; }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Every setting damaged at once (an erased EEPROM with a marker): the
// instrument starts, measures and shows 16-column lines.
TEST(StoredOutOfRangeAtOnce, TheInstrumentStartsAndMeasuresWithTheDefaults) {
    storagetest::Image image = sim::EepromOptions::erased();
    image[15] = 0xAA;
    Bench b(storagetest::with_eeprom(image));
    b.run.run(6.0);
    EXPECT_EQ(F1_messzeit, 1000u);
    EXPECT_EQ(lcd_breite, 16);
    EXPECT_EQ(baudraten_index, 4);
    EXPECT_NEAR(b.run.board.chip().uart().baud(), 115200.0, 200.0);
    EXPECT_GE(b.run.shown().size(), 2u);
    EXPECT_EQ(b.lcd(0).size(), 16u);
    ASSERT_EQ(b.lcd(0).rfind("F ", 0), 0u) << b.lcd(0);
    EXPECT_NEAR(std::stod(b.lcd(0).substr(2)), 10.0, 1e-6) << b.lcd(0) << " (MHz)";
    // The offsets read as -1 (0xFFFFFFFF), which no check limits: 1e-12 of the result.
    EXPECT_EQ(Fintern_offset, -1);
    EXPECT_TRUE(b.writes().empty());
}

TEST(NoEeprom, StartUpWithTheDefaultsAndTheMeasurementAsUsual) {
    sim::BoardOptions options;
    options.eeprom.fitted = false;
    Bench b(options);
    b.run.run(5.0);
    EXPECT_EQ(F1_messzeit, 1000u);
    EXPECT_EQ(lcd_breite, 16);
    EXPECT_GE(b.run.shown().size(), 2u);
    ASSERT_EQ(b.lcd(0).rfind("F ", 0), 0u) << b.lcd(0);
}

}  // namespace
