// The settings in the EEPROM, as a user of the board sees them: the bytes of
// the EEPROM file after a start-up, what goes over the bus, the serial
// replies and the rate of the serial line after a power cycle, and the
// start-up of a board without the EEPROM. A power cycle is a second run of
// counter-sim with the same file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board_support.h"
#include "sim/devices/eeprom_24c02.h"
#include "sim/devices/hd44780.h"
#include "../sim/counter_sim_run.h"

namespace boardtest {
namespace {

using Bytes = std::vector<uint8_t>;

// What a new EEPROM holds after the first start-up: the marker and the
// defaults at their addresses, least significant byte first.
struct Stored {
    unsigned address;
    Bytes bytes;
};
const std::vector<Stored>& default_image() {
    static const std::vector<Stored> rows = {
        {15, {0xaa}},                                           // marker
        {16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // F1_taktfrequenz 0.0
        {32, {0xe8, 0x03, 0x00, 0x00}},                          // F1_messzeit 1000
        {36, {0xdc, 0x05, 0x00, 0x00}},                          // F1_timeout 1500
        {40, {0x0c, 0x00, 0x00, 0x00}},                          // F1_stellen 12
        {44, {0x01, 0x00, 0x00, 0x00}},                          // F1_faktor 1
        {48, {0x01, 0x00, 0x00, 0x00}},                          // F1_upm_divisor 1
        {80, {0x00, 0x00, 0x00, 0x00}},                          // Fintern_offset 0
        {84, {0x00, 0x00, 0x00, 0x00}},                          // Fextern_offset 0
        {128, {0x04}},                                           // baudraten_index
        {129, {0x14}},                                           // lcd_kontrast 20
        {130, {0x32, 0x00}},                                     // led_ein_zeit 50
        {132, {0x10}},                                           // lcd_breite 16
        {134, {0x01}},                                           // ser_ausgabe_kanal
        {135, {0x00}},                                           // F1_vorteiler_aktiv
        {137, {0x00}},                                           // anzeige_funktion
        {139, {0x00}},                                           // anzeige_format
        {141, {0x00}},                                           // nur_MHz
        {142, {0x01}},                                           // F1_reg_modus
        {143, {0x01}},                                           // auto_vorteiler_umschaltung
    };
    return rows;
}

// The whole array: the image above, every other byte still erased.
Bytes default_contents() {
    Bytes all(256, 0xff);
    for (const Stored& s : default_image()) {
        for (std::size_t i = 0; i < s.bytes.size(); ++i) all[s.address + i] = s.bytes[i];
    }
    return all;
}

std::string hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += (s.empty() ? "" : " ") + std::string(buf);
    }
    return s;
}

// An EEPROM file of the test's own, removed at the end.
class EepromFile {
public:
    explicit EepromFile(const std::string& tag)
        : path_(::testing::TempDir() + "board-eeprom-" + tag + "-" + std::to_string(::getpid()) + ".bin") {
        std::remove(path_.c_str());
    }
    ~EepromFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    void put(const Bytes& bytes) const {
        std::ofstream f(path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes get() const {
        std::ifstream f(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

std::vector<std::string> lines_with(const std::string& out, const std::string& part) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) v.push_back(line);
    }
    return v;
}

// The text after "T=<s> " of a line.
std::string fact(const std::string& line) { return line.substr(line.find(' ') + 1); }

CounterSimRun run_with(const EepromFile& file, const std::string& args) {
    return run_counter_sim("--eeprom " + file.path() + " " + args);
}

TEST(EepromBoard, AFreshEepromHoldsTheDefaultsAfterTheFirstStartUpAndTheSecondWritesNothing) {
    EepromFile file("fresh");
    const CounterSimRun first = run_with(file, "--seconds 0.3 --trace eeprom");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(file.get(), default_contents());
    // One page write per setting, the marker last: a power cut before it
    // leaves the EEPROM uninitialised.
    const auto writes = lines_with(first.out, " EEPROM write ");
    ASSERT_EQ(writes.size(), default_image().size()) << first.out;
    EXPECT_EQ(fact(writes.back()), "EEPROM write 15 AA");
    for (const Stored& s : default_image()) {
        const std::string want = "EEPROM write " + std::to_string(s.address) + " " + hex(s.bytes);
        bool seen = false;
        for (const auto& w : writes) seen = seen || fact(w) == want;
        EXPECT_TRUE(seen) << want;
    }

    const CounterSimRun second = run_with(file, "--seconds 0.3 --trace eeprom");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(lines_with(second.out, " EEPROM write ").empty()) << second.out;
    const auto reads = lines_with(second.out, " EEPROM read ");
    ASSERT_FALSE(reads.empty()) << second.out;
    EXPECT_EQ(fact(reads.front()), "EEPROM read 15 AA");
    EXPECT_EQ(file.get(), default_contents());
}

TEST(EepromBoard, AGateTimeSentOverTheSerialLineIsInForceAfterAPowerCycle) {
    EepromFile file("gate");
    const CounterSimRun first = run_with(file, "--seconds 2.7 --at 2.5:serial:.2000A --trace eeprom");
    ASSERT_EQ(first.status, 0) << first.out;
    const auto writes = lines_with(first.out, " EEPROM write 32 ");
    ASSERT_EQ(writes.size(), 2u) << first.out;  // the first initialisation, then the command
    EXPECT_EQ(fact(writes[1]), "EEPROM write 32 D0 07 00 00");
    const Bytes bytes = file.get();
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 36), (Bytes{0xd0, 0x07, 0x00, 0x00}));

