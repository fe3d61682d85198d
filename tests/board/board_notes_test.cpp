// The builder's notes (docs/board.md) against the firmware: every row of the
// pin table gives the FUNCSEL, the direction and the pad value that the
// firmware has set up once it measures, and every pin the firmware has given
// a function is in the table.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board_support.h"
#include "measure/acquisition.h"

namespace boardtest {
namespace {

struct Row {
    unsigned funcsel = 0;
    std::string direction;
    uint32_t pad = 0;
};

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) {
        const auto b = cell.find_first_not_of(' ');
        const auto e = cell.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    return out;
}

// The rows of the table whose header starts "| GPIO | Function | FUNCSEL".
std::map<unsigned, Row> pin_table() {
    std::ifstream in(BOARD_NOTES);
    std::map<unsigned, Row> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("| GPIO | Function | FUNCSEL | Direction | Pad |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        const auto c = cells(line);
        if (c.size() < 6 || c[0].empty() || c[0][0] == '-') continue;
        Row r;
        r.funcsel = static_cast<unsigned>(std::stoul(c[2]));
        r.direction = c[3];
        r.pad = static_cast<uint32_t>(std::stoul(c[4], nullptr, 16));
        rows[static_cast<unsigned>(std::stoul(c[0]))] = r;
    }
    return rows;
}

TEST(BoardNotes, PinTableMatchesWhatTheFirmwareSetsUp) {
    const auto table = pin_table();
    ASSERT_GE(table.size(), 20u) << "pin table not found in " << BOARD_NOTES;
    // Pins the measurement's own constants name must be in the table.
    for (unsigned g : {PIN_TDC_INT, PIN_LED, PIN_VORTEILER, PIN_STROBE, PIN_REG_AKTIV, PIN_EXT_REF, PIN_SIGNAL,
                       PIN_LED2}) {
        EXPECT_EQ(table.count(g), 1u) << "GPIO " << g;
    }
    BoardRun r;
    r.run(3.0);  // in the main loop, between display transfers
    const sim::Pins& pins = r.board.chip().pins();
    for (unsigned g = 0; g < sim::Pins::kCount; ++g) {
        const unsigned funcsel = pins.ctrl(g) & hw::io_bank0::CTRL_FUNCSEL_MASK;
        const auto it = table.find(g);
        if (it == table.end()) {
            EXPECT_EQ(funcsel, hw::io_bank0::FUNC_NULL) << "GPIO " << g << " has a function but no row";
            EXPECT_EQ(pins.pad(g), hw::pads_bank0::RESET_VALUE) << "GPIO " << g << " has a pad set but no row";
            continue;
        }
        const Row& row = it->second;
        EXPECT_EQ(funcsel, row.funcsel) << "GPIO " << g;
        EXPECT_EQ(pins.pad(g), row.pad) << "GPIO " << g;
        EXPECT_TRUE(row.direction == "in" || row.direction == "out") << "GPIO " << g << ": " << row.direction;
        if (funcsel == hw::io_bank0::FUNC_SIO || funcsel == hw::io_bank0::FUNC_NULL) {
            EXPECT_EQ(pins.chip_drives(g), row.direction == "out") << "GPIO " << g;
        }
    }
}

}  // namespace
}  // namespace boardtest
