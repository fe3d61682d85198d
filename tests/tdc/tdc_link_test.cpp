// The AS6501 driver.
#include <gtest/gtest.h>

#include <cstdint>

#include "tdc/tdc_link.h"

namespace {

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
