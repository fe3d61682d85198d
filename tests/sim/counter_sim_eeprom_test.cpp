// counter-sim's EEPROM options as a program: the file that keeps the
// memory's contents, its checks, and the EEPROM lines of --state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "counter_sim_run.h"

namespace {

// A file name of its own for each case, removed at the end.
class EepromFile {
public:
    explicit EepromFile(const std::string& tag)
        : path_(::testing::TempDir() + "eeprom-" + tag + "-" + std::to_string(::getpid()) + ".bin") {
        std::remove(path_.c_str());
    }
    ~EepromFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    void put(const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> get() const {
        std::ifstream f(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

// The contents as --state lists them: 16 lines "EEPROM <addr> <16 hex bytes>".
std::vector<uint8_t> listed_contents(const std::string& out) {
    std::vector<uint8_t> bytes;
    std::istringstream in(out);
    std::string line;
    unsigned expected_address = 0;
    while (std::getline(in, line)) {
        if (line.rfind("EEPROM ", 0) != 0) continue;
        std::istringstream words(line.substr(7));
        unsigned address = 0;
        words >> address;
        EXPECT_EQ(address, expected_address) << line;
        expected_address += 16;
        for (int i = 0; i < 16; ++i) {
            std::string hex;
            words >> hex;
            EXPECT_EQ(hex.size(), 2u) << line;
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    return bytes;
}

TEST(CounterSimEeprom, AMissingFileIsCreatedErasedAndHoldsWhatStateListsAtTheEnd) {
    EepromFile file("new");
    const CounterSimRun r = run_counter_sim("--seconds 0.5 --state --eeprom " + file.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> listed = listed_contents(r.out);
    ASSERT_EQ(listed.size(), 256u) << r.out;
    EXPECT_EQ(file.get(), listed);
    // The settings live below 144; the rest of a new part stays erased.
    for (std::size_t a = 144; a < 256; ++a) EXPECT_EQ(listed[a], 0xff) << a;
}

TEST(CounterSimEeprom, TheFileIsLoadedAsThePowerUpContents) {
    EepromFile file("pattern");
    std::vector<uint8_t> pattern(256);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(255 - i);
    file.put(pattern);
    const CounterSimRun r = run_counter_sim("--seconds 0.5 --state --eeprom " + file.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> listed = listed_contents(r.out);
    ASSERT_EQ(listed.size(), 256u);
    for (std::size_t a = 144; a < 256; ++a) EXPECT_EQ(listed[a], pattern[a]) << a;
    EXPECT_EQ(file.get(), listed);
}

TEST(CounterSimEeprom, WithoutTheOptionNothingIsKeptAndWithoutTheMemoryNothingIsListed) {
    const CounterSimRun erased = run_counter_sim("--seconds 0.01 --state");
    ASSERT_EQ(erased.status, 0) << erased.out;
    EXPECT_EQ(listed_contents(erased.out).size(), 256u);
    const CounterSimRun none = run_counter_sim("--seconds 0.01 --state --no-eeprom");
    ASSERT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(none.out.find("EEPROM "), std::string::npos) << none.out;
}

TEST(CounterSimEeprom, BadOptionsAndFilesExitWithOne) {
    EepromFile short_file("short");
    short_file.put(std::vector<uint8_t>(10, 0xff));
    struct Case {
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"--power-cut-after-writes 0", "--power-cut-after-writes needs"},
        {"--power-cut-after-writes -3", "--power-cut-after-writes needs"},
        {"--power-cut-after-writes two", "--power-cut-after-writes needs"},
        {"--no-eeprom --eeprom x.bin", "--no-eeprom leaves no memory"},
        {"--no-eeprom --power-cut-after-writes 2", "--no-eeprom leaves no memory"},
        {"--eeprom " + short_file.path(), "holds 10 bytes"},
        {"--eeprom /nonexistent-dir/e.bin", "cannot create"},
        {"--eeprom-timing 1M", "--eeprom-timing takes 100k or 400k"},
    };
    for (const Case& c : cases) {
        const CounterSimRun r = run_counter_sim("--seconds 0.01 " + c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(short_file.get().size(), 10u);  // left as it was
}

TEST(CounterSimEeprom, HelpListsTheOptionsAndTheTrace) {
    const CounterSimRun r = run_counter_sim("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--eeprom FILE", "--no-eeprom", "--power-cut-after-writes N", "--eeprom-timing 100k|400k",
                             "EEPROM write|read <addr> <hex bytes>", "EEPROM <addr> <16 hex bytes>"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
