// The main loop's reaction to each key code.
// Key D opens the menu, which waits for keys: tests/ui runs it on the board.
#include <gtest/gtest.h>

#include <string>

#include "core/parameter_set.h"
#include "core/system_main.h"
#include "measure/statistics_state.h"

namespace {

struct KeyCase {
    uint8_t funktion_vorher;
    char key;
    uint8_t funktion_nachher;
    uint8_t redraw;
    bool statistics_cleared;
};

class KeyAction : public ::testing::TestWithParam<KeyCase> {};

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
