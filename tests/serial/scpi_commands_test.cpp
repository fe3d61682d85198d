// SCPI lines through the serial input of the virtual chip (UART, EEPROM,
// display; no measurement): the bytes sent back, the error queue, the
// settings and the EEPROM writes afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "app/system_main.h"
#include "display/char_display.h"
#include "serial/scpi_commands.h"
#include "serial/scpi_parser.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "storage/param_store.h"
#include "tests/storage/eeprom_bench.h"

namespace {

struct Setting {
    const char* name;
    std::function<int64_t()> get;
    int64_t expected;
};
Setting messzeit(int64_t v) { return {"F1_messzeit", [] { return int64_t{F1_messzeit}; }, v}; }
Setting timeout(int64_t v) { return {"F1_timeout", [] { return int64_t{F1_timeout}; }, v}; }
Setting stellen(int64_t v) { return {"F1_stellen", [] { return int64_t{F1_stellen}; }, v}; }
Setting vorteiler(int64_t v) { return {"F1_vorteiler_aktiv", [] { return int64_t{F1_vorteiler_aktiv}; }, v}; }
Setting faktor(int64_t v) { return {"F1_faktor", [] { return int64_t{F1_faktor}; }, v}; }
Setting kontrast(int64_t v) { return {"lcd_kontrast", [] { return int64_t{lcd_kontrast}; }, v}; }
Setting breite(int64_t v) { return {"lcd_breite", [] { return int64_t{lcd_breite}; }, v}; }
Setting kanal(int64_t v) { return {"ser_ausgabe_kanal", [] { return int64_t{ser_ausgabe_kanal}; }, v}; }
Setting reg_modus(int64_t v) { return {"F1_reg_modus", [] { return int64_t{F1_reg_modus}; }, v}; }
Setting intern(int64_t v) { return {"Fintern_offset", [] { return int64_t{Fintern_offset}; }, v}; }
Setting led(int64_t v) { return {"led_ein_zeit", [] { return int64_t{led_ein_zeit}; }, v}; }
Setting fern(int64_t v) { return {"scpi_fernbedienung", [] { return int64_t{scpi_fernbedienung}; }, v}; }

using Write = std::pair<unsigned, std::vector<uint8_t>>;

struct LineCase {
    const char* name;
    std::string input;
    std::string sent;          // every byte sent back
    std::vector<int> errors;   // the queue afterwards, oldest first
    std::vector<Setting> settings = {};
    std::vector<Write> writes = {};
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The interpreters as the key reader drives them: one byte, then a completed line.
struct Interpreter {
    explicit Interpreter(const storagetest::Image& image = storagetest::default_image())
        : board(storagetest::with_eeprom(image)) {
        board.chip().make_current();
        board.chip().set_run_end(60 * sim::kPsPerS);
        reset_io();
        init_clock();
        lcd_init();
        init_uart1();
        lade_parametersatz();
        eeprom().finish_write_cycle();
    }
    sim::Eeprom24c02& eeprom() { return *board.find_device<sim::Eeprom24c02>(); }
    sim::SerialTerminal& terminal() { return *board.find_device<sim::SerialTerminal>(); }
    void send(const std::string& bytes) {
        terminal().send(bytes);
        // 87 us a byte at 115200 baud, and time for the replies and saves.
        const sim::Picos end = board.chip().now() + static_cast<sim::Picos>(bytes.size()) * 100 * sim::kPsPerUs +
                               40 * sim::kPsPerMs;
        while (board.chip().now() < end) {
            board.chip().idle_for(10 * sim::kPsPerUs);
            handle_ser_input();
            scpi_bearbeiten();
        }
        eeprom().finish_write_cycle();
    }
    std::string sent() const {
        std::string s;
        for (const auto& b : const_cast<Interpreter*>(this)->terminal().received()) s += static_cast<char>(b.value);
        return s;
    }
    std::vector<Write> writes() {
        std::vector<Write> v;
        for (const auto& t : eeprom().transfers()) {
            if (t.write) v.push_back({t.address, t.bytes});
        }
        return v;
    }
    static std::vector<int> errors() {
        std::vector<int> codes;
        const char* text = nullptr;
        for (int16_t c; (c = scpi_fehler_holen(&text)) != 0;) codes.push_back(c);
        return codes;
    }
    sim::Board board;
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, RepliesQueueSettingsAndEeprom) {
    const LineCase& c = GetParam();
    Interpreter i;
    i.send(c.input);
    EXPECT_EQ(i.sent(), c.sent);
    EXPECT_EQ(Interpreter::errors(), c.errors);
    for (const Setting& s : c.settings) EXPECT_EQ(s.get(), s.expected) << s.name;
    EXPECT_EQ(i.writes(), c.writes);
}

const std::string kIdn = "Zorv Varnik,TQ-40,0,V1.2 2023-1-08";

INSTANTIATE_TEST_SUITE_P(
    Common, Lines,
    ::testing::Values(
        LineCase{"idn", "*IDN?\n", kIdn + "\n", {}, {fern(1)}},
        LineCase{"idn_lower_case_cr_lf", "*idn?\r\n", kIdn + "\n", {}},
        LineCase{"idn_without_query_mark", "*IDN\n", "", {-113}, {fern(0)}},
        LineCase{"several_replies_one_line", "*IDN?;:SYST:VERS?;*OPC?\n", kIdn + ";1999.0;1\n", {}},
        LineCase{"blanks_around", "  *OPC? \t\n", "1\n", {}},
        LineCase{"nothing_until_lf", "*OPC?", "", {}, {fern(0)}},
        LineCase{"empty_lines", "\n\r\n;\n", "", {}, {fern(0)}},
        LineCase{"no_error", "SYST:ERR?\n", "0,\"No error\"\n", {}},
        LineCase{"undefined_header", "SYST:EROR?\nSYST:ERR?;ERR?\n", "-113,\"Undefined header\";0,\"No error\"\n", {}},
        LineCase{"unknown_alone_stays_local", "FOO\n", "", {-113}, {fern(0)}},
        LineCase{"syntax", "SYST:ERR?(\n", "", {-102}},
        LineCase{"number_as_header", "-3\n", "", {-102}},
        LineCase{"query_takes_no_parameter", "*OPC? 1\n", "", {-108}},
        LineCase{"error_count_and_clear", "A\nB\nSYST:ERR:COUN?\n*CLS\nSYST:ERR:COUN?\n", "2\n0\n", {}},
        LineCase{"version_absolute", ":SYSTem:VERSion?\n", "1999.0\n", {}},
        LineCase{"fetch_before_any_result", "FETC?\n", "", {-230}},
        // A query that waits is given up by the next line.
        LineCase{"read_interrupted", "READ?\n*OPC?\n", "1\n", {-410}},
        LineCase{"replies_before_a_waiting_read_end_with_it", "*OPC?;READ?\n*OPC?\n", "1\n1\n", {-410}},
        LineCase{"local", "*OPC?;:SYST:LOC\n", "1\n", {}, {fern(0)}},
        LineCase{"statistics_empty", "CALC:AVER:COUN?;ALL?\n",
                 "0;+0.00000000000E+00,+0.00000000000E+00,+0.00000000000E+00,+0.00000000000E+00\n", {}}));

INSTANTIATE_TEST_SUITE_P(
    Settings, Lines,
    ::testing::Values(
        LineCase{"gate_long_form", "SENSe:FREQuency:GATE:TIME 0.1\n", "", {}, {messzeit(100)}, {{32, le32(100)}}},
        LineCase{"gate_short_form_ms", "sens:freq:gate:time 100 MS\n", "", {}, {messzeit(100)}, {{32, le32(100)}}},
        LineCase{"gate_exponent_and_path", "FREQ:GATE:TIME 100E-3;TIME?\n", "+1.0000E-01\n", {}, {messzeit(100)},
                 {{32, le32(100)}}},
        // A leaf keeps the path; a header with nodes continues it.
        LineCase{"path_kept_by_a_leaf", "SENS:FREQ:GATE:TIME 0.1;:SENS:FREQ:DIG 5;DIG?;GATE:TIME?;TIME?\n",
                 "5;+1.0000E-01;+1.0000E-01\n", {}, {messzeit(100), stellen(5)}, {{32, le32(100)}, {40, le32(5)}}},
        LineCase{"path_then_root", "FREQ:DIG 5;:SYST:VERS?;FREQ:DIG?\n", "1999.0;5\n", {}, {stellen(5)}, {{40, le32(5)}}},
        LineCase{"gate_query_max_min", "FREQ:GATE:TIME? MAX;TIME? MIN\n", "+2.9999E+01;+0.0000E+00\n", {}},
        LineCase{"gate_max", "FREQ:GATE:TIME MAX\n", "", {}, {messzeit(29999)}, {{32, le32(29999)}}},
        LineCase{"gate_beyond_range", "FREQ:GATE:TIME 30\n", "", {-222}, {messzeit(1000)}},
        LineCase{"gate_negative", "FREQ:GATE:TIME -1\n", "", {-222}, {messzeit(1000)}},
        LineCase{"gate_missing", "FREQ:GATE:TIME\n", "", {-109}, {messzeit(1000)}},
        LineCase{"gate_two_values", "FREQ:GATE:TIME 1,2\n", "", {-108}, {messzeit(1000)}},
        LineCase{"gate_bad_suffix", "FREQ:GATE:TIME 1 KS\n", "", {-131}, {messzeit(1000)}},
        LineCase{"gate_word", "FREQ:GATE:TIME ON\n", "", {-104}, {messzeit(1000)}},
        // ".5E" is the dot command E: it takes the line with it, the rest is junk.
        LineCase{"decimal_fraction_before_e_is_a_dot_command", "FREQ:GATE:TIME 1.5E-3\n", "", {-102},
                 {messzeit(1000), stellen(5)}, {{40, le32(5)}}},
        LineCase{"gate_written_as_dot_interpreter_allows", "FREQ:GATE:TIME 15E-4;:FREQ:GATE:TIME 0.0015\n", "", {},
                 {messzeit(2)}, {{32, le32(2)}, {32, le32(2)}}},
        LineCase{"timeout", "FREQ:TIM 1.599;TIM?\n", "+1.5990E+00\n", {}, {timeout(1599)}, {{36, le32(1599)}}},
        LineCase{"timeout_beyond", "FREQ:TIM 1.6\n", "", {-222}, {timeout(1500)}},
        LineCase{"digits", "FREQ:DIG 10;DIG?\n", "10\n", {}, {stellen(10)}, {{40, le32(10)}}},
        LineCase{"digits_automatic", "FREQ:DIG 0\n", "", {}, {stellen(0)}, {{40, le32(0)}}},
        LineCase{"digits_4_refused", "FREQ:DIG 4\n", "", {-222}, {stellen(12)}},
        LineCase{"digits_with_unit", "FREQ:DIG 10 S\n", "", {-131}, {stellen(12)}},
        LineCase{"prescaler_on", "FREQ:PRES ON;PRES?\n", "1\n", {}, {vorteiler(1)}, {{135, {1}}}},
        LineCase{"prescaler_2_refused", "FREQ:PRES:STAT 2\n", "", {-222}, {vorteiler(0)}},
        LineCase{"factor", "FREQ:PRES:FACT 99998\n", "", {}, {faktor(99998)}, {{44, le32(99998)}}},
        LineCase{"factor_beyond", "FREQ:PRES:FACT 99999\n", "", {-222}, {faktor(1)}},
        LineCase{"regression_off", "FREQ:REGR OFF\n", "", {}, {reg_modus(0)}, {{142, {0}}}},
        LineCase{"regression_unchanged_saves_nothing", "FREQ:REGR ON\n", "", {}, {reg_modus(1)}},
        LineCase{"width_20", "DISP:WIDT 20\n", "", {}, {breite(20)}, {{132, {20}}}},
        LineCase{"width_16_unchanged", "DISP:WIDT 16\n", "", {}, {breite(16)}},
        LineCase{"width_18_refused", "DISP:WIDT 18\n", "", {-222}, {breite(16)}},
        LineCase{"contrast", "DISP:CONT 50\n", "", {}, {kontrast(50)}, {{129, {50}}}},
        LineCase{"led_time", "DISP:LED:TIME 9.999\n", "", {}, {led(9999)}, {{130, {0x0F, 0x27}}}},
        LineCase{"led_time_zero_refused", "DISP:LED:TIME 0\n", "", {-222}, {led(50)}},
        LineCase{"offset_signed_not_saved", "CAL:OFFS -25;OFFS?\n", "-25\n", {}, {intern(-25)}},
        LineCase{"conf_period", "CONF:PER;:CONF?\n", "PER\n", {}, {kanal(2)}, {{134, {2}}}},
        LineCase{"conf_frequency_unchanged", "CONF:FREQ DEF,DEF;:CONF?\n", "FREQ\n", {}, {kanal(1)}},
        LineCase{"reset", "FREQ:GATE:TIME 0.1;:DISP:CONT 30;:FREQ:DIG 7;*RST;:FREQ:GATE:TIME?;:DISP:CONT?;:FREQ:DIG?\n",
                 "+1.0000E+00;30;12\n", {}, {messzeit(1000), kontrast(30), stellen(12)},
                 {{32, le32(100)}, {129, {30}}, {40, le32(7)}, {32, le32(1000)}, {40, le32(12)}}},
        // A dot command that acts takes the partial line with it.
        LineCase{"dot_command_drops_the_partial_line", "SYST:VERS?.A\n", "A1000\r\n", {}, {fern(0)}},
        LineCase{"dot_commands_alone", ".A\r\n.30K\r\n", "A1000\r\n", {}, {fern(0), kontrast(30)}, {{129, {30}}}}));

TEST(LineBuffer, AnOverlongLineIsAnErrorAndTheNextIsServed) {
    Interpreter i;
    i.send("SYST:VERS?" + std::string(300, ' ') + "\n*OPC?\n");
    EXPECT_EQ(i.sent(), "1\n");
    EXPECT_EQ(Interpreter::errors(), std::vector<int>{-363});
}

TEST(ErrorQueue, TwentyErrorsKeepTheFirstAndEndInQueueOverflow) {
    Interpreter i;
    std::string input;
    for (int n = 0; n < 20; ++n) input += "FOO\n";
    i.send(input + "SYST:ERR:COUN?\n");
    EXPECT_EQ(i.sent(), std::to_string(SCPI_FEHLER_TIEFE) + "\n");
    std::vector<int> expected(SCPI_FEHLER_TIEFE - 1, -113);
    expected.push_back(-350);
    EXPECT_EQ(Interpreter::errors(), expected);
}

TEST(Replies, EndWithLfAloneAndTheDotRepliesKeepCrLf) {
    Interpreter i;
    i.send("*OPC?\n.A\n*OPC?\n");
    EXPECT_EQ(i.sent(), "1\nA1000\r\n1\n");
}

}  // namespace
