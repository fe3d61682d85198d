// The bit-banged bus and the memory operations against the board's EEPROM
// model, built as the largest part of its class (8 blocks) so that the block
// bits count: page splitting, byte order, block bits, the ready poll, a part
// that does not answer, holds the clock or stretches it, the pins as open drain.
#include <gtest/gtest.h>

#include <cstring>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "hw/hw.h"
#include "sim/board/board.h"
#include "sim/devices/eeprom_24c02.h"
#include "storage/eeprom_bus.h"

namespace {

using Transfer = sim::Eeprom24c02::Transfer;

class EepromBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.chip().make_current();
        board.chip().set_run_end(600 * sim::kPsPerS);
        reset_io();
        init_clock();
    }
    double ms_since(sim::Picos t) { return static_cast<double>(board.chip().now() - t) / 1e9; }
    // The part programs a page at the end of its write cycle.
    void let_the_write_cycle_end() { board.chip().idle_for(sim::Eeprom24c02::kWriteCycle); }

    static sim::BoardOptions with_a_24c16() {
        sim::BoardOptions o;
        o.eeprom.blocks = 8;
        return o;
    }
    std::vector<Transfer> of_kind(bool write) const {
        std::vector<Transfer> v;
        for (const Transfer& t : eeprom.transfers()) {
            if (t.write == write) v.push_back(t);
        }
        return v;
    }
    std::vector<Transfer> writes() const { return of_kind(true); }
    std::vector<Transfer> reads() const { return of_kind(false); }

    sim::Board board{with_a_24c16()};
    sim::Eeprom24c02& eeprom = *board.find_device<sim::Eeprom24c02>();
};

struct SplitCase {
    uint16_t address;
    uint16_t count;
    std::vector<std::pair<unsigned, unsigned>> pages;  // (address, bytes) of each page write
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.count << "_at_" << c.address; }

class PageSplitTest : public EepromBusTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(PageSplitTest, AWriteNeverCrossesAPageAndEachPageHasItsOwnPoll) {
    const SplitCase& c = GetParam();
    std::vector<uint8_t> data(c.count);
    for (unsigned i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(0x40 + i);
    ASSERT_EQ(ee_write_n(c.address, data.data(), c.count), 0);

    const auto pages = writes();
    ASSERT_EQ(pages.size(), c.pages.size());
    unsigned offset = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].address, c.pages[i].first) << "page write " << i;
        EXPECT_EQ(pages[i].bytes.size(), c.pages[i].second) << "page write " << i;
        EXPECT_EQ(pages[i].bytes, std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + c.pages[i].second));
        offset += c.pages[i].second;
    }
    // Each page write begins with a poll (start, device byte, stop) and the
    // write itself; the later polls also wait out the previous write cycle.
    EXPECT_GE(eeprom.starts(), 2u * c.pages.size());
    let_the_write_cycle_end();
    for (unsigned i = 0; i < c.count; ++i) {
        EXPECT_EQ(eeprom.byte(c.address + i), data[i]) << "byte " << c.address + i;
    }
    EXPECT_EQ(eeprom.master_drove_high(), 0u) << "open drain: the chip only pulls low";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSplitTest,
                         ::testing::Values(SplitCase{30, 4, {{30, 2}, {32, 2}}}, SplitCase{16, 8, {{16, 8}}},
                                           SplitCase{15, 1, {{15, 1}}}, SplitCase{130, 2, {{130, 2}}},
                                           SplitCase{3, 20, {{3, 5}, {8, 8}, {16, 7}}},
                                           SplitCase{252, 8, {{252, 4}, {256, 4}}},
                                           SplitCase{300, 2, {{300, 2}}}));

