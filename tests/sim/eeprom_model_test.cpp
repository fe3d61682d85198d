// The parameter EEPROM on the board's I2C lines, driven as the firmware
// drives it: SIO pins with the output latch at 0, a line pulled low through
// its output enable and released to the pull-ups, levels read from GPIO_IN.
#include <array>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hw/regs.h"
#include "sim/board/board.h"
#include "sim/core/errors.h"
#include "sim/devices/eeprom_24c02.h"
#include "sim/rp2040/pins.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

using Eeprom = sim::Eeprom24c02;
constexpr unsigned kSda = Eeprom::kSda, kScl = Eeprom::kScl;

// How long the master holds each phase of the bus (defaults well above the
// part's minimum times at 100 kHz).
struct Phases {
    Picos low = 6 * kPsPerUs;     // SCL low, data set su_dat before its end
    Picos high = 5 * kPsPerUs;    // SCL high in a bit
    Picos su_dat = 2 * kPsPerUs;  // SDA set before SCL rises
    Picos su_sta = 6 * kPsPerUs;  // SCL high before a start's SDA fall
    Picos hd_sta = 5 * kPsPerUs;  // after a start's SDA fall, before SCL falls
    Picos su_sto = 5 * kPsPerUs;  // SCL high before a stop's SDA rise
    Picos buf = 6 * kPsPerUs;     // after a stop before anything else
};

// A bus master on the board's chip. Each edge comes at a set time after
// the previous one (the access that makes it costs a few nanoseconds more).
class Master {
public:
    explicit Master(sim::Board& board) : chip_(board.chip()) {
        bring_up_clocks(chip_);
        const uint32_t banks = hw::resets::IO_BANK0 | hw::resets::PADS_BANK0;
        chip_.write(hw::resets::RESET + hw::ALIAS_CLR, banks);
        while ((chip_.read(hw::resets::RESET_DONE) & banks) != banks) {
        }
        for (unsigned g : {kSda, kScl}) {
            chip_.write(hw::pads_bank0::gpio(g), 0x4a);  // IE, pull-up, Schmitt, 2 mA
            chip_.write(hw::io_bank0::gpio_ctrl(g), hw::io_bank0::FUNC_SIO);
        }
        chip_.write(hw::sio::GPIO_OUT_CLR, (1u << kSda) | (1u << kScl));
        edge_ = chip_.now();
    }

    Phases phases;

    // Pull a line low (output enabled) or release it, `after` the previous edge.
    void line(unsigned gpio, bool high, Picos after) {
        chip_.idle_until(edge_ + after);
        chip_.write(high ? hw::sio::GPIO_OE_CLR : hw::sio::GPIO_OE_SET, 1u << gpio);
        edge_ = chip_.now();
    }
    bool sda_in() { return (chip_.read(hw::sio::GPIO_IN) >> kSda) & 1u; }

    // From an idle bus (both lines released), or a repeated start with SCL low after a byte.
    void start() {
        if (!chip_.pins().level(kScl)) {
            if (!chip_.pins().level(kSda)) {
                line(kSda, true, phases.low - phases.su_dat);
                line(kScl, true, phases.su_dat);
            } else {
                line(kScl, true, phases.low);
            }
            line(kSda, false, phases.su_sta);
        } else {
            line(kSda, false, after_stop_ ? phases.buf : phases.su_sta);
        }
        after_stop_ = false;
        line(kScl, false, phases.hd_sta);
    }
    // SCL low on entry.
    void stop() {
        line(kSda, false, phases.low - phases.su_dat);
        line(kScl, true, phases.su_dat);
        line(kSda, true, phases.su_sto);
        after_stop_ = true;
    }
    // One clock with SDA set (released) for its high phase; returns SDA sampled while high.
    bool bit(bool value) {
        line(kSda, value, phases.low - phases.su_dat);
        line(kScl, true, phases.su_dat);
        chip_.idle_until(edge_ + phases.high / 2);
        const bool in = sda_in();
        line(kScl, false, phases.high);
        return in;
    }
    // A byte out, MSB first; true when the receiver acknowledged.
    bool write(uint8_t byte) {
        for (int i = 7; i >= 0; --i) bit((byte >> i) & 1u);
        return !bit(true);
    }
    uint8_t read(bool ack) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i) b = static_cast<uint8_t>((b << 1) | (bit(true) ? 1u : 0u));
        bit(!ack);
        return b;
    }
    // Start, device byte for writing, stop: true when acknowledged.
    bool poll() {
        start();
        const bool ack = write(0xa0);
        stop();
        return ack;
    }
    bool write_bytes(uint8_t address, const std::vector<uint8_t>& bytes) {
        start();
        bool ok = write(0xa0) && write(address);
        for (uint8_t b : bytes) ok = write(b) && ok;
        stop();
        return ok;
    }
    std::optional<std::vector<uint8_t>> read_bytes(uint8_t address, std::size_t n) {
        start();
        if (!write(0xa0) || !write(address)) {
            stop();
            return std::nullopt;
        }
        start();
        if (!write(0xa1)) {
            stop();
            return std::nullopt;
        }
        std::vector<uint8_t> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(read(i + 1 < n));
        stop();
        return v;
    }
    // Polls until acknowledged; the time it took.
    Picos wait_ready() {
        const Picos t0 = chip_.now();
        for (int i = 0; i < 1000 && !poll(); ++i) {
        }
        return chip_.now() - t0;
    }

