// The serial command interpreter on the virtual board: bytes from the
// terminal, the reply lines, the settings and the EEPROM bytes afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "app/system_main.h"
#include "serial/uart_port.h"
#include "storage/param_store.h"
#include "measure/statistics.h"
#include "serial/serial_commands.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

constexpr double kSendAt = 2.2;  // the main loop serves the line from about 2.1 s on

struct Setting {
    const char* name;
    std::function<int64_t()> get;
    int64_t expected;
};
Setting messzeit(int64_t v) { return {"F1_messzeit", [] { return int64_t{F1_messzeit}; }, v}; }
Setting timeout(int64_t v) { return {"F1_timeout", [] { return int64_t{F1_timeout}; }, v}; }
Setting stellen(int64_t v) { return {"F1_stellen", [] { return int64_t{F1_stellen}; }, v}; }
Setting faktor(int64_t v) { return {"F1_faktor", [] { return int64_t{F1_faktor}; }, v}; }
Setting intern(int64_t v) { return {"Fintern_offset", [] { return int64_t{Fintern_offset}; }, v}; }
Setting extern_(int64_t v) { return {"Fextern_offset", [] { return int64_t{Fextern_offset}; }, v}; }
Setting offset(int64_t v) { return {"F1_offset", [] { return int64_t{F1_offset}; }, v}; }
Setting breite(int64_t v) { return {"lcd_breite", [] { return int64_t{lcd_breite}; }, v}; }
Setting reg_modus(int64_t v) { return {"F1_reg_modus", [] { return int64_t{F1_reg_modus}; }, v}; }
Setting umschaltung(int64_t v) { return {"auto_vorteiler_umschaltung", [] { return int64_t{auto_vorteiler_umschaltung}; }, v}; }
Setting kontrast(int64_t v) { return {"lcd_kontrast", [] { return int64_t{lcd_kontrast}; }, v}; }
Setting led(int64_t v) { return {"led_ein_zeit", [] { return int64_t{led_ein_zeit}; }, v}; }
Setting divisor(int64_t v) { return {"F1_upm_divisor", [] { return int64_t{F1_upm_divisor}; }, v}; }
Setting kanal(int64_t v) { return {"ser_ausgabe_kanal", [] { return int64_t{ser_ausgabe_kanal}; }, v}; }
Setting vorteiler(int64_t v) { return {"F1_vorteiler_aktiv", [] { return int64_t{F1_vorteiler_aktiv}; }, v}; }
Setting zahl_n(int n, int64_t v) {
    static const char* const names[] = {"", "zahl1", "zahl2", "zahl3"};
    return {names[n], [n] { return int64_t{n == 1 ? zahl1 : n == 2 ? zahl2 : zahl3}; }, v};
}
Setting format(int64_t v) { return {"anzeige_format", [] { return int64_t{anzeige_format}; }, v}; }

using Write = std::pair<unsigned, std::vector<uint8_t>>;  // address, bytes of one page write

struct CommandCase {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
    std::vector<Setting> settings;
    std::vector<Write> writes;
    std::map<unsigned, uint8_t> stored = {};  // the EEPROM before start-up, beside the defaults
    bool external_reference = false;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, RepliesSettingsAndEepromAfterTheInput) {
    const CommandCase& c = GetParam();
    sim::BoardOptions options;
    options.measurement.signal_hz = 0;  // no result lines between the replies
    options.measurement.external_reference = c.external_reference;
    if (c.stored.count(132) && c.stored.at(132) == 20) options.lcd_columns = 20;
    storagetest::Image image = storagetest::default_image();
    for (const auto& [address, value] : c.stored) image[address] = value;
    Bench b(storagetest::with_eeprom(image, options));
    b.run.at(kSendAt, "serial", c.input);  // no backslash in the inputs: the bytes as they are
    b.run.run(kSendAt + 0.25);

    EXPECT_EQ(b.lines_after(0.0), c.replies);
    EXPECT_EQ(b.terminal().unfinished_line(), "");
    for (const Setting& s : c.settings) {
        EXPECT_EQ(s.get(), s.expected) << s.name;
    }
    EXPECT_EQ(b.writes(), c.writes);
    // What the EEPROM holds afterwards: the defaults and what the command wrote.
    storagetest::Image expected = image;
    for (const auto& [address, bytes] : c.writes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) expected[address + i] = bytes[i];
    }
    EXPECT_EQ(b.memory(), expected);
}

// The limits run on the interpreter alone (chip, UART, EEPROM of the board,
// no measurement): the same table, a hundredth of the simulated time.
class CommandLimits : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLimits, RepliesSettingsAndEepromAfterTheInput) {
    const CommandCase& c = GetParam();
    storagetest::Image image = storagetest::default_image();
    for (const auto& [address, value] : c.stored) image[address] = value;
    sim::Board board(storagetest::with_eeprom(image));
    board.chip().make_current();
    board.chip().set_run_end(60 * sim::kPsPerS);
    reset_io();
    init_clock();
    init_uart1();
    lade_parametersatz();
    auto& eeprom = *board.find_device<sim::Eeprom24c02>();
    ASSERT_EQ(eeprom.write_cycles(), 0u) << "loaded, nothing written";

