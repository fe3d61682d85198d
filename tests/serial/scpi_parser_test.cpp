// The SCPI reading on its own: headers against their patterns, numbers with
// their suffixes, the error queue, and the assembly of lines from bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serial/scpi_parser.h"

namespace {

scpi_text text(const char* s) { return {s, static_cast<unsigned>(std::strlen(s))}; }

struct HeaderCase {
    const char* pattern;
    const char* path;
    const char* header;
    bool matches;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.pattern << " / " << c.path << " / " << c.header; }

class Headers : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, MatchTheLongAndShortFormsInAnyCase) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(scpi_kopf_passt(c.pattern, text(c.path), text(c.header)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Headers,
    ::testing::Values(
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "SENSe:FREQuency:GATE:TIME", true},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "sens:freq:gate:time", true},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "FREQ:GATE:TIME", true},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "SeNsE:fReQuEnCy:GaTe:TiMe", true},
        // Only the long or the short form, nothing in between or beyond.
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "SENS:FREQU:GATE:TIME", false},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "SENSES:FREQ:GATE:TIME", false},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "FREQ:GATE", false},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "FREQ:GATE:TIME:X", false},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "FREQ::GATE:TIME", false},
        HeaderCase{"[SENSe:]FREQuency:GATE:TIME", "", "FREQ:GATE:TIME:", false},
        HeaderCase{"SYSTem:ERRor[:NEXT]", "", "SYST:ERR", true},
        HeaderCase{"SYSTem:ERRor[:NEXT]", "", "system:error:next", true},
        HeaderCase{"SYSTem:ERRor[:NEXT]", "", "SYST:NEXT", false},
        HeaderCase{"[SENSe:]FREQuency:PREScaler[:STATe]", "", "FREQ:PRES:STAT", true},
        HeaderCase{"[SENSe:]FREQuency:PREScaler[:STATe]", "", "FREQ:PRES:FACT", false},
        HeaderCase{"*IDN", "", "*idn", true},
        HeaderCase{"*IDN", "", "IDN", false},
        // A header after ';' continues the path of the command before it.
        HeaderCase{"[SENSe:]FREQuency:DIGits", "SENS:FREQ", "DIG", true},
        HeaderCase{"[SENSe:]FREQuency:DIGits", "SENS:FREQ:GATE", "DIG", false}));