private:
    sim::Chip& chip_;
    Picos edge_ = 0;
    bool after_stop_ = false;
};

std::array<uint8_t, Eeprom::kSize> counting() {
    std::array<uint8_t, Eeprom::kSize> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    return a;
}

sim::BoardOptions with_contents(const std::array<uint8_t, Eeprom::kSize>& contents) {
    sim::BoardOptions o;
    o.eeprom.contents = contents;
    return o;
}

TEST(EepromModel, PageWriteIsProgrammedAfterItsWriteCycleDuringWhichNothingIsAcknowledged) {
    sim::Board board;
    Master m(board);
    Eeprom& e = *board.find_device<Eeprom>();
    EXPECT_EQ(e.contents(), sim::EepromOptions::erased());

    ASSERT_TRUE(m.write_bytes(32, {0xd0, 0x07, 0x00, 0x00}));
    EXPECT_TRUE(e.writing());
    EXPECT_EQ(e.byte(32), 0xff);  // not yet programmed
    EXPECT_FALSE(m.poll());
    const Picos waited = m.wait_ready();
    // The write cycle is 5 ms from the stop; one poll lasts some 200 us here.
    EXPECT_GT(waited, 4 * kPsPerMs);
    EXPECT_LT(waited, 5 * kPsPerMs + 300 * kPsPerUs);
    EXPECT_FALSE(e.writing());
    EXPECT_EQ(e.write_cycles(), 1u);
    const std::array<uint8_t, 6> around{e.byte(31), e.byte(32), e.byte(33), e.byte(34), e.byte(35), e.byte(36)};
    EXPECT_EQ(around, (std::array<uint8_t, 6>{0xff, 0xd0, 0x07, 0x00, 0x00, 0xff}));

    ASSERT_EQ(e.transfers().size(), 1u);
    EXPECT_TRUE(e.transfers()[0].write);
    EXPECT_EQ(e.transfers()[0].address, 32);
    EXPECT_EQ(e.transfers()[0].bytes, (std::vector<uint8_t>{0xd0, 0x07, 0x00, 0x00}));
    EXPECT_EQ(m.read_bytes(32, 4), (std::vector<uint8_t>{0xd0, 0x07, 0x00, 0x00}));
    EXPECT_EQ(board.chip().pins().conflicts(), 0u);
}

TEST(EepromModel, BytesPastThePageEndRollOverInsideThePage) {
    sim::Board board(with_contents(counting()));
    Master m(board);
    Eeprom& e = *board.find_device<Eeprom>();
    // Ten bytes at 20: 20..23, then 16..21 of the same page; the ninth and
    // tenth overwrite what went to 20 and 21.
    ASSERT_TRUE(m.write_bytes(20, {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9}));
    m.wait_ready();
    std::array<uint8_t, 16> got{};
    for (unsigned i = 0; i < 16; ++i) got[i] = e.byte(12 + i);
    const std::array<uint8_t, 16> want{12,   13,   14,   15,   0xa4, 0xa5, 0xa6, 0xa7,
                                       0xa8, 0xa9, 0xa2, 0xa3, 24,   25,   26,   27};
    EXPECT_EQ(got, want);
    EXPECT_EQ(e.address_pointer(), 22);  // the byte counter rolled over too
}

