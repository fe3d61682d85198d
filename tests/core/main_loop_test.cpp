// The main loop's reaction to each key code.
// Key D opens the menu, which waits for keys: tests/ui runs it on the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "measure/statistics_state.h"
#include "sim/board/board.h"
#include "sim/devices/eeprom_24c02.h"

namespace {

struct KeyCase {
    uint8_t funktion_vorher;
    char key;
    uint8_t funktion_nachher;
    uint8_t redraw;
    bool statistics_cleared;
};

// A changed display function is saved at once: the chip and its EEPROM are there.
class KeyAction : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override {
        board.chip().make_current();
        board.chip().set_run_end(60 * sim::kPsPerS);
        reset_io();
        init_clock();
    }
    sim::Board board;
};

TEST_P(KeyAction, ChangesDisplayFunctionRedrawAndStatisticsAsTheTableSays) {
    const KeyCase c = GetParam();
    anzeige_funktion = c.funktion_vorher;
    update_LCD = 0;
    stat_n = 7;
    ausgabe_sperre = 0;
    bearbeite_taste(static_cast<uint8_t>(c.key));
    EXPECT_EQ(anzeige_funktion, c.funktion_nachher);
    EXPECT_EQ(update_LCD, c.redraw);
    EXPECT_EQ(stat_n, c.statistics_cleared ? 0 : 7);
    EXPECT_EQ(ausgabe_sperre, 0);
    const auto* eeprom = board.find_device<sim::Eeprom24c02>();
    ASSERT_NE(eeprom, nullptr);
    if (c.funktion_nachher != c.funktion_vorher) {
        ASSERT_EQ(eeprom->transfers().size(), 1u);
        EXPECT_EQ(eeprom->transfers()[0].address, 137);
        EXPECT_EQ(eeprom->transfers()[0].bytes, std::vector<uint8_t>{c.funktion_nachher});
    } else {
        EXPECT_TRUE(eeprom->transfers().empty()) << "no change, no write";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyAction,
    ::testing::Values(KeyCase{0, 'A', 1, 1, false}, KeyCase{3, 'A', 4, 1, false},
                      KeyCase{5, 'A', 6, 1, false}, KeyCase{6, 'A', 6, 0, false},  // A stops at 6
                      KeyCase{1, 'B', 0, 1, false}, KeyCase{0, 'B', 0, 0, false},  // B stops at 0
                      KeyCase{3, 'C', 3, 0, false}, KeyCase{4, 'C', 4, 1, true},
                      KeyCase{5, 'C', 5, 1, true},
                      KeyCase{2, 'a', 2, 0, false}, KeyCase{2, 'X', 2, 0, false},
                      KeyCase{2, 0, 2, 0, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        const char key = info.param.key;
        const std::string name = key == 0 ? std::string("none") : std::string(1, key) + (key >= 'a' ? "_repeat" : "");
        return "function" + std::to_string(info.param.funktion_vorher) + "_key_" + name;
    });

}  // namespace
