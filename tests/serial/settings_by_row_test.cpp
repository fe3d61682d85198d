// Setting a setting by its row, as another command layer on the serial line
// does: the serial range of the row, the save, the effect, the mark for an
// open editor, and accepted or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/settings_table.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "storage/param_store.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using Write = std::pair<unsigned, std::vector<uint8_t>>;

struct RowCase {
    const char* name;
    uint16_t address;   // of the row
    uint32_t n;
    uint8_t accepted;
    int64_t value;      // of the setting afterwards
    std::vector<Write> writes;
    uint8_t stored_width = 16;  // lcd_breite in the EEPROM before start-up
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class SettingByRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(SettingByRow, RangeSaveAndMarkOfTheRow) {
    const RowCase& c = GetParam();
    storagetest::Image image = storagetest::default_image();
    image[EE_LCD_BREITE_ADR] = c.stored_width;
    sim::Board board(storagetest::with_eeprom(image));
    board.chip().make_current();
    board.chip().set_run_end(60 * sim::kPsPerS);
    reset_io();
    init_clock();
    init_uart1();
    lade_parametersatz();
    auto& eeprom = *board.find_device<sim::Eeprom24c02>();
    ASSERT_EQ(eeprom.write_cycles(), 0u) << "loaded, nothing written";

    const Einstellung& e = einstellung_bei(c.address);
    EXPECT_EQ(setze_einstellung(e, c.n), c.accepted);
    eeprom.finish_write_cycle();

    EXPECT_EQ(lies_einstellung(e), c.value) << e.name;
    std::vector<Write> writes;
    for (const auto& t : eeprom.transfers()) {
        if (t.write) writes.push_back({t.address, t.bytes});
    }
    EXPECT_EQ(writes, c.writes);
    // An editor open on the setting takes over exactly what was written.
    EXPECT_EQ(ser_gesetzt_abholen(c.address), c.writes.empty() ? 0 : 1);
}

std::vector<uint8_t> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingByRow,
    ::testing::Values(
        RowCase{"gate_29999", EE_F1_MESSZEIT_ADR, 29999, 1, 29999, {{32, le32(29999)}}},
        RowCase{"gate_30000_refused", EE_F1_MESSZEIT_ADR, 30000, 0, 1000, {}},
        RowCase{"gate_reads_negative_refused", EE_F1_MESSZEIT_ADR, 4294967295u, 0, 1000, {}},
        RowCase{"digits_0", EE_F1_STELLEN_ADR, 0, 1, 0, {{40, le32(0)}}},
        RowCase{"digits_4_refused", EE_F1_STELLEN_ADR, 4, 0, 12, {}},
        RowCase{"led_0_refused", EE_LED_EIN_ZEIT_ADR, 0, 0, 50, {}},
        RowCase{"led_9999", EE_LED_EIN_ZEIT_ADR, 9999, 1, 9999, {{130, {0x0F, 0x27}}}},
        RowCase{"contrast_50", EE_LCD_KONTRAST_ADR, 50, 1, 50, {{129, {50}}}},
        RowCase{"output_4", EE_SER_AUSGABE_KANAL_ADR, 4, 1, 4, {{134, {4}}}},
        RowCase{"width_20", EE_LCD_BREITE_ADR, 20, 1, 20, {{132, {20}}}},
        RowCase{"width_18_refused", EE_LCD_BREITE_ADR, 18, 0, 16, {}},
        RowCase{"width_already_20_accepted_unsaved", EE_LCD_BREITE_ADR, 20, 1, 20, {}, 20},
        RowCase{"regression_already_1_accepted_unsaved", EE_F1_REG_MODUS_ADR, 1, 1, 1, {}},
        RowCase{"regression_0", EE_F1_REG_MODUS_ADR, 0, 1, 0, {{142, {0}}}},
        RowCase{"prescaler_switch_0", EE_AUTO_VORTEILER_UMSCHALTUNG_ADR, 0, 1, 0, {{143, {0}}}},
        // Rows without a serial letter take nothing this way.
        RowCase{"baud_rate_refused", EE_BAUDRATEN_INDEX_ADR, 3, 0, 4, {}},
        RowCase{"frequency_display_refused", EE_NUR_MHZ_ADR, 1, 0, 0, {}},
        RowCase{"trim_offset_refused", EE_FINTERN_OFFSET_ADR, 25, 0, 0, {}}));

// A new width is laid out at once, as by its dot command: the result lines
// take the width the setting holds.
TEST(SettingByRowEffect, WidthIsLaidOutAndTheDisplayRedrawn) {
    storagetest::Image image = storagetest::default_image();
    sim::Board board(storagetest::with_eeprom(image));
    board.chip().make_current();
    board.chip().set_run_end(60 * sim::kPsPerS);
    reset_io();
    init_clock();
    init_uart1();
    lade_parametersatz();
    update_LCD = 0;
    ASSERT_EQ(setze_einstellung(einstellung_bei(EE_LCD_BREITE_ADR), 20), 1);
    EXPECT_EQ(lcd_breite, 20);
    EXPECT_EQ(update_LCD, 1);
}

}  // namespace