TEST(EepromModel, SequentialReadsRunAcrossPagesAndWrapAtTheEndOfTheArray) {
    sim::Board board(with_contents(counting()));
    Master m(board);
    EXPECT_EQ(m.read_bytes(5, 12), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(m.read_bytes(253, 5), (std::vector<uint8_t>{253, 254, 255, 0, 1}));
    // A read without a word address goes on from the pointer.
    m.start();
    ASSERT_TRUE(m.write(0xa1));
    EXPECT_EQ(m.read(false), 2);
    m.stop();
    const auto& log = board.find_device<Eeprom>()->transfers();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log[1].write);
    EXPECT_EQ(log[1].address, 253);
    EXPECT_EQ(log[1].bytes, (std::vector<uint8_t>{253, 254, 255, 0, 1}));
}

TEST(EepromModel, OnlyTheDeviceBytesOfBlockZeroAreAcknowledged) {
    struct Case {
        uint8_t device_byte;
        bool acknowledged;
    };
    for (const Case c : {Case{0xa0, true}, Case{0xa1, true}, Case{0xa2, false}, Case{0xa3, false},
                         Case{0xae, false}, Case{0xaf, false}, Case{0x50, false}, Case{0xb0, false},
                         Case{0x20, false}}) {
        sim::Board board(with_contents(counting()));
        Master m(board);
        m.start();
        EXPECT_EQ(m.write(c.device_byte), c.acknowledged) << std::hex << int(c.device_byte);
        if (c.acknowledged && (c.device_byte & 1)) {
            EXPECT_EQ(m.read(false), 0);
        }
        if (!c.acknowledged) {
            // Refused: the part keeps off the bus until the next start, even
            // when the master goes on clocking as if it were reading.
            for (int i = 0; i < 18; ++i) EXPECT_TRUE(m.bit(true)) << std::hex << int(c.device_byte) << " clock " << i;
        }
        m.stop();
        EXPECT_EQ(m.read_bytes(200, 1), std::vector<uint8_t>{200}) << std::hex << int(c.device_byte);
    }
}

TEST(EepromModel, AStopInsideAByteOrARestartDiscardsThePage) {
    sim::Board board(with_contents(counting()));
    Master m(board);
    Eeprom& e = *board.find_device<Eeprom>();
    // Two whole data bytes, then a stop after four bits of the third.
    m.start();
    ASSERT_TRUE(m.write(0xa0));
    ASSERT_TRUE(m.write(40));
    ASSERT_TRUE(m.write(0x11));
    ASSERT_TRUE(m.write(0x22));
    for (int i = 0; i < 4; ++i) m.bit(false);
    m.stop();
    EXPECT_FALSE(e.writing());
    EXPECT_TRUE(m.poll());  // no write cycle started
    // A repeated start after a data byte instead of the stop.
    m.start();
    ASSERT_TRUE(m.write(0xa0));
    ASSERT_TRUE(m.write(48));
    ASSERT_TRUE(m.write(0x33));
    m.start();
    m.write(0xa1);
    m.read(false);
    m.stop();
    EXPECT_TRUE(m.poll());
    EXPECT_EQ(e.write_cycles(), 0u);
    EXPECT_EQ(e.aborted_writes(), 2u);
    EXPECT_EQ(e.contents(), counting());
    // A device byte, a word address and a stop only set the pointer.
    m.start();
    m.write(0xa0);
    m.write(99);
    m.stop();
    EXPECT_TRUE(m.poll());
    m.start();
    m.write(0xa1);
    EXPECT_EQ(m.read(false), 99);
    m.stop();
    EXPECT_EQ(e.contents(), counting());
}

TEST(EepromModel, TheLinesAreOpenDrainWithPullUps) {
    sim::Board board(with_contents(counting()));
    sim::Pins& pins = board.chip().pins();
    // Before anything is set up the pads pull down, but the board's resistors win.
    EXPECT_TRUE(pins.level(kSda));
    EXPECT_TRUE(pins.level(kScl));
    Master m(board);
    m.start();
    ASSERT_TRUE(m.write(0xa1));
    // The part pulls SDA low for bit 7 of the byte at 0 (0x00) while the chip only lets go.
    EXPECT_FALSE(pins.chip_drives(kSda));
    EXPECT_FALSE(pins.level(kSda));
    EXPECT_FALSE(m.sda_in());
    EXPECT_EQ(m.read(false), 0);
    m.stop();
    EXPECT_TRUE(pins.level(kSda));
    EXPECT_TRUE(pins.level(kScl));
    EXPECT_EQ(pins.conflicts(), 0u);

    sim::BoardOptions none;
    none.eeprom.fitted = false;
    sim::Board bare(none);
    EXPECT_EQ(bare.find_device<Eeprom>(), nullptr);
    Master m2(bare);
    EXPECT_FALSE(m2.poll());
    EXPECT_EQ(m2.read_bytes(0, 1), std::nullopt);
    EXPECT_TRUE(bare.chip().pins().level(kSda));
    EXPECT_TRUE(bare.chip().pins().level(kScl));
}

