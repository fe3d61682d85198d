// The C++ device models against the facts they share with the emulator's
// models (sim/devices/conformance.json, which emu/test/conformance.test.js
// reads too): the pin map, the EEPROM's timing sets, the display's busy times
// and bus minima, and TDC exchanges on the SPI wires.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/devices/as6501.h"
#include "sim/devices/eeprom_24c02.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/keypad.h"
#include "sim/rp2040/pins.h"
#include "tests/sim/json_reader.h"

namespace simtest {
namespace {

const Json& facts() {
    static const Json j = Json::load(CONFORMANCE_JSON);
    return j;
}

uint64_t ns(sim::Picos t) { return t / sim::kPsPerNs; }

TEST(DeviceConformance, PinMap) {
    const Json& p = facts()["pins"];
    EXPECT_EQ(p["lcd_rs"].integer(), sim::Hd44780::kRs);
    EXPECT_EQ(p["lcd_rw"].integer(), sim::Hd44780::kRw);
    EXPECT_EQ(p["lcd_e"].integer(), sim::Hd44780::kE);
    const std::vector<uint64_t> data{sim::Hd44780::kD4, sim::Hd44780::kD4 + 1, sim::Hd44780::kD4 + 2,
                                     sim::Hd44780::kD4 + 3};
    EXPECT_EQ(p["lcd_d4_to_d7"].integers(), data);
    EXPECT_EQ(p["keys_first_line"].integer(), sim::Keypad::kFirstLine);
    EXPECT_EQ(p["tdc_miso"].integer(), sim::As6501::kMiso);
    EXPECT_EQ(p["tdc_cs"].integer(), sim::As6501::kCs);
    EXPECT_EQ(p["tdc_int"].integer(), sim::As6501::kInt);
    EXPECT_EQ(p["tdc_strobe"].integer(), sim::As6501::kStrobe);
    EXPECT_EQ(p["eeprom_sda"].integer(), sim::Eeprom24c02::kSda);
    EXPECT_EQ(p["eeprom_scl"].integer(), sim::Eeprom24c02::kScl);
}

TEST(DeviceConformance, EepromTimingSetsAndGeometry) {
    const Json& e = facts()["eeprom"];
    EXPECT_EQ(e["size"].integer(), sim::Eeprom24c02::kSize);
    EXPECT_EQ(e["page_size"].integer(), sim::Eeprom24c02::kPageSize);
    EXPECT_EQ(e["device_byte"].integer(), sim::Eeprom24c02::kDeviceAddress);
    EXPECT_EQ(e["write_cycle_ns"].integer(), ns(sim::Eeprom24c02::kWriteCycle));
    struct Set {
        const char* name;
        sim::EepromTiming timing;
    };
    for (const Set& s : {Set{"100k", sim::EepromTiming::standard_mode()}, Set{"400k", sim::EepromTiming::fast_mode()}}) {
        const Json& t = e["timing_ns"][s.name];
        EXPECT_EQ(t["high"].integer(), ns(s.timing.high)) << s.name;
        EXPECT_EQ(t["low"].integer(), ns(s.timing.low)) << s.name;
        EXPECT_EQ(t["su_sta"].integer(), ns(s.timing.su_sta)) << s.name;
        EXPECT_EQ(t["hd_sta"].integer(), ns(s.timing.hd_sta)) << s.name;
        EXPECT_EQ(t["su_dat"].integer(), ns(s.timing.su_dat)) << s.name;
        EXPECT_EQ(t["su_sto"].integer(), ns(s.timing.su_sto)) << s.name;
        EXPECT_EQ(t["buf"].integer(), ns(s.timing.buf)) << s.name;
    }
}

TEST(DeviceConformance, DisplayBusyTimesAndBusMinima) {
    const Json& d = facts()["display"];
    EXPECT_EQ(d["busy_ns"]["instruction"].integer(), ns(sim::Hd44780::kExecTime));
    EXPECT_EQ(d["busy_ns"]["clear"].integer(), ns(sim::Hd44780::kClearHomeTime));
    EXPECT_EQ(d["busy_ns"]["home"].integer(), ns(sim::Hd44780::kClearHomeTime));
    const Json& m = d["bus_minimum_ns"];
    EXPECT_EQ(m["enable_high"].integer(), ns(sim::Hd44780::kMinEnableHigh));
    EXPECT_EQ(m["enable_cycle"].integer(), ns(sim::Hd44780::kMinEnableCycle));
    EXPECT_EQ(m["address_setup"].integer(), ns(sim::Hd44780::kMinAddressSetup));
    EXPECT_EQ(m["data_setup"].integer(), ns(sim::Hd44780::kMinDataSetup));
}

// Chip-select frames straight on the model's SPI side, mode 1 at 10 MHz.
class TdcWires {
public:
    explicit TdcWires(sim::Board& board) : board_(board), tdc_(*board.find_device<sim::As6501>()) {
        board_.outside().drive(sim::As6501::kCs, true);
    }
    std::vector<uint64_t> frame(const std::vector<uint64_t>& bytes) {
        board_.chip().idle_for(sim::kPsPerUs);  // the chip-select high time between two commands
        board_.outside().drive(sim::As6501::kCs, false);
        std::vector<uint64_t> got;
        for (uint64_t b : bytes) {
            board_.chip().idle_for(sim::kPsPerUs);
            const sim::SpiPeer::Frame f{static_cast<uint16_t>(b), 8, false, true, 10'000'000, board_.chip().now()};
            got.push_back(tdc_.spi_frame(f).value_or(0xffff));
        }
        board_.outside().drive(sim::As6501::kCs, true);
        return got;
    }
    sim::As6501& tdc() { return tdc_; }

private:
    sim::Board& board_;
    sim::As6501& tdc_;
};

TEST(DeviceConformance, TdcOpcodesAndExchanges) {
    const Json& t = facts()["tdc"];
    EXPECT_EQ(t["config_registers"].integer(), sim::As6501::kConfigRegs);
    EXPECT_EQ(t["strobe_ns"].integer(), ns(sim::As6501::kStrobeWidth));
    for (const Json& x : t["exchanges"].items) {
        sim::Board board;
        TdcWires wires(board);
        for (const Json& f : x["frames"].items) wires.frame(f.integers());
        const std::vector<uint64_t> got = wires.frame(x["read"].integers());
        EXPECT_EQ(std::vector<uint64_t>(got.begin() + 1, got.end()), x["expect_after_opcode"].integers())
            << x["what"].text;
    }
    // Start and the result read, by what they do.
    const Json& op = t["opcodes"];
    sim::Board board;
    TdcWires wires(board);
    wires.frame({op["power_on_reset"].integer()});
    EXPECT_FALSE(wires.tdc().measuring());
    wires.frame({op["start"].integer()});
    EXPECT_TRUE(wires.tdc().measuring());
    wires.frame({op["read_results"].integer() + 8, 0, 0, 0});
    EXPECT_EQ(wires.tdc().result_reads(), 1u);
    wires.frame({op["write_config"].integer() + 2, 0x5a});
    EXPECT_EQ(wires.tdc().config()[2], 0x5a);
    EXPECT_EQ(wires.frame({op["read_config"].integer() + 2, 0})[1], 0x5a);
}

// The device models see the chip only through the port: none includes a
// file of the board (the chip and the devices wired together) or a block of
// the chip whose interface it does not implement (the pins, the SPI peer, an
// ADC input). The board's wiring of the measurement devices and the contrast
// probe (which reads PWM slice 0 as a meter would) live in sim/board/.
TEST(DevicePortBoundary, DeviceSourcesIncludeNoChipHeaders) {
    const std::filesystem::path dir = std::filesystem::path(CONFORMANCE_JSON).parent_path();
    const std::vector<std::string> interfaces{"sim/rp2040/pins.h", "sim/rp2040/spi.h", "sim/rp2040/adc.h"};
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    unsigned files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") {
            continue;
        }
        ++files;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string target = m[1].str();
            const bool chip = target.rfind("sim/rp2040/", 0) == 0 &&
                              std::find(interfaces.begin(), interfaces.end(), target) == interfaces.end();
            EXPECT_FALSE(chip || target.rfind("sim/board/", 0) == 0) << name << ": " << line;
        }
    }
    EXPECT_GT(files, 10u);
}

