// A setting stored with the editor is in force after a power cycle: two runs
// of counter-sim on one EEPROM file, as an operator at the bench would see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "counter_sim_run.h"

namespace {

std::vector<double> serial_times(const std::string& out) {
    std::vector<double> t;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("T=", 0) == 0 && line.find(" SERIAL ") != std::string::npos) t.push_back(std::stod(line.substr(2)));
    }
    return t;
}

// A counter-sim EEPROM file, created erased by the first run, removed at the end.
class EepromFile {
public:
    EepromFile() {
        char path[] = "/tmp/ui_power_cycle_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        path_ = path;
        std::remove(path_.c_str());
    }
    ~EepromFile() { std::remove(path_.c_str()); }
    std::string arg() const { return "--eeprom " + path_; }

private:
    std::string path_;
};

TEST(PowerCycle, GateTimeStoredWithTheEditorIsTheGateAfterTheNextStart) {
    const EepromFile file;
    const std::string eeprom = file.arg();

    // Menu, input group, gate time: two steps up, D stores.
    const auto first = run_counter_sim(eeprom + " --seconds 4.5 --at 2.5:key:D --at 2.8:key:D --at 3.1:key:A"
                                                " --at 3.4:key:A --at 3.7:key:D");
    ASSERT_EQ(first.status, 0) << first.out;

    const auto second = run_counter_sim(eeprom + " --seconds 7 --trace lcd --at 6.2:key:D --at 6.5:key:D");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("LCD |  F1 Messzeit   |     1002       |"), std::string::npos) << second.out;
    const auto t = serial_times(second.out);
    ASSERT_GE(t.size(), 4u) << second.out;
    EXPECT_NEAR((t.back() - t[1]) / static_cast<double>(t.size() - 2), 1.002, 0.0005) << second.out;
}

// --- The setting in memory and in the EEPROM ------------------------------------

// Every saved setting: its name in counter-sim's --state, EEPROM address and bytes.
struct Saved {
    const char* name;
    unsigned address, bytes;
};
constexpr Saved kSaved[] = {
    {"F1_taktfrequenz", 16, 8},  {"F1_messzeit", 32, 4},        {"F1_timeout", 36, 4},
    {"F1_stellen", 40, 4},       {"F1_faktor", 44, 4},          {"F1_upm_divisor", 48, 4},
    {"Fintern_offset", 80, 4},   {"Fextern_offset", 84, 4},     {"baudraten_index", 128, 1},
    {"lcd_kontrast", 129, 1},    {"led_ein_zeit", 130, 2},      {"lcd_breite", 132, 1},
    {"ser_ausgabe_kanal", 134, 1}, {"F1_vorteiler_aktiv", 135, 1}, {"anzeige_funktion", 137, 1},
    {"anzeige_format", 139, 1},  {"nur_MHz", 141, 1},           {"F1_reg_modus", 142, 1},
    {"auto_vorteiler_umschaltung", 143, 1},
};

struct State {
    std::map<std::string, std::string> values;  // name=value lines
    std::array<uint8_t, 256> eeprom{};
    bool eeprom_seen = false;
};

State parse_state(const std::string& out) {
    State s;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("EEPROM ", 0) == 0) {
            std::istringstream l(line.substr(7));
            unsigned address = 0;
            l >> address;
            for (unsigned i = 0; i < 16 && address + i < 256; ++i) {
                unsigned b = 0;
                l >> std::hex >> b;
                s.eeprom[address + i] = static_cast<uint8_t>(b);
            }
            s.eeprom_seen = true;
        } else if (const auto eq = line.find('='); eq != std::string::npos && line.find(' ') == std::string::npos) {
            s.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return s;
}

// The setting's value in its stored form: little-endian, two's complement;
// the double as its eight bytes.
std::vector<uint8_t> as_stored(const Saved& v, const std::string& text) {
    uint64_t raw = 0;
    if (v.bytes == 8) {
        const double d = std::strtod(text.c_str(), nullptr);
        std::memcpy(&raw, &d, sizeof raw);
    } else {
        raw = static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
    }
    std::vector<uint8_t> b(v.bytes);
    for (unsigned i = 0; i < v.bytes; ++i) b[i] = static_cast<uint8_t>(raw >> (8 * i));
    return b;
}

// Each saved setting whose value in memory differs from its EEPROM bytes.
std::vector<std::string> memory_unlike_eeprom(const State& s) {
    std::vector<std::string> differ;
    for (const Saved& v : kSaved) {
        const auto it = s.values.find(v.name);
        if (it == s.values.end()) {
            differ.push_back(std::string(v.name) + " missing");
            continue;
        }
        const std::vector<uint8_t> want = as_stored(v, it->second);
        if (!std::equal(want.begin(), want.end(), s.eeprom.begin() + v.address)) {
            differ.push_back(std::string(v.name) + "=" + it->second);
        }
    }
    return differ;
}

// An editor is open and edited once, the serial line sets its setting (and
// saves it at once), the operator presses one more key in the editor and
// leaves it with C, D or a long D.
struct SerialWhileEditingCase {
    const char* name;
    std::string board;   // counter-sim options of the board
    std::string before;  // sent over the serial line before the menu opens
    std::string path;    // taps from the measurement display into the editor
    std::string edit;    // taps in the editor before the command
    std::string serial;  // the command (C escapes)
    std::string after;   // taps in the editor after it
    const char* setting;
    long after_cancel;   // the setting after C: the value set over the serial line
    long after_store;    // after D or a long D: that value with the later taps
};

void PrintTo(const SerialWhileEditingCase& c, std::ostream* os) { *os << c.name; }

enum class Leave { C, D, long_D };

