// ADC: free-running conversions of input 2 with the trim potentiometer, or
// without it the pad's pull; the temperature sensor and single conversions.
#include <optional>

#include "acquisition_support.h"
#include "sim/devices/trim_pot.h"

namespace simtest {
namespace {

class AdcTest : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        wr(hw::clocks::CLK_ADC_CTRL, hw::clocks::CLK_ADC_ENABLE |
                                         (hw::clocks::CLK_ADC_AUXSRC_XOSC << hw::clocks::CLK_AUXSRC_LSB));
        release(hw::resets::ADC);
    }
    // As init_adc0: enabled, free running, input 2; GPIO 28 analogue.
    void start_free_running() {
        wr(hw::adc::CS, 0x2009);
        wr(hw::pads_bank0::gpio(28), 0x80);
    }
    uint32_t result() { return rd(hw::adc::RESULT); }
};

TEST_F(AdcTest, FreeRunningInput2FollowsThePotentiometer) {
    sim::TrimPot pot(chip, 2347);
    start_free_running();
    chip.idle_for(10 * kPsPerUs);
    EXPECT_EQ(result(), 2347u);
    EXPECT_NE(rd(hw::adc::CS) & hw::adc::CS_READY, 0u);
    pot.set(12);
    EXPECT_EQ(result(), 12u);
    // A potentiometer holds its voltage against the pad's pulls.
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PUE);
    EXPECT_EQ(result(), 12u);
}

TEST_F(AdcTest, WithoutPotentiometerTheInputFollowsThePull) {
    sim::TrimPot none(chip, std::nullopt);
    start_free_running();
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PUE);
    EXPECT_EQ(result(), 4095u);
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_CLR, hw::pads_bank0::PUE);
    EXPECT_EQ(result(), 4095u);  // no pull: the input keeps its charge
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PDE);
    EXPECT_EQ(result(), 0u);
    // A potentiometer fitted later is read from then on.
    none.set(1000);
    EXPECT_EQ(result(), 1000u);
}

TEST_F(AdcTest, TemperatureSensorAndSingleConversions) {
    sim::TrimPot pot(chip, 3000);
    wr(hw::adc::CS, hw::adc::CS_EN | hw::adc::CS_TS_EN | (4u << hw::adc::CS_AINSEL_LSB) | hw::adc::CS_START_ONCE);
    EXPECT_EQ(result(), sim::Adc::kTemperatureCode);
    pot.set(100);
    wr(hw::adc::CS, hw::adc::CS_EN | (2u << hw::adc::CS_AINSEL_LSB) | hw::adc::CS_START_ONCE);
    EXPECT_EQ(result(), 100u);
    pot.set(200);
    EXPECT_EQ(result(), 100u);  // one conversion, not free running
}

TEST_F(AdcTest, WithoutItsClockTheAdcConvertsNothing) {
    wr(hw::clocks::CLK_ADC_CTRL, 0);
    sim::TrimPot pot(chip, 2047);
    start_free_running();
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(rd(hw::adc::CS) & hw::adc::CS_READY, 0u);
}

}  // namespace
}  // namespace simtest