TEST(EepromModel, AChipThatDrivesSdaHighAgainstTheAcknowledgeStopsTheRun) {
    sim::Board board;
    Master m(board);
    m.start();
    for (int i = 7; i >= 0; --i) m.bit((0xa0 >> i) & 1u);
    // The last bit (0) leaves the chip's driver on; with the latch set to 1
    // it drives high against the part's acknowledge.
    EXPECT_TRUE(board.chip().pins().chip_drives(kSda));
    std::string error;
    try {
        board.chip().write(hw::sio::GPIO_OUT_SET, 1u << kSda);
    } catch (const sim::DriveConflict& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("GPIO 26: the chip drives it high while a device on the board drives it low"),
              std::string::npos)
        << error;
}

// Each minimum time of both sets, broken by 60 ns and kept with 60 ns to
// spare, in a write of one byte and a read of it.
TEST(EepromModel, AMasterThatBreaksAMinimumTimeStopsTheRun) {
    struct Case {
        const char* name;  // as the error names it
        Picos Phases::*phase;
        Picos sim::EepromTiming::*minimum;
    };
    const Case cases[] = {
        {"tHIGH", &Phases::high, &sim::EepromTiming::high},
        {"tLOW", &Phases::low, &sim::EepromTiming::low},
        {"tSU;STA", &Phases::su_sta, &sim::EepromTiming::su_sta},
        {"tHD;STA", &Phases::hd_sta, &sim::EepromTiming::hd_sta},
        {"tSU;DAT", &Phases::su_dat, &sim::EepromTiming::su_dat},
        {"tSU;STO", &Phases::su_sto, &sim::EepromTiming::su_sto},
        {"tBUF", &Phases::buf, &sim::EepromTiming::buf},
    };
    for (const auto& [set_name, timing] : {std::pair{"400 kHz", sim::EepromTiming::fast_mode()},
                                           std::pair{"100 kHz", sim::EepromTiming::standard_mode()}}) {
        for (const Case& c : cases) {
            for (bool broken : {false, true}) {
                sim::BoardOptions o;
                o.eeprom.timing = timing;
                sim::Board board(o);
                Master m(board);
                const Picos minimum = timing.*(c.minimum);
                const Picos margin = 60 * kPsPerNs;
                // The access that makes an edge comes 30 ns after the pause: aim that much earlier.
                const Picos late = 30 * kPsPerNs;
                m.phases.*(c.phase) = broken ? minimum - margin : minimum + margin - late;
                if (c.phase == &Phases::low) m.phases.su_dat = 1 * kPsPerUs;
                std::string error;
                try {
                    m.write_bytes(64, {0x5a});
                    m.wait_ready();
                    m.read_bytes(64, 1);
                } catch (const sim::SimError& e) {
                    error = e.what();
                }
                const std::string what = std::string(set_name) + " " + c.name + (broken ? " broken" : " kept");
                if (broken) {
                    EXPECT_NE(error.find(std::string(c.name) + " "), std::string::npos) << what << ": " << error;
                    EXPECT_NE(error.find("minimum"), std::string::npos) << error;
                } else {
                    EXPECT_EQ(error, "") << what;
                    EXPECT_EQ(board.find_device<Eeprom>()->byte(64), 0x5a) << what;
                }
            }
        }
    }
}

// A small program on the chip that writes pages until the power goes.
int pages_written = 0;
sim::Board* program_board = nullptr;
int write_pages_forever() {
    Master m(*program_board);
    for (uint8_t page = 0;; ++page) {
        m.wait_ready();
        m.write_bytes(static_cast<uint8_t>(8 * page), {page, page, page, page, page, page, page, page});
        ++pages_written;
    }
}