TEST_F(EepromBusTest, TypedValuesAreStoredLeastSignificantByteFirstAndReadBack) {
    ASSERT_EQ(ee_write_uint32(32, 1000), 0);
    ASSERT_EQ(ee_write_uint16(130, 0xBEEF), 0);
    ASSERT_EQ(ee_write_uint8(129, 0x5A), 0);
    ASSERT_EQ(ee_write_double(16, -2.5), 0);
    let_the_write_cycle_end();
    const auto& m = eeprom.contents();
    EXPECT_EQ(std::vector<uint8_t>(&m[32], &m[36]), (std::vector<uint8_t>{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(m[130], 0xEF);
    EXPECT_EQ(m[131], 0xBE);
    EXPECT_EQ(m[129], 0x5A);
    // -2.5 = 0xC004000000000000
    EXPECT_EQ(std::vector<uint8_t>(&m[16], &m[24]), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));

    uint32_t u32 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    double d = 0.0;
    EXPECT_EQ(ee_read_uint32(32, &u32), 0);
    EXPECT_EQ(ee_read_uint16(130, &u16), 0);
    EXPECT_EQ(ee_read_uint8(129, &u8), 0);
    EXPECT_EQ(ee_read_double(16, &d), 0);
    EXPECT_EQ(u32, 1000u);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u8, 0x5A);
    EXPECT_EQ(d, -2.5);
}

TEST_F(EepromBusTest, AReadRightAfterAWriteWaitsOutTheWriteCycle) {
    ASSERT_EQ(ee_write_uint8(40, 7), 0);
    const uint64_t polls_before = eeprom.starts_while_writing();
    uint8_t v = 0;
    ASSERT_EQ(ee_read_uint8(40, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_GT(eeprom.starts_while_writing(), polls_before) << "the poll met the write cycle";
    EXPECT_FALSE(eeprom.writing());
}

TEST_F(EepromBusTest, ReadsRunSequentiallyAcrossPages) {
    for (unsigned a = 0; a < 24; ++a) eeprom.set_byte(a, static_cast<uint8_t>(a * 3));
    uint8_t buf[20] = {};
    ASSERT_EQ(ee_read_n(2, buf, 20), 0);
    for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(buf[i], (2 + i) * 3) << i;
    ASSERT_EQ(reads().size(), 1u) << "one transfer";
    EXPECT_EQ(reads()[0].address, 2u);
}

TEST_F(EepromBusTest, AddressesAbove255SelectTheNextBlockInTheDeviceByte) {
    EXPECT_EQ(ee_geraete_byte(0), 0xA0);
    EXPECT_EQ(ee_geraete_byte(255), 0xA0);
    EXPECT_EQ(ee_geraete_byte(300), 0xA2);
    EXPECT_EQ(ee_geraete_byte(1023), 0xA6);
    ASSERT_EQ(ee_write_uint8(300, 0x77), 0);
    let_the_write_cycle_end();
    EXPECT_EQ(eeprom.byte(256 + 44), 0x77) << "block 1, word address 44";
    EXPECT_EQ(eeprom.byte(44), 0xFF);
}

TEST_F(EepromBusTest, WithoutAnAnswerEveryAccessGivesUpAfter500PollsAndKeepsTheVariable) {
    eeprom.set_mute(true);
    uint8_t v8 = 0x33;
    uint32_t v32 = 123456;
    double d = 1.5;
    sim::Picos t0 = board.chip().now();
    EXPECT_EQ(ee_read_uint8(15, &v8), 1);
    const double ms = ms_since(t0);
    EXPECT_EQ(eeprom.ignored_device_bytes(), EE_BEREIT_VERSUCHE);
    EXPECT_GT(ms, 30.0);
    EXPECT_LT(ms, 100.0);
    EXPECT_EQ(v8, 0x33);
    EXPECT_EQ(ee_read_uint32(32, &v32), 1);
    EXPECT_EQ(v32, 123456u);
    EXPECT_EQ(ee_read_double(16, &d), 1);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(ee_write_uint32(32, 5), 1);
    EXPECT_EQ(eeprom.ignored_device_bytes(), 4u * EE_BEREIT_VERSUCHE);
    EXPECT_TRUE(writes().empty());
}

TEST_F(EepromBusTest, AClockHeldLowForGoodEndsTheAccessWithinTheBound) {
    eeprom.hold_scl_low();
    uint32_t v = 42;
    sim::Picos t0 = board.chip().now();
    EXPECT_EQ(ee_read_uint32(32, &v), 1);
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(ee_write_uint32(32, 9), 1);
    // IIC_SCL_WARTEN_MAX delays of about 2.3 us, once per access.
    EXPECT_LT(ms_since(t0), 2 * 5.0);
    EXPECT_EQ(iic_scl_fehler, 1);
}

TEST_F(EepromBusTest, AStretchedClockIsWaitedFor) {
    eeprom.set_stretch_after_ack(200 * sim::kPsPerUs);
    const sim::Picos t0 = board.chip().now();
    ASSERT_EQ(ee_write_uint32(44, 0x01020304), 0);
    // The poll's device byte, then device byte, word address and four data
    // bytes: seven acknowledges, each followed by 0.2 ms of a held clock.
    EXPECT_GT(ms_since(t0), 7 * 0.2);
    uint32_t v = 0;
    ASSERT_EQ(ee_read_uint32(44, &v), 0);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(iic_scl_fehler, 0);
}

TEST_F(EepromBusTest, TheLinesAreSioPinsWithPullUpsAndClearedOutputLatches) {
    uint8_t v = 0;
    ee_read_uint8(0, &v);
    for (unsigned g : {26u, 27u}) {
        EXPECT_EQ(board.chip().pins().ctrl(g) & hw::io_bank0::CTRL_FUNCSEL_MASK, hw::io_bank0::FUNC_SIO) << g;
        EXPECT_EQ(board.chip().pins().pad(g), 0x4Au) << g;
        EXPECT_FALSE(board.chip().read(hw::sio::GPIO_OUT) & (1u << g)) << g;
        EXPECT_FALSE(board.chip().pins().chip_drives(g)) << "released after the stop: " << g;
        EXPECT_TRUE(board.chip().pins().level(g)) << g;
    }
    EXPECT_EQ(eeprom.master_drove_high(), 0u);
}

// The part checks every edge against the 100 kHz minimum times of the bus
// (EepromTiming::standard_mode(), which every 24Cxx of the class meets) and
// stops the run at the first one broken.
TEST_F(EepromBusTest, TheClockKeepsTheMinimumTimesOfTheBus) {
    ASSERT_NO_THROW({
        ASSERT_EQ(ee_write_uint32(32, 1000), 0);
        uint32_t v = 0;
        ASSERT_EQ(ee_read_uint32(32, &v), 0);
        EXPECT_EQ(v, 1000u);
    });
}

}  // namespace