struct NumberCase {
    const char* input;
    int16_t error;
    bool fits;        // into 32 bits after the shift
    uint32_t ms;      // the value times 10^(3 + suffix), rounded
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, AsMillisecondsOfASecondsParameter) {
    const NumberCase& c = GetParam();
    scpi_wert w;
    ASSERT_EQ(scpi_wert_lesen(text(c.input), w), c.error);
    if (c.error != 0) return;
    ASSERT_EQ(w.art, scpi_wert_art::nummer);
    uint32_t ms = 12345;
    EXPECT_EQ(scpi_zahl_ganz(w.zahl, 3 + w.suffix_exponent, ms), c.fits);
    if (c.fits) {
        EXPECT_EQ(ms, c.ms);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Numbers,
    ::testing::Values(
        NumberCase{"0.1", 0, true, 100}, NumberCase{"100E-3", 0, true, 100}, NumberCase{"100e-3", 0, true, 100},
        NumberCase{"100 MS", 0, true, 100}, NumberCase{"100ms", 0, true, 100}, NumberCase{".1", 0, true, 100},
        NumberCase{"+0.1 S", 0, true, 100}, NumberCase{"1E+1", 0, true, 10000}, NumberCase{"1 E1", 0, true, 10000},
        NumberCase{"100000 US", 0, true, 100}, NumberCase{"29.999", 0, true, 29999},
        NumberCase{"0.0015", 0, true, 2}, NumberCase{"15E-4", 0, true, 2}, NumberCase{"0.0014999", 0, true, 1},
        NumberCase{"0.00049", 0, true, 0}, NumberCase{"0", 0, true, 0}, NumberCase{"-0", 0, true, 0},
        NumberCase{"000000000000000000000000000.1", 0, true, 100},
        NumberCase{"0.10000000000000000000000000001", 0, true, 100},
        NumberCase{"4294967.295", 0, true, 4294967295u}, NumberCase{"4294967.296", 0, false, 0},
        NumberCase{"1E30", 0, false, 0}, NumberCase{"1E-30", 0, true, 0}, NumberCase{"-0.1", 0, false, 0},
        NumberCase{"12345678901234567890123", 0, false, 0},
        NumberCase{"1 KS", scpi_fehlercode::SUFFIX, false, 0}, NumberCase{"1 S2", scpi_fehlercode::SYNTAX, false, 0},
        NumberCase{"1.2.3", scpi_fehlercode::SYNTAX, false, 0}, NumberCase{"-", scpi_fehlercode::SYNTAX, false, 0},
        NumberCase{".", scpi_fehlercode::SYNTAX, false, 0}, NumberCase{"", scpi_fehlercode::PARAMETER_FEHLT, false, 0},
        NumberCase{"TEN", scpi_fehlercode::DATENTYP, false, 0}));

TEST(Words, MinMaxDefOnOffInTheirShortAndLongForms) {
    const std::vector<std::pair<const char*, scpi_wert_art>> words = {
        {"MIN", scpi_wert_art::minimum},    {"minimum", scpi_wert_art::minimum}, {"MAX", scpi_wert_art::maximum},
        {"Maximum", scpi_wert_art::maximum}, {"DEF", scpi_wert_art::standard},    {"default", scpi_wert_art::standard},
        {"ON", scpi_wert_art::ein},          {"off", scpi_wert_art::aus}};
    for (const auto& [word, kind] : words) {
        scpi_wert w;
        ASSERT_EQ(scpi_wert_lesen(text(word), w), 0) << word;
        EXPECT_EQ(w.art, kind) << word;
    }
    scpi_wert w;
    EXPECT_EQ(scpi_wert_lesen(text("MINI"), w), scpi_fehlercode::DATENTYP);
}

std::vector<int> drain() {
    std::vector<int> codes;
    const char* t = nullptr;
    for (int16_t c; (c = scpi_fehler_holen(&t)) != 0;) codes.push_back(c);
    return codes;
}

TEST(ErrorQueue, OldestFirstThenNoError) {
    scpi_fehler(-113);
    scpi_fehler(-222);
    const char* t = nullptr;
    EXPECT_EQ(scpi_fehler_holen(&t), -113);
    EXPECT_STREQ(t, "Undefined header");
    EXPECT_EQ(scpi_fehler_holen(&t), -222);
    EXPECT_STREQ(t, "Data out of range");
    EXPECT_EQ(scpi_fehler_holen(&t), 0);
    EXPECT_STREQ(t, "No error");
}

TEST(ErrorQueue, WhenFullTheNewestBecomesQueueOverflow) {
    for (int i = 0; i < 40; ++i) scpi_fehler(static_cast<int16_t>(-100 - i));
    EXPECT_EQ(scpi_fehler_anzahl(), SCPI_FEHLER_TIEFE);
    std::vector<int> expected;
    for (unsigned i = 0; i + 1 < SCPI_FEHLER_TIEFE; ++i) expected.push_back(-100 - static_cast<int>(i));
    expected.push_back(-350);
    EXPECT_EQ(drain(), expected);
    // Room again: the next error is kept as it is.
    scpi_fehler(-102);
    EXPECT_EQ(drain(), std::vector<int>{-102});
}

TEST(ErrorQueue, AtLeastTenDeep) { EXPECT_GE(SCPI_FEHLER_TIEFE, 10u); }

void bytes(const std::string& s) {
    for (char c : s) scpi_zeichen(static_cast<uint8_t>(c));
}

TEST(LineAssembly, EndsAtLfWithoutTheCr) {
    bytes("*IDN?\r");
    EXPECT_EQ(scpi_fertige_zeile(), nullptr);
    bytes("\n");
    ASSERT_NE(scpi_fertige_zeile(), nullptr);
    EXPECT_STREQ(scpi_fertige_zeile(), "*IDN?");
    scpi_zeile_genommen();
    EXPECT_EQ(scpi_fertige_zeile(), nullptr);
}

TEST(LineAssembly, ADroppedLineLeavesNothing) {
    bytes("SYST:VERS?");
    scpi_zeile_verwerfen();
    bytes("\n");
    EXPECT_STREQ(scpi_fertige_zeile(), "");
}

TEST(LineAssembly, TooLongIsAnErrorAndTheNextLineIsWhole) {
    bytes(std::string(SCPI_ZEILE_LAENGE, 'A'));
    bytes("\n");
    EXPECT_STREQ(scpi_fertige_zeile(), std::string(SCPI_ZEILE_LAENGE, 'A').c_str()) << "exactly full is still a line";
    scpi_zeile_genommen();
    EXPECT_EQ(drain(), std::vector<int>{});

    bytes(std::string(SCPI_ZEILE_LAENGE + 1, 'B'));
    bytes("\n");
    EXPECT_EQ(scpi_fertige_zeile(), nullptr);
    EXPECT_EQ(drain(), std::vector<int>{-363});
    bytes("*OPC?\n");
    EXPECT_STREQ(scpi_fertige_zeile(), "*OPC?");
}

}  // namespace
