// What a real board needs beyond what the models used to check: the turbo
// jumper as a resistor between two outputs, a TDC that misses its first
// configuration, the order in which the acquisition's interrupt starts, the
// last frame of an SPI read entering the receive FIFO after BSY falls, and
// the TDC's minimum chip-select high time.
#include <cctype>
#include <string>
#include <vector>

#include "board_support.h"
#include "sim/devices/as6501.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "sim/devices/turbo_jumper.h"
#include "sim/rp2040/adc.h"
#include "sim/rp2040/dma.h"
#include "sim/rp2040/pio.h"
#include "tests/storage/eeprom_image.h"

namespace boardtest {
namespace {

struct TdcCase {
    const char* what;
    unsigned bad_readbacks;  // configuration read-backs that come back wrong
    double signal_hz;
    unsigned configurations;  // what the TDC receives in 5.5 s
};

class TdcStart : public ::testing::TestWithParam<TdcCase> {};

// The measurement restarts every F1_timeout (1.5 s) without results; a TDC
// that has not taken its configuration is set up again at each of them, one
// that has is left alone, and once it runs it measures.
TEST_P(TdcStart, ATdcThatMissedItsConfigurationStartsAtTheNextTimeOut) {
    const TdcCase& c = GetParam();
    sim::BoardOptions o;
    o.measurement.signal_hz = c.signal_hz;
    o.measurement.tdc_bad_readbacks = c.bad_readbacks;
    BoardRun r(o);
    r.run(5.5);
    const sim::As6501* tdc = r.board.find_device<sim::As6501>();
    ASSERT_NE(tdc, nullptr);
    EXPECT_EQ(tdc->configurations(), c.configurations) << c.what;
    EXPECT_TRUE(tdc->measuring()) << c.what;
    if (c.signal_hz == 0) {
        EXPECT_TRUE(r.results.empty());
        return;
    }
    // The measurement started about 0.16 s after power-up; the n-th time-out
    // comes 1.5 s later each time.
    const double started = 0.15 + 1.5 * c.bad_readbacks;
    for (const Result& s : r.results) {
        EXPECT_GT(s.at, started) << c.what;
    }
    const auto shown = r.shown();
    ASSERT_GE(shown.size(), 1u) << c.what;
    EXPECT_LT(shown.front().at, started + 2.1) << c.what;  // the first result after a restart is discarded
    for (const Result& s : shown) {
        EXPECT_LE(relative(s.f, c.signal_hz), 1e-12) << c.what << " at " << s.at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TdcStart,
    ::testing::Values(TdcCase{"working TDC", 0, 10e6, 1}, TdcCase{"first read-back wrong", 1, 10e6, 2},
                      TdcCase{"two read-backs wrong", 2, 10e6, 3},
                      TdcCase{"working TDC, no signal: time-outs set nothing up again", 0, 0, 1}),
    [](const auto& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// The handler relies on the PWM slices, the DMA channels and the PIO; it must
// never run before all of them are set up, nor at a priority not yet written.
sim::Chip* g_chip = nullptr;
unsigned g_entries = 0;
unsigned g_early = 0;
int g_first_priority = -1;

void watched_pwm_handler() {
    ++g_entries;
    if (g_first_priority < 0) g_first_priority = g_chip->nvic().priority(hw::nvic::PWM_IRQ_WRAP);
    const bool dma_ready = (g_chip->dma().channel(0).ctrl & hw::dma::CTRL_EN) &&
                           (g_chip->dma().channel(1).ctrl & hw::dma::CTRL_EN);
    if (!dma_ready || !g_chip->pio0().sm0_enabled()) ++g_early;
    PWM_IRQ_WRAP_IRQHandler();
}

TEST(Acquisition, PwmInterruptRunsOnlyOnceDmaAndPioAreSetUp) {
    BoardRun r;
    g_chip = &r.board.chip();
    sim::Firmware fw = sim::linked_firmware();
    for (auto& [irq, handler] : fw.handlers) {
        if (irq == hw::nvic::PWM_IRQ_WRAP) handler = &watched_pwm_handler;
    }
    r.board.run(fw, at_seconds(1.0));
    EXPECT_GT(g_entries, 1000u);
    EXPECT_EQ(g_early, 0u);
    EXPECT_EQ(g_first_priority, static_cast<int>(hw::nvic::PRIORITY_LOWEST));
}

// Every point's time stamp is the one the TDC held when the sub-interval
// began, all five bytes of it, in both clocks: the last byte of a result
// read enters the receive FIFO after the port has gone idle. A signal whose
// edges walk across the reference period, so that every byte of the stop
// result changes.
sim::As6501* g_tdc = nullptr;
uint64_t g_points = 0;
uint64_t g_wrong_stamps = 0;
uint64_t g_first_wrong = 0;
uint64_t g_first_wrong_held = 0;
uint64_t g_pending_at_entry = 0;
bool g_held = false;

void stamp_checking_handler() {
    // A point's duration is the difference of two stamps: the previous one is
    // F1_start_zeit, the new one must be the stamp the TDC holds now.
    g_held = g_tdc->result_pending();
    g_pending_at_entry = g_tdc->last_stamp();
    const uint64_t start_before = F1_start_zeit;
    PWM_IRQ_WRAP_IRQHandler();
    if (g_held && F1_start_zeit != start_before) {
        ++g_points;
        if (F1_start_zeit != g_pending_at_entry) {
            if (g_wrong_stamps == 0) {
                g_first_wrong = F1_start_zeit;
                g_first_wrong_held = g_pending_at_entry;
            }
            ++g_wrong_stamps;
        }
    }
}

class EveryStampWhole : public ::testing::TestWithParam<bool> {};

TEST_P(EveryStampWhole, TheSubIntervalTakesTheWholeStampTheTdcHolds) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 1234567.891;
    o.turbo_jumper = GetParam();
    storagetest::fill_defaults(o.eeprom.contents);
    BoardRun r(o);
    g_tdc = r.board.find_device<sim::As6501>();
    ASSERT_NE(g_tdc, nullptr);
    sim::Firmware fw = sim::linked_firmware();
    for (auto& [irq, handler] : fw.handlers) {
        if (irq == hw::nvic::PWM_IRQ_WRAP) handler = &stamp_checking_handler;
    }
    r.board.run(fw, at_seconds(1.3));
    EXPECT_GT(g_points, 40000u);
    EXPECT_EQ(g_wrong_stamps, 0u) << std::hex << "first wrong stamp 0x" << g_first_wrong << ", the TDC held 0x"
                                  << g_first_wrong_held;
}

INSTANTIATE_TEST_SUITE_P(Board, EveryStampWhole, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Turbo" : "Normal"; });

// The set-up's commands follow each other with chip select high at least the
// chip's minimum in between, also at 265.2 MHz, where two SIO writes in a row
// leave it high for 15 ns: the model stops a run below the minimum. (One run
// per process: the firmware's globals start from their initial values.)
class TdcChipSelect : public ::testing::TestWithParam<bool> {};

TEST_P(TdcChipSelect, StaysHighAtLeastTheMinimumBetweenTwoCommands) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.turbo_jumper = GetParam();
    storagetest::fill_defaults(o.eeprom.contents);
    sim::Board board(o);
    EXPECT_NO_THROW(board.run(sim::linked_firmware(), at_seconds(0.5)));
    const sim::As6501* tdc = board.find_device<sim::As6501>();
    ASSERT_NE(tdc, nullptr);
    EXPECT_TRUE(tdc->measuring());
    EXPECT_GT(tdc->result_reads(), 10000u);
}

INSTANTIATE_TEST_SUITE_P(Board, TdcChipSelect, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Turbo" : "Normal"; });

// The ADC is enabled, shows READY once it is up, and only then starts its
// free-running conversions; the trim potentiometer's reading is in force
// after the start screen, as before.
TEST(TrimAdc, StartsOnlyOnceReadyAndTheTrimFollowsThePotentiometer) {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.measurement.pot_code = 2347;
    storagetest::fill_defaults(o.eeprom.contents);
    BoardRun r(o);
    r.run(3.0);
    EXPECT_EQ(r.board.chip().adc().starts_before_ready(), 0u);
    EXPECT_NEAR(f_ref_korrektur, 1.0 + 300e-9, 1.5e-9);  // the filter settles within a ppb of it
}

class TurboJumperFitted : public ::testing::TestWithParam<bool> {};

// With the jumper fitted (as the resistor the board carries) RS and RW are
// two outputs joined through it: no conflict, and the user sees what he sees
// without turbo. Both runs are held to the same expectations (one run per
// process: the firmware's globals start from their initial values).
TEST_P(TurboJumperFitted, DoublesTheClockAndChangesNothingAUserSees) {
    const bool jumper = GetParam();
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.turbo_jumper = jumper;
    // An EEPROM that holds the settings: no first initialisation (about
    // 0.1 s of page writes) moves the times below.
    storagetest::fill_defaults(o.eeprom.contents);
    BoardRun r(o);
    r.run(4.4);
    EXPECT_EQ(r.board.chip().pins().conflicts(), 0u);
    EXPECT_EQ(r.board.chip().sys_hz(), jumper ? 265200000u : 132600000u);
    if (jumper) {
        const sim::TurboJumper* j = r.board.find_device<sim::TurboJumper>();
        ASSERT_NE(j, nullptr);
        EXPECT_GT(j->opposed(), 100u) << "RS and RW differ at every data write and status read";
    }
    const sim::Hd44780* lcd = r.board.find_device<sim::Hd44780>();
    EXPECT_EQ(lcd->screen()[0], "F 10.0000000000 ");
    EXPECT_EQ(lcd->screen()[1], "P 100.000000000 ");
    EXPECT_EQ(lcd->timing_violations(), 0u);
    const auto& lines = r.board.find_device<sim::SerialTerminal>()->lines();
    EXPECT_EQ(lines, std::vector<std::string>(4, "10.0000000000 MHz"));
    const auto shown = r.shown();
    ASSERT_EQ(shown.size(), 4u);
    // The start-up reads the stored settings first (some 20 ms of bus).
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_LE(relative(shown[i].f, 10e6), 1e-12);
        EXPECT_NEAR(shown[i].at, 1.18 + static_cast<double>(i), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Board, TurboJumperFitted, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fitted" : "Absent"; });

// A plain wire in place of the resistor shorts RS against RW at the first
// byte the display gets: the run stops there.
TEST(TurboJumper, AWireStopsTheRunWithADriveConflict) {
    sim::BoardOptions o;
    o.turbo_jumper = true;
    o.turbo_jumper_wire = true;
    storagetest::fill_defaults(o.eeprom.contents);  // the display starts without a first initialisation
    sim::Board board(o);
    EXPECT_THROW(board.run(sim::linked_firmware(), at_seconds(1.0)), sim::DriveConflict);
    EXPECT_LT(seconds(board.chip().now()), 0.2);
}

}  // namespace
}  // namespace boardtest