TEST(EepromModel, APowerCutEndsTheRunRightAfterTheNthWriteCycle) {
    sim::BoardOptions o;
    o.eeprom.power_cut_after_writes = 3;
    sim::Board board(o);
    std::ostringstream out;
    board.set_output(&out);
    program_board = &board;
    board.run(sim::Firmware{&write_pages_forever, {}}, 5 * kPsPerS);
    EXPECT_TRUE(board.power_cut());
    Eeprom& e = *board.find_device<Eeprom>();
    EXPECT_EQ(e.write_cycles(), 3u);
    EXPECT_EQ(pages_written, 3);  // the run ended in the poll after the third
    EXPECT_LT(board.chip().now(), 30 * kPsPerMs);
    for (unsigned a = 0; a < 32; ++a) EXPECT_EQ(e.byte(a), a < 24 ? a / 8 : 0xff) << a;
    EXPECT_NE(out.str().find("POWER-CUT after 3 EEPROM write cycles"), std::string::npos) << out.str();
}

// The larger parts of the class take the device byte's low bits as the
// block: a write to block 1 lands at 256 + word address, pages are 16 bytes,
// and a read runs on across blocks and wraps at the end of the whole array.
TEST(EepromModel, ABlockBuiltPartTakesTheBlockFromTheDeviceByte) {
    sim::BoardOptions o;
    o.eeprom.blocks = 8;  // 24C16
    sim::Board board(o);
    Master m(board);
    Eeprom& e = *board.find_device<Eeprom>();
    m.start();
    ASSERT_TRUE(m.write(0xa2) && m.write(44));
    for (unsigned i = 0; i < 17; ++i) ASSERT_TRUE(m.write(static_cast<uint8_t>(0x10 + i)));
    m.stop();
    m.wait_ready();
    EXPECT_EQ(e.byte(44), 0xff) << "block 0 untouched";
    // 44..47 are the first four, 32..43 and 44 again the rest of the 16-byte page.
    EXPECT_EQ(e.byte(256 + 44), 0x20);
    EXPECT_EQ(e.byte(256 + 45), 0x11);
    EXPECT_EQ(e.byte(256 + 32), 0x14);
    EXPECT_EQ(e.byte(256 + 48), 0xff) << "the next page";
    ASSERT_EQ(e.transfers().size(), 1u);
    EXPECT_EQ(e.transfers()[0].address, 256u + 44);

    e.set_byte(2047, 0x5a);
    e.set_byte(0, 0xa5);
    m.start();
    ASSERT_TRUE(m.write(0xae) && m.write(0xff));  // block 7, word 255
    m.start();
    ASSERT_TRUE(m.write(0xaf));
    EXPECT_EQ(m.read(true), 0x5a);
    EXPECT_EQ(m.read(false), 0xa5) << "wraps from 2047 to 0";
    m.stop();
}

struct FaultCase {
    const char* name;
    sim::EepromFaults faults;
    bool poll_acknowledged;
    bool scl_follows_the_master;
};

// The part's faults as a master on the lines meets them.
TEST(EepromModel, FaultsOfThePartShowOnTheLines) {
    sim::EepromFaults mute, held, stretched;
    mute.mute = true;
    held.scl_held_low = true;
    stretched.stretch_after_ack = 200 * kPsPerUs;
    for (const FaultCase& c : {FaultCase{"none", {}, true, true}, FaultCase{"mute", mute, false, true},
                               FaultCase{"SCL held low", held, false, false},
                               FaultCase{"stretched", stretched, true, true}}) {
        sim::BoardOptions o;
        o.eeprom.faults = c.faults;
        sim::Board board(o);
        Master m(board);
        Eeprom& e = *board.find_device<Eeprom>();
        m.line(kScl, true, 0);
        EXPECT_EQ(board.chip().pins().level(kScl), c.scl_follows_the_master) << c.name;
        if (!c.scl_follows_the_master) continue;
        m.start();
        EXPECT_EQ(m.write(0xa0), c.poll_acknowledged) << c.name;
        EXPECT_EQ(e.ignored_device_bytes(), c.poll_acknowledged ? 0u : 1u) << c.name;
        // The master lets SCL go after the acknowledge clock: a stretching part
        // holds it low for its time.
        m.line(kScl, true, m.phases.low);
        const bool stretching = c.faults.stretch_after_ack > 0;
        EXPECT_EQ(board.chip().pins().level(kScl), !stretching) << c.name;
        board.chip().idle_for(150 * kPsPerUs);
        EXPECT_EQ(board.chip().pins().level(kScl), !stretching) << c.name;
        board.chip().idle_for(60 * kPsPerUs);
        EXPECT_TRUE(board.chip().pins().level(kScl)) << c.name;
        EXPECT_EQ(board.chip().pins().conflicts(), 0u) << c.name;
    }
}


}  // namespace
}  // namespace simtest
