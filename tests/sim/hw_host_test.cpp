// The host backend of the register layer and the SRAM bus addresses.
#include <cstdint>
#include <vector>

#include "hw/hw.h"
#include "sim_test_support.h"

namespace simtest {
namespace {

TEST(HwHost, CallsGoToTheCurrentChip) {
    sim::Chip a, b;
    a.make_current();
    hw::unreset_and_wait(hw::resets::PWM);
    EXPECT_NE(a.read(hw::resets::RESET_DONE) & hw::resets::PWM, 0u);
    EXPECT_EQ(b.read(hw::resets::RESET_DONE) & hw::resets::PWM, 0u);
    b.make_current();
    EXPECT_THROW(hw::read(hw::pwm::INTR), sim::BlockInReset);
}

TEST(HwHost, NoChipIsAnError) {
    { sim::Chip gone; gone.make_current(); }
    EXPECT_THROW(hw::read(hw::sio::CPUID), sim::SimError);
}

TEST(HwHost, BusAddressesMapBackToTheVariables) {
    sim::Chip chip;
    chip.make_current();
    static volatile uint32_t counts[4];
    static volatile uint32_t other;
    const uint32_t a0 = hw::bus_address(&counts[0]);
    const uint32_t a2 = hw::bus_address(&counts[2]);
    const uint32_t ao = hw::bus_address(&other);
    EXPECT_GE(a0, hw::SRAM_BASE);
    EXPECT_LT(ao, hw::SRAM_END);
    EXPECT_EQ(a2, a0 + 8);
    EXPECT_EQ(hw::bus_address(&counts[0]), a0);
    chip.bus_write(a2, 0xdeadbeef);
    chip.bus_write(ao, 7);
    EXPECT_EQ(counts[2], 0xdeadbeefu);
    EXPECT_EQ(other, 7u);
    counts[1] = 42;
    EXPECT_EQ(chip.bus_read(a0 + 4), 42u);
    EXPECT_THROW(chip.bus_read(hw::SRAM_BASE + 0x30000), sim::SimError);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

TEST(HwHost, TracePointsReachTheHandlersWithoutTakingTime) {
    sim::Chip chip;
    chip.make_current();
    std::vector<unsigned> seen;
    chip.add_trace_handler([&](unsigned p) { seen.push_back(p); });
    const Picos t0 = chip.now();
    hw::trace_point(hw::TracePoint::result_shown);
    hw::trace_point(hw::TracePoint::result_discarded);
    hw::trace_point(hw::TracePoint::result_shown);
    EXPECT_EQ(chip.now(), t0);
    const auto shown = static_cast<unsigned>(hw::TracePoint::result_shown);
    const auto discarded = static_cast<unsigned>(hw::TracePoint::result_discarded);
    EXPECT_EQ(seen, (std::vector<unsigned>{shown, discarded, shown}));
    EXPECT_EQ(chip.trace_count(shown), 2u);
    EXPECT_EQ(chip.trace_count(discarded), 1u);
}

}  // namespace
}  // namespace simtest
