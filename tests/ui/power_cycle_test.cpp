// A setting stored with the editor is in force after a power cycle: two runs
// of counter-sim on one EEPROM file, as an operator at the bench would see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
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

TEST(PowerCycle, GateTimeStoredWithTheEditorIsTheGateAfterTheNextStart) {
    char path[] = "/tmp/ui_power_cycle_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::remove(path);  // counter-sim creates it erased
    const std::string eeprom = std::string("--eeprom ") + path;

    // Menu, input group, gate time: two steps up, D stores.
    const auto first = run_counter_sim(eeprom + " --seconds 4.5 --at 2.5:key:D --at 2.8:key:D --at 3.1:key:A"
                                                " --at 3.4:key:A --at 3.7:key:D");
    ASSERT_EQ(first.status, 0) << first.out;

    const auto second = run_counter_sim(eeprom + " --seconds 7 --trace lcd --at 6.2:key:D --at 6.5:key:D");
    std::remove(path);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("LCD |  F1 Messzeit   |     1002       |"), std::string::npos) << second.out;
    const auto t = serial_times(second.out);
    ASSERT_GE(t.size(), 4u) << second.out;
    EXPECT_NEAR((t.back() - t[1]) / static_cast<double>(t.size() - 2), 1.002, 0.0005) << second.out;
}

}  // namespace
