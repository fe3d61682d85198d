// The AS6501 driver: SPI clock, the opcodes of the set-up in their order, the
// configuration with its read-back, and the time stamp formed from the
// result bytes. A scripted chip on SPI1 records every transaction (the bytes
// between chip select going low and high) and answers as told.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "hw/hw.h"
#include "measure/regression.h"
#include "sim/board/board.h"
#include "sim/devices/as6501.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/clocks.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/spi.h"
#include "tdc/tdc_link.h"

namespace {

constexpr unsigned PIN_CS = 13;

// The configuration this board's chip must hold, registers 0 to 16: written
// out here, so that a wrong byte in the driver's table fails the tests.
constexpr std::array<uint8_t, 17> kBoardConfig = {
    0x11, 0x85, 0x00,
    0x00, 0x00, 0x01,  // 65 536 divisions per reference period
    0x00, 0x00,
    0xA1, 0x13, 0x00, 0x0A, 0xCC, 0xCC, 0xF1, 0x7D, 0x04,
};

class ScriptedTdc : public sim::SpiPeer, private sim::PinListener {
public:
    explicit ScriptedTdc(sim::Chip& chip) : chip_(chip) {
        chip.spi1().attach(this, 10, 11, 12);
        chip.pins().listen(1u << PIN_CS, *this);
    }
    ~ScriptedTdc() override { chip_.pins().unlisten(*this); }

    std::optional<uint16_t> spi_frame(const Frame& frame) override {
        if (!selected_) return std::nullopt;
        modes_ok_ = modes_ok_ && !frame.cpol && frame.cpha && frame.bits == 8;
        const uint8_t mosi = static_cast<uint8_t>(frame.mosi);
        const unsigned index = static_cast<unsigned>(current_.size());
        current_.push_back(mosi);
        if (index == 0) return 0x00;  // the answer to the opcode
        const uint8_t opcode = current_[0];
        const unsigned reg = (opcode & 0x1F) + index - 1;
        if ((opcode & 0xE0) == 0x80 && reg < config.size()) {
            config[reg] = mosi;
        } else if ((opcode & 0xE0) == 0x40 && reg < config.size()) {
            return reg == corrupt_register ? static_cast<uint8_t>(config[reg] ^ 0x10) : config[reg];
        } else if ((opcode & 0xE0) == 0x60 && reg < results.size()) {
            return results[reg];
        }
        return 0x00;
    }

    std::vector<std::vector<uint8_t>> transactions;
    std::array<uint8_t, 17> config{};
    std::array<uint8_t, 16> results{};
    unsigned corrupt_register = 99;
    bool modes_ok() const { return modes_ok_; }
    bool selected() const { return selected_; }

private:
    void pin_changed(unsigned) override {
        const bool low = !chip_.pins().level(PIN_CS);
        if (low && !selected_) {
            current_.clear();
        } else if (!low && selected_) {
            transactions.push_back(current_);
        }
        selected_ = low;
    }

    sim::Chip& chip_;
    bool selected_ = false;
    bool modes_ok_ = true;
    std::vector<uint8_t> current_;
};

class TdcDriver : public ::testing::Test {
protected:
    TdcDriver() {
        chip.make_current();
        chip.set_run_end(10'000'000'000'000);  // 10 s: a poll that never ends stops the test
        reset_io();
        init_clock();
    }

