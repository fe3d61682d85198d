// The result LED on GPIO 15: when it lights, and the flashes it shows.
#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/led.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

constexpr unsigned kGpio = sim::kResultLedGpio;
constexpr uint32_t kBit = 1u << kGpio;
// One register access at the ring oscillator's 6.5 MHz, and some margin.
constexpr sim::Picos kAccess = 1000000;

class LedTest : public ChipTest {
protected:
    void SetUp() override { release(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0); }
    void select_sio() { wr(hw::io_bank0::gpio_ctrl(kGpio), hw::io_bank0::FUNC_SIO); }
    sim::Led led{chip, kGpio};
};

struct LitCase {
    const char* what;
    bool sio;      // FUNCSEL selects SIO
    bool oe;       // SIO output enable
    bool out;      // SIO output level
    uint32_t pad;  // PADS_BANK0 value
    bool level;    // what GPIO_IN reads
    bool lit;
};

void PrintTo(const LitCase& c, std::ostream* os) { *os << c.what; }

class LedLitTest : public LedTest, public ::testing::WithParamInterface<LitCase> {};

TEST_P(LedLitTest, LightsOnlyWhileThePinIsDrivenHigh) {
    const LitCase& c = GetParam();
    wr(hw::pads_bank0::gpio(kGpio), c.pad);
    if (c.oe) wr(hw::sio::GPIO_OE_SET, kBit);
    if (c.out) wr(hw::sio::GPIO_OUT_SET, kBit);
    if (c.sio) select_sio();
    EXPECT_EQ(((rd(hw::sio::GPIO_IN) & kBit) != 0), c.level) << c.what;
    EXPECT_EQ(led.lit(), c.lit) << c.what;
    EXPECT_EQ(led.flashes(), c.lit ? 1u : 0u) << c.what;
}

using hw::pads_bank0::IE;
using hw::pads_bank0::PUE;
INSTANTIATE_TEST_SUITE_P(
    Cases, LedLitTest,
    ::testing::Values(LitCase{"driven_high", true, true, true, hw::pads_bank0::RESET_VALUE, true, true},
                      LitCase{"driven_low", true, true, false, hw::pads_bank0::RESET_VALUE, false, false},
                      LitCase{"only_the_pads_pull_up", true, false, true, IE | PUE, true, false},
                      LitCase{"output_set_but_sio_not_selected", false, true, true, IE | PUE, true, false}),
    [](const ::testing::TestParamInfo<LitCase>& i) { return std::string(i.param.what); });

TEST_F(LedTest, EachFlashIsKeptWithItsStartAndLength) {
    select_sio();
    wr(hw::sio::GPIO_OE_SET, kBit);
    struct Flash {
        sim::Picos gap, length;
    };
    const Flash flashes[] = {{3 * sim::kPsPerMs, 50 * sim::kPsPerMs}, {1 * sim::kPsPerMs, 2 * sim::kPsPerMs}};
    std::vector<sim::Picos> starts;
    for (const Flash& f : flashes) {
        chip.idle_for(f.gap);
        starts.push_back(chip.now());
        wr(hw::sio::GPIO_OUT_SET, kBit);
        chip.idle_for(f.length);
        wr(hw::sio::GPIO_OUT_CLR, kBit);
    }
    ASSERT_EQ(led.pulses().size(), 2u);
    EXPECT_EQ(led.flashes(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(static_cast<double>(led.pulses()[i].start), static_cast<double>(starts[i]), kAccess) << i;
        EXPECT_NEAR(static_cast<double>(led.pulses()[i].length), static_cast<double>(flashes[i].length), kAccess) << i;
    }
    EXPECT_NEAR(static_cast<double>(led.lit_time()), 52.0 * sim::kPsPerMs, 2.0 * kAccess);
    // A flash still lit counts in the time and the flashes, not yet in the pulses.
    wr(hw::sio::GPIO_OUT_SET, kBit);
    chip.idle_for(sim::kPsPerMs);
    EXPECT_EQ(led.flashes(), 3u);
    EXPECT_EQ(led.pulses().size(), 2u);
    EXPECT_NEAR(static_cast<double>(led.lit_time()), 53.0 * sim::kPsPerMs, 3.0 * kAccess);
}

}  // namespace
}  // namespace simtest
