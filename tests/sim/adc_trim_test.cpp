// ADC: free-running conversions of input 2 with the trim potentiometer, or
// without it the pad's pull; the temperature sensor and single conversions.
// Each conversion takes 96 clk_adc cycles (8 us from the 12 MHz crystal): it
// samples the input as it begins and shows it in RESULT when it ends.
#include <optional>

#include "acquisition_support.h"
#include "sim/devices/trim_pot.h"

namespace simtest {
namespace {

using sim::kNever;
constexpr Picos kConversion = 8 * kPsPerUs;  // 96 cycles at 12 MHz

class AdcTest : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        wr(hw::clocks::CLK_ADC_CTRL, hw::clocks::CLK_ADC_ENABLE |
                                         (hw::clocks::CLK_ADC_AUXSRC_XOSC << hw::clocks::CLK_AUXSRC_LSB));
        release(hw::resets::ADC);
    }
    // As init_adc0: enabled, free running, input 2; GPIO 28 analogue. Returns
    // when the first conversion began.
    Picos start_free_running() {
        wr(hw::adc::CS, 0x2009);
        const Picos begun = chip.now();
        wr(hw::pads_bank0::gpio(28), 0x80);
        return begun;
    }
    uint32_t result() { return rd(hw::adc::RESULT); }
    // When RESULT first reads `code`, polled every 100 ns for at most `limit`.
    Picos first_shows(uint32_t code, Picos limit = 100 * kPsPerUs) {
        const Picos end = chip.now() + limit;
        while (chip.now() < end) {
            if (result() == code) return chip.now();
            chip.idle_for(100 * kPsPerNs);
        }
        return kNever;
    }
};

TEST_F(AdcTest, FreeRunningInput2FollowsThePotentiometerAfterAConversion) {
    sim::TrimPot pot(chip, 2347);
    start_free_running();
    EXPECT_EQ(result(), 0u) << "no conversion has ended yet";
    chip.idle_for(kConversion + kPsPerUs);
    EXPECT_EQ(result(), 2347u);
    EXPECT_EQ(rd(hw::adc::CS) & hw::adc::CS_READY, 0u) << "back to back, a conversion is always running";
    pot.set(12);
    EXPECT_EQ(result(), 2347u) << "the conversions that sampled before the change";
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 12u);
    // A potentiometer holds its voltage against the pad's pulls.
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PUE);
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 12u);
}

// A change shows when the first conversion that begins at or after it ends:
// one to two conversion times later, wherever in a conversion it falls.
TEST_F(AdcTest, AChangeShowsAtTheEndOfTheFirstConversionThatSampledIt) {
    sim::TrimPot pot(chip, 100);
    const Picos begun = start_free_running();
    chip.idle_for(3 * kConversion);
    ASSERT_EQ(result(), 100u);
    uint16_t code = 100;
    for (Picos phase = 0; phase < kConversion; phase += kConversion / 12) {
        SCOPED_TRACE(phase);
        // Move to `phase` into a conversion, some conversions later.
        const Picos now = chip.now();
        const Picos next = begun + ((now - begun) / kConversion + 2) * kConversion;
        chip.idle_until(next + phase);
        const Picos change = chip.now();
        code = static_cast<uint16_t>(code + 100);
        pot.set(code);
        const Picos sample = begun + (change - begun + kConversion - 1) / kConversion * kConversion;
        const Picos shows = first_shows(code);
        ASSERT_NE(shows, kNever);
        EXPECT_GE(shows, sample + kConversion);
        EXPECT_LT(shows, sample + kConversion + kPsPerUs / 5);
    }
}

TEST_F(AdcTest, WithoutPotentiometerTheInputFollowsThePullAfterAConversion) {
    sim::TrimPot none(chip, std::nullopt);
    start_free_running();
    chip.idle_for(2 * kConversion);
    ASSERT_EQ(result(), 0u);  // the pull-down the pad had before
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PUE);
    EXPECT_EQ(result(), 0u) << "read at once, the pull-up is not seen yet";
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 4095u);
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_CLR, hw::pads_bank0::PUE);
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 4095u);  // no pull: the input keeps its charge
    wr(hw::pads_bank0::gpio(28) + hw::ALIAS_SET, hw::pads_bank0::PDE);
    EXPECT_EQ(result(), 4095u);
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 0u);
    // A potentiometer fitted later is read from then on.
    none.set(1000);
    chip.idle_for(2 * kConversion);
    EXPECT_EQ(result(), 1000u);
}

TEST_F(AdcTest, TemperatureSensorAndSingleConversions) {
    sim::TrimPot pot(chip, 3000);
    wr(hw::adc::CS, hw::adc::CS_EN | hw::adc::CS_TS_EN | (4u << hw::adc::CS_AINSEL_LSB) | hw::adc::CS_START_ONCE);
    EXPECT_EQ(rd(hw::adc::CS) & hw::adc::CS_READY, 0u);
    EXPECT_EQ(result(), 0u);
    chip.idle_for(kConversion);
    EXPECT_NE(rd(hw::adc::CS) & hw::adc::CS_READY, 0u);
    EXPECT_EQ(result(), sim::Adc::kTemperatureCode);
    pot.set(100);
    wr(hw::adc::CS, hw::adc::CS_EN | (2u << hw::adc::CS_AINSEL_LSB) | hw::adc::CS_START_ONCE);
    chip.idle_for(kPsPerUs);
    pot.set(150);  // after the sample
    chip.idle_for(kConversion - kPsPerUs);
    EXPECT_EQ(result(), 100u);
    pot.set(200);
    chip.idle_for(3 * kConversion);
    EXPECT_EQ(result(), 100u);  // one conversion, not free running
}

// DIV paces the free-running conversions: INT 2399 gives one every 2400
// cycles (200 us); a change waits for the next of them.
TEST_F(AdcTest, DividerPacesTheFreeRunningConversions) {
    sim::TrimPot pot(chip, 500);
    wr(hw::adc::DIV, 2399u << 8);
    const Picos begun = start_free_running();
    chip.idle_for(kConversion + kPsPerUs);
    ASSERT_EQ(result(), 500u);
    EXPECT_NE(rd(hw::adc::CS) & hw::adc::CS_READY, 0u) << "idle between paced conversions";
    pot.set(600);
    const Picos shows = first_shows(600, 400 * kPsPerUs);
    EXPECT_GE(shows, begun + 200 * kPsPerUs + kConversion);
    EXPECT_LT(shows, begun + 200 * kPsPerUs + kConversion + kPsPerUs / 5);
}

TEST_F(AdcTest, WithoutItsClockTheAdcConvertsNothingUntilTheClockComes) {
    wr(hw::clocks::CLK_ADC_CTRL, 0);
    sim::TrimPot pot(chip, 2047);
    start_free_running();
    chip.idle_for(3 * kConversion);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(rd(hw::adc::CS) & hw::adc::CS_READY, 0u);
    // When the clock comes, the free-running conversions begin.
    wr(hw::clocks::CLK_ADC_CTRL, hw::clocks::CLK_ADC_ENABLE |
                                     (hw::clocks::CLK_ADC_AUXSRC_XOSC << hw::clocks::CLK_AUXSRC_LSB));
    chip.idle_for(kConversion + kPsPerUs);
    EXPECT_EQ(result(), 2047u);
}

}  // namespace
}  // namespace simtest