// The folders of the model include downwards only: core/ nothing of the
// chip, the devices or the board (block.cpp excepted: its error names the
// access the chip is making), rp2040/ nothing of the devices or the board.
TEST(SimFolders, IncludeOnlyDownwards) {
    const std::filesystem::path sim = std::filesystem::path(CONFORMANCE_JSON).parent_path().parent_path();
    const std::regex include_line(R"re(^\s*#\s*include\s*"sim/([a-z0-9]+)/)re");
    struct Rule {
        const char* folder;
        std::vector<std::string> may_include;
    };
    const Rule rules[] = {{"core", {"core"}}, {"rp2040", {"core", "rp2040"}}};
    for (const Rule& rule : rules) {
        unsigned files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(sim / rule.folder)) {
            const std::string name = entry.path().filename().string();
            ++files;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch m;
                if (!std::regex_search(line, m, include_line)) continue;
                const std::string target = m[1].str();
                if (std::string(rule.folder) == "core" && name == "block.cpp" &&
                    line.find("\"sim/rp2040/chip.h\"") != std::string::npos) {
                    continue;
                }
                EXPECT_NE(std::find(rule.may_include.begin(), rule.may_include.end(), target), rule.may_include.end())
                    << rule.folder << "/" << name << ": " << line;
            }
        }
        EXPECT_GT(files, 5u) << rule.folder;
    }
}

}  // namespace
}  // namespace simtest
