// The builder's notes (docs/board.md) against the firmware: every row of the
// pin table gives the FUNCSEL, the direction and the pad value that the
// firmware has set up once it measures, and every pin the firmware has given
// a function is in the table; every case of the bring-up table shows the
// display lines and the serial line the notes quote for it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "board_support.h"
#include "measure/acquisition.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"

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

// --- The bring-up table ------------------------------------------------------

// A row of the table whose header starts "| Board as built | `counter-sim` |".
struct BringUpRow {
    std::string options;               // the counter-sim options, without the backticks
    std::vector<std::string> display;  // the two quoted lines, or empty for "nothing"
    std::string serial;                // the quoted last line, or empty for "none"
};

// The texts between double quotes, in order.
std::vector<std::string> quoted(const std::string& cell) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto b = cell.find('"', from);
        if (b == std::string::npos) break;
        const auto e = cell.find('"', b + 1);
        if (e == std::string::npos) break;
        out.push_back(cell.substr(b + 1, e - b - 1));
        from = e + 1;
    }
    return out;
}

std::string between_backticks(const std::string& cell) {
    const auto b = cell.find('`');
    const auto e = b == std::string::npos ? b : cell.find('`', b + 1);
    return e == std::string::npos ? std::string() : cell.substr(b + 1, e - b - 1);
}

std::vector<BringUpRow> bring_up_table() {
    std::ifstream in(BOARD_NOTES);
    std::vector<BringUpRow> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("| Board as built | `counter-sim` |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        const auto c = cells(line);
        if (c.size() < 4 || c[0].empty() || c[0][0] == '-') continue;
        BringUpRow r;
        r.options = between_backticks(c[1]);
        const auto lines = quoted(c[2]);
        if (lines.size() >= 2) r.display = {lines[0], lines[1]};
        const auto serial = quoted(c[3]);
        if (!serial.empty()) r.serial = serial[0];
        rows.push_back(r);
    }
    return rows;
}

// The counter-sim options the table uses, as board options; false for one
// this test does not know.
bool board_options(const std::string& text, sim::BoardOptions& o) {
    std::stringstream in(text);
    std::string opt;
    while (in >> opt) {
        if (opt == "--no-tdc") {
            o.measurement.tdc_fitted = false;
        } else if (opt == "--no-eeprom") {
            o.eeprom.fitted = false;
        } else if (opt == "--no-lcd") {
            o.lcd_fitted = false;
        } else if (opt == "--signal" && in >> opt) {
            o.measurement.signal_hz = std::strtod(opt.c_str(), nullptr);
        } else {
            return false;
        }
    }
    return true;
}

// The cases the table is to hold, one test process each (the firmware's
// state starts from power-up only once per process).
struct BringUpCase {
    const char* name;
    const char* options;
};
constexpr BringUpCase kBringUpCases[] = {
    {"Everything", "--signal 10e6"}, {"NoTdc", "--no-tdc"},       {"NoSignal", "--signal 0"},
    {"NoEeprom", "--no-eeprom"},     {"NoDisplay", "--no-lcd"},
};
void PrintTo(const BringUpCase& c, std::ostream* os) { *os << c.options; }

TEST(BoardNotes, BringUpTableHoldsTheCasesTheTestRuns) {
    const auto rows = bring_up_table();
    ASSERT_FALSE(rows.empty()) << "bring-up table not found in " << BOARD_NOTES;
    for (const BringUpRow& row : rows) {
        bool known = false;
        for (const BringUpCase& c : kBringUpCases) known = known || row.options == c.options;
        EXPECT_TRUE(known) << "a row with `" << row.options << "` that no case below runs";
    }
    for (const BringUpCase& c : kBringUpCases) {
        unsigned n = 0;
        for (const BringUpRow& row : rows) n += row.options == c.options ? 1u : 0u;
        EXPECT_EQ(n, 1u) << "`" << c.options << "`";
    }
}

class BringUpRowTest : public ::testing::TestWithParam<BringUpCase> {};

TEST_P(BringUpRowTest, ShowsWhatTheNotesQuote) {
    const BringUpCase& c = GetParam();
    BringUpRow row;
    bool found = false;
    for (const BringUpRow& r : bring_up_table()) {
        if (r.options == c.options) {
            row = r;
            found = true;
        }
    }
    ASSERT_TRUE(found) << "no row with `" << c.options << "` in " << BOARD_NOTES;
    sim::BoardOptions o;
    ASSERT_TRUE(board_options(row.options, o)) << row.options;

    BoardRun r(o);
    r.run(6.0);

    const sim::Hd44780* lcd = r.board.find_device<sim::Hd44780>();
    if (row.display.empty()) {
        EXPECT_EQ(lcd, nullptr) << "the row says nothing is displayed, but a display is fitted";
    } else {
        ASSERT_NE(lcd, nullptr);
        EXPECT_EQ(lcd->screen()[0], row.display[0]);
        EXPECT_EQ(lcd->screen()[1], row.display[1]);
    }
    const sim::SerialTerminal* serial = r.board.find_device<sim::SerialTerminal>();
    ASSERT_NE(serial, nullptr);
    if (row.serial.empty()) {
        EXPECT_TRUE(serial->lines().empty()) << serial->lines().front();
    } else {
        ASSERT_GE(serial->lines().size(), 3u) << "a line repeated every second";
        EXPECT_EQ(serial->lines().back(), row.serial);
    }
}

INSTANTIATE_TEST_SUITE_P(BoardNotes, BringUpRowTest, ::testing::ValuesIn(kBringUpCases),
                         [](const ::testing::TestParamInfo<BringUpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boardtest