    const CounterSimRun second = run_with(file, "--seconds 6.5 --at 2.5:serial:.A --trace results");
    ASSERT_EQ(second.status, 0) << second.out;
    const auto replies = lines_with(second.out, " SERIAL A");
    ASSERT_EQ(replies.size(), 1u) << second.out;
    EXPECT_EQ(fact(replies[0]), "SERIAL A2000");
    // Gates of 2 s: a result every 2 s, each over 2 s of points (the first
    // gate ends with the start screen's hold, a few ms late).
    const auto results = lines_with(second.out, " shown=1");
    ASSERT_GE(results.size(), 3u) << second.out;
    std::vector<double> at;
    for (const std::string& r : results) {
        const double t = std::strtod(r.substr(r.find(" t=") + 3).c_str(), nullptr);
        EXPECT_NEAR(t, 2.0, 0.01) << r;
        at.push_back(std::strtod(r.c_str() + 2, nullptr));
    }
    for (std::size_t i = 2; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 2.0, 0.002) << results[i];
}

TEST(EepromBoard, AStoredRateIndexOfTwoRunsTheSerialLineAt38400) {
    EepromFile file("rate");
    Bytes image = default_contents();
    image[128] = 2;
    file.put(image);
    const CounterSimRun r = run_with(file, "--seconds 2.3");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto baud = lines_with(r.out, "uart1_baud=");
    ASSERT_EQ(baud.size(), 1u) << r.out;
    EXPECT_NEAR(std::strtod(baud[0].c_str() + 11, nullptr), 38400.0, 38400.0 * 0.002) << baud[0];
    EXPECT_EQ(file.get(), image);  // loaded, not rewritten
}

// A power cut right after each write of the first initialisation: the next
// start-up finds no marker, initialises again and ends with the full set.
class PowerCut : public ::testing::TestWithParam<unsigned> {};

TEST_P(PowerCut, TheNextStartUpEndsWithTheFullDefaultSet) {
    const unsigned n = GetParam();
    EepromFile file("cut" + std::to_string(n));
    const CounterSimRun cut = run_with(file, "--seconds 1 --power-cut-after-writes " + std::to_string(n));
    ASSERT_EQ(cut.status, 0) << cut.out;
    ASSERT_EQ(lines_with(cut.out, " POWER-CUT after " + std::to_string(n) + " EEPROM write cycles").size(), 1u)
        << cut.out;
    const Bytes after_cut = file.get();
    ASSERT_EQ(after_cut.size(), 256u);
    // The marker is the last write: before it, the EEPROM reads as uninitialised.
    EXPECT_EQ(after_cut[15] == 0xaa, n == default_image().size()) << n;

    const CounterSimRun next = run_with(file, "--seconds 0.3 --state");
    ASSERT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(file.get(), default_contents()) << n;
    EXPECT_EQ(lines_with(next.out, "F1_messzeit=1000").size(), 1u) << next.out;
}

INSTANTIATE_TEST_SUITE_P(AfterEachWrite, PowerCut,
                         ::testing::Range(1u, static_cast<unsigned>(default_image().size()) + 1),
                         [](const ::testing::TestParamInfo<unsigned>& i) {
                             return "after_" + std::to_string(i.param) + "_writes";
                         });

// Start conditions on the bus, and when the first and the last came.
class BusWatch : private sim::PinListener {
public:
    explicit BusWatch(sim::Chip& chip) : chip_(chip) {
        sda_ = chip.pins().level(sim::Eeprom24c02::kSda);
        chip.pins().listen(1u << sim::Eeprom24c02::kSda, *this);
    }
    ~BusWatch() override { chip_.pins().unlisten(*this); }
    unsigned starts = 0;
    double first = 0, last = 0;

private:
    void pin_changed(unsigned) override {
        const bool sda = chip_.pins().level(sim::Eeprom24c02::kSda);
        if (sda_ && !sda && chip_.pins().level(sim::Eeprom24c02::kScl)) {
            last = seconds(chip_.now());
            if (starts++ == 0) first = last;
        }
        sda_ = sda;
    }
    sim::Chip& chip_;
    bool sda_;
};

TEST(EepromBoard, WithoutTheEepromEveryAccessGivesUpAfterItsPollsAndTheDefaultsStay) {
    sim::BoardOptions o;
    o.eeprom.fitted = false;
    o.measurement.signal_hz = 10e6;
    BoardRun r(o);
    BusWatch bus(r.board.chip());
    const sim::Hd44780* lcd = r.board.find_device<sim::Hd44780>();
    ASSERT_NE(lcd, nullptr);
    std::vector<std::pair<double, sim::Hd44780::Screen>> screens;
    r.board.find_device<sim::Hd44780>()->on_screen_change(
        [&](sim::Picos at, const sim::Hd44780::Screen& s) { screens.emplace_back(seconds(at), s); }, kPsPerMs);
    r.run(4.7);

    // The marker read and every write of the first initialisation, each a
    // ready poll of 500 attempts that nothing acknowledges.
    const unsigned accesses = 1 + static_cast<unsigned>(default_image().size());
    EXPECT_EQ(bus.starts, 500 * accesses);
    const double per_access = (bus.last - bus.first) / accesses;
    EXPECT_GT(per_access, 0.040) << per_access;
    EXPECT_LT(per_access, 0.100) << per_access;
    // Nothing after the start-up touches the bus.
    EXPECT_LT(bus.last, screens.empty() ? 0.0 : screens.front().first);

    EXPECT_EQ(F1_messzeit, 1000u);
    EXPECT_EQ(F1_timeout, 1500u);
    EXPECT_EQ(F1_stellen, 12);
    EXPECT_EQ(baudraten_index, 4);
    EXPECT_EQ(lcd_kontrast, 20);
    EXPECT_EQ(lcd_breite, 16);
    EXPECT_EQ(F1_reg_modus, 1);
    EXPECT_EQ(auto_vorteiler_umschaltung, 1);

    // The start screen for two seconds once the start-up is through, then the measurement.
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens[0].second, (sim::Hd44780::Screen{"Zorv Varnik-TQ40", "V1.2  2023-11-08"}));
    EXPECT_NEAR(screens[1].first - screens[0].first, 2.0, 0.02);
    const auto shown = r.shown();
    ASSERT_GE(shown.size(), 1u);
    for (const Result& s : shown) EXPECT_LE(relative(s.f, 10e6), 1e-12) << s.at;
    EXPECT_EQ(lcd->screen()[0].substr(0, 2), "F ");
}

}  // namespace
}  // namespace boardtest
