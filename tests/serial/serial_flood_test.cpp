// A terminal that sends without pause at 256000 baud while the instrument
// measures 1 ms gates: the receive ring overflows while replies block the
// main loop. Nothing crashes, results keep coming, and the first well-formed
// command after the flood is served. It comes after the queries the ring
// still holds when the flood ends (its latest 256 bytes), and their replies
// share the line with a result line every millisecond: about 0.65 s.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/parameter_set.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

// Queries, statistics, version, line test and bytes outside any command,
// with prefixes among them; no letter that sets a measurement setting, so
// the gate stays 1 ms. (No backslash: the bytes go through the scenario's
// escapes.)
std::string flood(std::size_t n) {
    std::mt19937 random(7);
    const std::string setters = "ACEGIKLOPRWYZacegiklo prwyz\\x";
    std::string s;
    while (s.size() < n) {
        const int pick = static_cast<int>(random() % 8);
        if (pick == 0) {
            s += ".#";
        } else if (pick == 1) {
            s += ".V";
        } else if (pick == 2) {
            s += static_cast<char>(27);
        } else {
            char c = static_cast<char>(1 + random() % 255);
            if (setters.find(c) == std::string::npos) s += c;
        }
    }
    return s;
}

TEST(SerialFlood, ResultsGoOnAndTheNextCommandIsServed) {
    storagetest::Image image = storagetest::default_image();
    storagetest::put_le(image, 32, 1, 4);  // F1_messzeit 1 ms
    image[128] = 6;                        // 256000 baud
    image[137] = 1;                        // frequency display
    Bench b(storagetest::with_eeprom(image));
    const std::string bytes = flood(7680);  // 0.3 s at 256000 baud
    b.run.at(2.3, "serial", bytes);
    b.run.at(2.65, "serial", ".A.*");
    b.run.run(3.5);

    unsigned during = 0;
    for (const auto& r : b.run.shown()) during += (r.at > 2.35 && r.at < 2.6) ? 1 : 0;
    EXPECT_GT(during, 20u) << "results while the flood ran";
    const auto after = b.lines_after(2.65);
    ASSERT_GE(after.size(), 2u);
    bool gate = false, line_test = false;
    for (const auto& l : after) {
        gate = gate || l == "A1";
        line_test = line_test || l == "*";
    }
    EXPECT_TRUE(gate) << "the query after the flood";
    EXPECT_TRUE(line_test);
    EXPECT_EQ(F1_messzeit, 1u);
    EXPECT_NE(b.lcd(1).find("10.0000"), std::string::npos) << b.lcd(1);
}

}  // namespace