const char* leave_name(Leave l) { return l == Leave::C ? "C" : l == Leave::D ? "D" : "long_D"; }
void PrintTo(Leave l, std::ostream* os) { *os << leave_name(l); }

class SerialWhileEditing : public ::testing::TestWithParam<std::tuple<SerialWhileEditingCase, Leave>> {};

TEST_P(SerialWhileEditing, MemoryEqualsTheEepromAndTheNextStartShowsTheSame) {
    const auto& [c, leave] = GetParam();
    const EepromFile file;
    std::ostringstream args;
    args << file.arg() << " --state " << c.board;
    if (!c.before.empty()) args << " --at '2.3:serial:" << c.before << "'";
    double t = 2.5;
    auto tap = [&](char k) {
        args << " --at " << t << ":key:" << k;
        t += 0.3;
    };
    for (char k : c.path + c.edit) tap(k);
    args << " --at '" << t << ":serial:" << c.serial << "'";
    t += 0.3;
    for (char k : c.after) tap(k);
    if (leave == Leave::long_D) {
        args << " --at " << t << ":key:D:1.0";
        t += 1.3;
    } else {
        tap(leave == Leave::C ? 'C' : 'D');
    }
    args << " --seconds " << t + 0.5;

    const auto first = run_counter_sim(args.str());
    ASSERT_EQ(first.status, 0) << args.str() << "\n" << first.out;
    const State s1 = parse_state(first.out);
    ASSERT_TRUE(s1.eeprom_seen) << first.out;
    EXPECT_EQ(memory_unlike_eeprom(s1), std::vector<std::string>{}) << args.str();
    EXPECT_EQ(s1.values.at(c.setting), std::to_string(leave == Leave::C ? c.after_cancel : c.after_store));

    const auto second = run_counter_sim(file.arg() + " --state --seconds 2.6 " + c.board);
    ASSERT_EQ(second.status, 0) << second.out;
    const State s2 = parse_state(second.out);
    for (const Saved& v : kSaved) {
        EXPECT_EQ(s2.values.count(v.name) ? s2.values.at(v.name) : "missing", s1.values.at(v.name)) << v.name;
    }
}

const std::string kDc3 = "\\x13";

INSTANTIATE_TEST_SUITE_P(
    EveryEditor, SerialWhileEditing,
    ::testing::Combine(
        ::testing::Values(
            SerialWhileEditingCase{"gate_time", "", "", "DD", "A", ".2000A", "A", "F1_messzeit", 2000, 2001},
            // Another setting's command leaves the editor's value alone.
            SerialWhileEditingCase{"gate_time_other_command", "", "", "DD", "A", ".30K", "A", "F1_messzeit", 1000,
                                   1002},
            SerialWhileEditingCase{"timeout", "", "", "DDD", "A", ".1200C", "A", "F1_timeout", 1200, 1201},
            SerialWhileEditingCase{"digits", "", "", "DDDD", "A", ".8E", "A", "F1_stellen", 8, 9},
            SerialWhileEditingCase{"prescaler_switching", "", "", "DDDDD", "A", ".0x", "A",
                                   "auto_vorteiler_umschaltung", 0, 1},
            SerialWhileEditingCase{"prescaler", "", "", "DDDDDD", "A", ".1G", "A", "F1_vorteiler_aktiv", 1, 0},
            SerialWhileEditingCase{"factor", "", ".1G", "DDDDDDD", "A", ".500I", "A", "F1_faktor", 500, 501},
            // With the prescaler off the factor is skipped.
            SerialWhileEditingCase{"rpm_divisor", "", "", "DDDDDDD", "A", ".60P", "A", "F1_upm_divisor", 60, 61},
            SerialWhileEditingCase{"regression", "", "", "DDDDDDDD", "A", ".0Z", "A", "F1_reg_modus", 0, 1},
            SerialWhileEditingCase{"serial_output", "", "", "DAD", "A", ".3R", "B", "ser_ausgabe_kanal", 3, 2},
            SerialWhileEditingCase{"led_time", "", "", "DADD", "A", ".200L", "A", "led_ein_zeit", 200, 201},
            // No command sets the rate: another setting's command changes nothing here.
            SerialWhileEditingCase{"baud_rate_other_command", "", "", "DADDD", "B", ".30K", "B", "baudraten_index",
                                   4, 2},
            // O changes the offset in use, DC3 saves it.
            SerialWhileEditingCase{"internal_trim", "", "", "DADDDD", "A", ".25O." + kDc3, "A", "Fintern_offset",
                                   26, 27},
            // DC3 alone saves the offset as it is being edited.
            SerialWhileEditingCase{"external_trim_saved_by_dc3", "", "", "DADDDDD", "A", "." + kDc3, "A",
                                   "Fextern_offset", 1, 2},
            SerialWhileEditingCase{"external_trim_with_the_external_reference", "--ext-ref", "", "DADDDDD", "A",
                                   ".-7O." + kDc3, "A", "Fextern_offset", -6, -5},
            SerialWhileEditingCase{"width", "", "", "DADDDDDD", "A", ".16W", "A", "lcd_breite", 16, 20},
            SerialWhileEditingCase{"contrast", "", "", "DADDDDDDD", "A", ".40K", "A", "lcd_kontrast", 40, 41},
            SerialWhileEditingCase{"display_format", "", "", "DADDDDDDDD", "A", ".3Y", "B", "anzeige_format", 3, 2},
            // No command sets it either.
            SerialWhileEditingCase{"frequency_display_other_command", "", "", "DADDDDDDDDD", "A", ".2Y", "",
                                   "nur_MHz", 0, 1}),
        ::testing::Values(Leave::C, Leave::D, Leave::long_D)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_then_" + leave_name(std::get<1>(info.param));
    });

}  // namespace