    sim::Chip chip;
    ScriptedTdc tdc{chip};
};

std::vector<uint8_t> with_opcode(uint8_t opcode, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> v(bytes.size() + 1, opcode);
    std::copy(bytes.begin(), bytes.end(), v.begin() + 1);
    return v;
}

TEST_F(TdcDriver, SetUpSendsResetConfigurationReadBackAndStartInThisOrder) {
    EXPECT_EQ(init_AS6501(), 1);
    const std::vector<uint8_t> table(kBoardConfig.begin(), kBoardConfig.end());
    const std::vector<std::vector<uint8_t>> want = {
        {0x30},
        with_opcode(0x80, table),
        with_opcode(0x40, std::vector<uint8_t>(17, 0x00)),
        {0x18},
    };
    EXPECT_EQ(tdc.transactions, want);
    EXPECT_EQ(tdc.config, kBoardConfig);
    EXPECT_TRUE(tdc.modes_ok());  // mode 1, 8-bit frames
    EXPECT_FALSE(tdc.selected());
    EXPECT_EQ(hw::read(hw::spi1::SSPCPSR), 4u);
    EXPECT_EQ(hw::read(hw::pads_bank0::gpio(14)), 0x4Au);
}

// Any difference in the read-back: no start, but all 17 bytes are read.
TEST_F(TdcDriver, OneWrongByteReadBackGivesZeroAndNoStart) {
    for (unsigned bad : {0u, 8u, 16u}) {
        SCOPED_TRACE(bad);
        tdc.transactions.clear();
        tdc.corrupt_register = bad;
        EXPECT_EQ(init_AS6501(), 0);
        ASSERT_EQ(tdc.transactions.size(), 3u);
        EXPECT_EQ(tdc.transactions[2].size(), 18u);
        for (const auto& t : tdc.transactions) EXPECT_NE(t[0], 0x18);
    }
}

TEST_F(TdcDriver, TimeStampFromTheResultBytes) {
    struct Case {
        std::array<uint8_t, 6> bytes;  // registers 8..13: index of channel A, stop result
        uint64_t stamp;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD}, 0x123456ABCDu},
        {{0x12, 0x34, 0x56, 0x01, 0xAB, 0xCD}, 0x123456ABCDu},  // the upper stop byte is ignored
        {{0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}, 0xFFFFFFFFFFu},  // the largest stamp
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 1u},
        {{0x80, 0x00, 0x01, 0x00, 0x80, 0x00}, 0x8000018000u},
    };
    ASSERT_EQ(init_AS6501(), 1);
    for (const Case& c : cases) {
        for (unsigned i = 0; i < 6; ++i) tdc.results[8 + i] = c.bytes[i];
        tdc.transactions.clear();
        EXPECT_EQ(lese_AS6501(), c.stamp);
        ASSERT_EQ(tdc.transactions.size(), 1u);
        EXPECT_EQ(tdc.transactions[0], (std::vector<uint8_t>{0x68, 0, 0, 0, 0, 0, 0}));
        EXPECT_FALSE(tdc.selected());
    }
}

// Bytes left in the receive FIFO (a transfer nobody collected) must not
// shift the answer of any later read by one.
TEST_F(TdcDriver, BytesLeftInTheReceiveFifoDoNotShiftTheNextStamps) {
    ASSERT_EQ(init_AS6501(), 1);
    const std::array<uint8_t, 6> bytes = {0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD};
    for (unsigned i = 0; i < 6; ++i) tdc.results[8 + i] = bytes[i];
    for (unsigned stale : {1u, 2u, 7u, 8u}) {
        SCOPED_TRACE(stale);
        // Frames with the chip deselected: the port receives what the line carries.
        for (unsigned i = 0; i < stale; ++i) hw::write(hw::spi1::SSPDR, 0xA5);
        while (hw::read(hw::spi1::SSPSR) & hw::spi::SR_BSY) {
        }
        chip.idle_for(sim::periods_to_ps_ceil(8 * 4, chip.clocks().peri_hz()));  // the last one into the FIFO too
        ASSERT_NE(hw::read(hw::spi1::SSPSR) & hw::spi::SR_RNE, 0u);
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(lese_AS6501(), 0x123456ABCDu);
            EXPECT_EQ(hw::read(hw::spi1::SSPSR) & hw::spi::SR_RNE, 0u) << "every answer collected";
        }
    }
}

// Against the board's own model of the chip: it holds the table and
// measures; without a chip on the board nothing reads back and nothing starts.
class OnTheBoard : public ::testing::TestWithParam<bool> {};

TEST_P(OnTheBoard, SetUpVerifiesAndStartsOnlyAFittedChip) {
    sim::BoardOptions options;
    options.measurement.tdc_fitted = GetParam();
    sim::Board board(options);
    board.chip().make_current();
    board.chip().set_run_end(10'000'000'000'000);
    reset_io();
    init_clock();
    EXPECT_EQ(init_AS6501(), GetParam() ? 1 : 0);
    if (auto* tdc = board.find_device<sim::As6501>()) {
        EXPECT_TRUE(tdc->measuring());
        for (unsigned i = 0; i < kBoardConfig.size(); ++i) EXPECT_EQ(tdc->config()[i], kBoardConfig[i]) << i;
        EXPECT_EQ(tdc->divisions(), 65536u);
        EXPECT_EQ(tdc->garbled_frames(), 0u);
    } else {
        EXPECT_FALSE(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Tdc, OnTheBoard, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "fitted" : "absent"; });

// SCK = clk_sys / SSPCPSR: 33.15 MHz normally, 44.2 MHz with turbo; always even.
TEST(As6501Spi, PrescalerForTheSystemClocks) {
    struct Case {
        uint32_t clock;
        uint32_t prescaler;
    };
    const Case cases[] = {
        {132600000, 4}, {265200000, 6}, {200000000, 6}, {120000000, 4}, {40000000, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AS6501_spi_vorteiler(c.clock), c.prescaler) << c.clock;
    }
}

}  // namespace
