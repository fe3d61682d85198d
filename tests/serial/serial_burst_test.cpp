// Commands sent back to back while the instrument measures: each save holds
// the main loop for an EEPROM write cycle, and the bytes behind it wait in
// the receive ring. Read back with queries, at every rate the instrument
// offers; and a burst longer than the ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

// Every setting the serial line can set, each to a value other than its
// default, then the version.
const std::string kBurst = ".2000A.1200C.9E.1G.5000I.33K.777L.60P.2R.20W.3Y.0Z.0x.V";
const std::string kQueries = ".A.C.E.G.I.K.L.P.R.W.Y.Z.x";
const std::vector<std::string> kReadBack = {"A2000", "C1200", "E9",  "G1",  "I5000", "K33", "L777",
                                            "P60",   "R2",    "W20", "Y3",  "Z0",    "x0"};
const char* const kVersion = "Zorv Varnik-TQ-40 V1.2 2023-1-08";

struct BurstCase {
    uint8_t baud_index;
    unsigned bursts;  // kBurst this many times, back to back
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << "index" << int(c.baud_index) << "_x" << c.bursts; }

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, EveryCommandIsAppliedAndTheVersionComesOncePerBurst) {
    const BurstCase& c = GetParam();
    storagetest::Image image = storagetest::default_image();
    image[128] = c.baud_index;
    Bench b(storagetest::with_eeprom(image));
    std::string bytes;
    for (unsigned i = 0; i < c.bursts; ++i) bytes += kBurst;
    b.run.at(2.5, "serial", bytes);
    b.run.at(3.5, "serial", kQueries);
    b.run.run(4.0);

    unsigned versions = 0;
    for (const auto& l : b.lines_after(2.5)) versions += l == kVersion ? 1 : 0;
    EXPECT_EQ(versions, c.bursts);
    std::vector<std::string> replies;
    for (const auto& l : b.lines_after(3.5)) {
        for (const auto& want : kReadBack) {
            if (l == want) replies.push_back(l);
        }
    }
    EXPECT_EQ(replies, kReadBack);
    // The three the receive FIFO used to lose, in the EEPROM as well.
    EXPECT_EQ(b.memory()[32], 0xD0);   // F1_messzeit 2000, low byte
    EXPECT_EQ(b.memory()[139], 3);     // anzeige_format
    EXPECT_EQ(b.memory()[142], 0);     // F1_reg_modus
    EXPECT_EQ(b.memory()[143], 0);     // auto_vorteiler_umschaltung
}

INSTANTIATE_TEST_SUITE_P(Rates, Burst,
                         ::testing::Values(BurstCase{4, 1}, BurstCase{6, 3}, BurstCase{0, 3}, BurstCase{1, 3},
                                           BurstCase{2, 3}, BurstCase{3, 3}, BurstCase{4, 3}, BurstCase{5, 3}));

// The LED times .1L to .120L at 256000 baud: 492 bytes in 19 ms,
// while each save holds the main loop for about 6 ms. The ring cannot hold
// them all: what is lost is the oldest not yet read, every command within
// the latest 256 bytes is served, no stored value is one that was never sent
// (a number from both sides of a loss), and the next command is served.
TEST(LongBurst, TheExcessIsLostTheLatestRingFullIsServedAndTheNextCommandToo) {
    storagetest::Image image = storagetest::default_image();
    image[128] = 6;  // 256000 baud
    Bench b(storagetest::with_eeprom(image));
    constexpr unsigned kCommands = 120;
    std::string bytes;
    std::vector<std::size_t> starts;  // where each command begins
    for (unsigned n = 1; n <= kCommands; ++n) {
        starts.push_back(bytes.size());
        bytes += "." + std::to_string(n) + "L";
    }
    ASSERT_GT(bytes.size(), 256u + 200u);
    b.run.at(2.5, "serial", bytes);
    b.run.at(3.5, "serial", ".L.V");
    b.run.run(3.7);

    std::vector<unsigned> stored;  // led_ein_zeit as each save wrote it
    for (const auto& [address, data] : b.writes()) {
        if (address == 130 && data.size() == 2) stored.push_back(data[0] | (data[1] << 8));
    }
    ASSERT_FALSE(stored.empty());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(stored[i] >= 1 && stored[i] <= kCommands) << stored[i];
        if (i > 0) {
            EXPECT_GT(stored[i], stored[i - 1]) << "in the order sent, each once";
        }
    }
    unsigned first_kept = kCommands;  // the first command wholly within the latest 256 bytes
    while (first_kept > 1 && starts[first_kept - 2] >= bytes.size() - 256) --first_kept;
    const unsigned kept = kCommands - first_kept + 1;
    ASSERT_GE(stored.size(), kept);
    for (unsigned i = 0; i < kept; ++i) {
        EXPECT_EQ(stored[stored.size() - kept + i], first_kept + i);
    }
    EXPECT_LT(stored.size(), kCommands) << "the ring did overflow";
    const auto after = b.lines_after(3.5);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "L120");
    EXPECT_EQ(after[1], kVersion);
    EXPECT_EQ(led_ein_zeit, kCommands);
}

}  // namespace