    auto& terminal = *board.find_device<sim::SerialTerminal>();
    terminal.send(c.input);
    const sim::Picos end = board.chip().now() + 50 * sim::kPsPerMs;  // the input, its replies and writes
    while (board.chip().now() < end) {
        board.chip().idle_for(10 * sim::kPsPerUs);
        handle_ser_input();
    }
    eeprom.finish_write_cycle();

    EXPECT_EQ(terminal.lines(), c.replies);
    for (const Setting& s : c.settings) {
        EXPECT_EQ(s.get(), s.expected) << s.name;
    }
    std::vector<Write> writes;
    storagetest::Image expected = image;
    for (const auto& t : eeprom.transfers()) {
        if (!t.write) continue;
        writes.push_back({t.address, t.bytes});
        for (std::size_t i = 0; i < t.bytes.size(); ++i) expected[t.address + i] = t.bytes[i];
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(eeprom.contents(), expected);
}

const char* const kVersion = "Zorv Varnik-TQ-40 V1.2 2023-1-08";
const std::vector<uint8_t> kLe(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CommandTable,
    ::testing::Values(
        CommandCase{"letter_without_prefix", "A", {}, {messzeit(1000)}, {}},
        CommandCase{"query", ".A", {"A1000"}, {}, {}},
        CommandCase{"query_lower_case", ".a", {"A1000"}, {}, {}},
        CommandCase{"upper_X_is_no_command", ".X.1X", {}, {umschaltung(1)}, {}},
        CommandCase{"lower_x_query", ".x", {"x1"}, {}, {}},
        CommandCase{"lower_x_sets", ".0x", {}, {umschaltung(0)}, {{143, {0}}}},
        CommandCase{"lower_x_refuses_2", ".2x", {}, {umschaltung(1)}, {}},
        CommandCase{"space_ends_the_command", ".2000 A", {}, {messzeit(1000)}, {}},
        CommandCase{"minus_alone_is_zero", ".-A", {}, {messzeit(0)}, {{32, kLe(0)}}},
        CommandCase{"plus_is_no_sign", ".+5A", {}, {messzeit(1000)}, {}},
        CommandCase{"offset_down", ".-25O", {}, {intern(-25), offset(-25), extern_(0)}, {}},
        CommandCase{"offset_zero", ".25O.0O", {}, {intern(0), offset(0)}, {}},
        CommandCase{"offset_minus_zero", ".25O.-O", {}, {intern(0), offset(0)}, {}},
        CommandCase{"offset_twice", ".25O.25O", {}, {intern(50), offset(50)}, {}},
        CommandCase{"offset_query", ".-7O.O", {"O-7"}, {}, {}},
        CommandCase{"offset_external", ".-25O", {}, {extern_(-25), offset(-25), intern(0)}, {}, {}, true},
        CommandCase{"digits_before_minus_dropped", ".12-5O", {}, {intern(-5)}, {}},
        CommandCase{"comma_starts_a_new_number", ".5,A", {}, {messzeit(0)}, {{32, kLe(0)}}},
        CommandCase{"comma_then_digits", ".5,7A", {}, {messzeit(7)}, {{32, kLe(7)}}},
        CommandCase{"comma_keeps_three_numbers", ".1,2,3,4,5A", {}, {messzeit(5), zahl_n(1, 4), zahl_n(2, 3), zahl_n(3, 2)},
                    {{32, kLe(5)}}},
        CommandCase{"prefix_clears_the_numbers", ".1,2,3A.", {}, {messzeit(3), zahl_n(1, 0), zahl_n(2, 0), zahl_n(3, 0)},
                    {{32, kLe(3)}}},
        CommandCase{"comma_clears_the_minus", ".-5,3O", {}, {intern(3)}, {}},
        CommandCase{"width_unchanged", ".20W", {}, {breite(20)}, {}, {{132, 20}}},
        CommandCase{"width_18_refused", ".18W", {}, {breite(16)}, {}},
        CommandCase{"width_20", ".20W.W", {"W20"}, {breite(20)}, {{132, {20}}}},
        CommandCase{"regression_unchanged", ".1Z", {}, {reg_modus(1)}, {}},
        CommandCase{"regression_off", ".0Z.Z", {"Z0"}, {reg_modus(0)}, {{142, {0}}}},
        CommandCase{"statistics_6_silent", ".6#", {}, {}, {}},
        CommandCase{"statistics_clear_silent", ".0#.1#", {"+0"}, {}, {}},
        CommandCase{"version", ".V", {kVersion}, {}, {}},
        CommandCase{"version_number_ignored", ".7V", {kVersion}, {}, {}},
        CommandCase{"line_test", ".*", {"*"}, {}, {}},
        CommandCase{"line_test_number_ignored", ".123*", {"*"}, {}, {}},
        CommandCase{"dc3_saves_both_offsets", ".25O\x1b\x13", {}, {intern(25)}, {{80, kLe(25)}, {84, kLe(0)}}},
        CommandCase{"dc3_without_prefix", ".25O\x13", {}, {intern(25)}, {}},
        CommandCase{"esc_prefix", "\x1b" "A", {"A1000"}, {}, {}},
        CommandCase{"prefix_rearms_and_clears", ".12.A", {"A1000"}, {}, {}},
        CommandCase{"cr_lf_after_a_command_dropped", ".A\r\n.C\r\n", {"A1000", "C1500"}, {}, {}},
        CommandCase{"every_query", ".C.E.G.I.K.L.O.P.R.W.Y.Z",
                    {"C1500", "E12", "G0", "I1", "K20", "L50", "O0", "P1", "R1", "W16", "Y0", "Z1"}, {}, {}}));

// The limits of every setting command: the last value accepted, the first refused.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CommandLimits,
    ::testing::Values(
        CommandCase{"gate_29999", ".29999A", {}, {messzeit(29999)}, {{32, kLe(29999)}}},
        CommandCase{"gate_30000_refused", ".30000A", {}, {messzeit(1000)}, {}},
        CommandCase{"gate_reads_negative_refused", ".4294967295A", {}, {messzeit(1000)}, {}},
        CommandCase{"gate_2147483648_refused", ".2147483648A", {}, {messzeit(1000)}, {}},
        CommandCase{"gate_wraps_modulo_2_32", ".4294967296A", {}, {messzeit(0)}, {{32, kLe(0)}}},
        // The digit count does not wrap: 256 digits are still a number, not a query.
        CommandCase{"three_hundred_digits", "." + std::string(299, '0') + "5A", {}, {messzeit(5)}, {{32, kLe(5)}}},
        CommandCase{"timeout_1599", ".1599C", {}, {timeout(1599)}, {{36, kLe(1599)}}},
        CommandCase{"timeout_1600_refused", ".1600C", {}, {timeout(1500)}, {}},
        CommandCase{"timeout_reads_negative_refused", ".4294967295C", {}, {timeout(1500)}, {}},
        CommandCase{"timeout_minus_alone", ".-C", {}, {timeout(0)}, {{36, kLe(0)}}},
        CommandCase{"digits_0", ".0E", {}, {stellen(0)}, {{40, kLe(0)}}},
        CommandCase{"digits_4_refused", ".4E", {}, {stellen(12)}, {}},
        CommandCase{"digits_5", ".5E", {}, {stellen(5)}, {{40, kLe(5)}}},
        CommandCase{"digits_15", ".15E", {}, {stellen(15)}, {{40, kLe(15)}}},
        CommandCase{"digits_16_refused", ".16E", {}, {stellen(12)}, {}},
        CommandCase{"prescaler_1", ".1G", {}, {vorteiler(1)}, {{135, {1}}}},
        CommandCase{"prescaler_2_refused", ".2G", {}, {vorteiler(0)}, {}},
        CommandCase{"factor_99998", ".99998I", {}, {faktor(99998)}, {{44, kLe(99998)}}},
        CommandCase{"factor_99999_refused", ".99999I", {}, {faktor(1)}, {}},
        CommandCase{"factor_reads_negative_refused", ".4294967295I", {}, {faktor(1)}, {}},
        CommandCase{"factor_0", ".0I", {}, {faktor(0)}, {{44, kLe(0)}}},
        CommandCase{"contrast_50", ".50K", {}, {kontrast(50)}, {{129, {50}}}},
        CommandCase{"contrast_51_refused", ".51K", {}, {kontrast(20)}, {}},
        CommandCase{"led_0_refused", ".0L", {}, {led(50)}, {}},
        CommandCase{"led_9999", ".9999L", {}, {led(9999)}, {{130, {0x0F, 0x27}}}},
        CommandCase{"led_10000_refused", ".10000L", {}, {led(50)}, {}},
        CommandCase{"divisor_0_refused", ".0P", {}, {divisor(1)}, {}},
        CommandCase{"divisor_99999", ".99999P", {}, {divisor(99999)}, {{48, kLe(99999)}}},
        CommandCase{"divisor_100000_refused", ".100000P", {}, {divisor(1)}, {}},
        CommandCase{"output_4", ".4R", {}, {kanal(4)}, {{134, {4}}}},
        CommandCase{"output_5_refused", ".5R", {}, {kanal(1)}, {}},
        CommandCase{"format_3", ".3Y", {}, {format(3)}, {{139, {3}}}},
        CommandCase{"format_4_refused", ".4Y", {}, {format(0)}, {}},
        CommandCase{"regression_2_refused", ".2Z", {}, {reg_modus(1)}, {}}));

}  // namespace
