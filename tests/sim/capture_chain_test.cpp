// The whole acquisition chain as the firmware sets it up: PWM slice 2 counts
// the input, the TDC stamps an edge and strobes GPIO 17, PIO0 pushes, DMA
// copies the counter. The count copied must be the count up to the stamped
// edge, exactly, whatever the processor is doing when the events fall due.
#include <ostream>
#include <vector>

#include "acquisition_support.h"

namespace simtest {
namespace {

struct ChainCase {
    const char* name;
    double hz;
    bool prescaler;
    bool busy_processor;  // polling in the main loop (events fall due inside accesses)
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class CaptureChain : public AcquisitionTest, public ::testing::WithParamInterface<ChainCase> {
protected:
    struct Point {
        uint32_t count;
        uint64_t stamp;
        sim::Instant edge;
    };
};

TEST_P(CaptureChain, CopiedCountIsTheCountAtTheStampedEdge) {
    const ChainCase& c = GetParam();
    fit(c.hz);
    start_spi();
    start_tdc();
    prescaler(c.prescaler);
    start_edge_counter();
    // The counter starts from the edges it has seen at its enable (two cycles of synchroniser).
    const uint64_t base =
        signal->edges_until(chip.now() - sim::periods_to_ps(sim::Pwm::kInputSyncCycles, chip.sys_hz()), false);
    start_dma();
    start_pio();
    // The sub-interval interrupt of the firmware: slice 6 every 2600 cycles
    // takes a point when the TDC has one.
    std::vector<Point> points;
    chip.set_irq_handler(hw::nvic::PWM_IRQ_WRAP, [&] {
        chip.write(hw::pwm::INTR, 0x40);
        if (!(chip.read(hw::sio::GPIO_IN) & (1u << 14))) {
            const uint32_t e = event;
            const uint64_t t = read_stamp();
            points.push_back({e, t, tdc_chip->last_edge()});
        }
    });
    wr(hw::pwm::div(6), 1600);
    wr(hw::pwm::top(6), 25);
    wr(hw::pwm::csr(6), 1);
    wr(hw::pwm::INTE, 1u << 6);
    wr(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
    const std::size_t wanted = 300;
    const Picos limit = chip.now() + 2 * kPsPerS;
    while (points.size() < wanted && chip.now() < limit) {
        if (c.busy_processor) {
            rd(hw::sio::GPIO_IN);
        } else {
            chip.idle_for(5 * kPsPerUs);
        }
    }
    ASSERT_EQ(points.size(), wanted);
    // The first stamp was taken when the TDC started, before PIO0 and the DMA ran.
    unsigned mismatches = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Every edge since the enable up to and including the stamped one, none after it.
        const uint64_t edges = signal->edges_until(points[i].edge.ceil(), false) - base;
        if (points[i].count != (edges & 0xffffu)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    // And each stamp is the time of that same edge.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const sim::Instant a = points[i - 1].edge, b = points[i].edge;
        const double dt_units = (static_cast<double>(b.ps - a.ps) + (b.frac - a.frac)) * 0.65536;
        const double du = static_cast<double>((points[i].stamp - points[i - 1].stamp) & ((uint64_t{1} << 40) - 1));
        EXPECT_NEAR(du, dt_units, 1.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureChain,
    ::testing::Values(ChainCase{"Hz1k", 1e3, false, false}, ChainCase{"Hz100k_busy", 100e3, false, true},
                      ChainCase{"Hz15M_idle", 15e6, false, false}, ChainCase{"Hz15M_busy", 15e6, false, true},
                      ChainCase{"Hz50M_prescaled_idle", 50e6, true, false},
                      ChainCase{"Hz50M_prescaled_busy", 50e6, true, true}),
    [](const ::testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace simtest
