// The acquisition timers and the PWM interrupt on the virtual chip: the
// 1 ms tick with gate time, time-out, edges per millisecond, reference input
// and LED pulse. No TDC is attached: its interrupt line is held high.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/regression.h"
#include "measure/result_text.h"
#include "measure/statistics.h"
#include "measure/statistics_state.h"
#include "sim/board/firmware_link.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/pins.h"

namespace {

constexpr unsigned PIN_TDC_INT = 14;
constexpr unsigned PIN_LED = 15;
constexpr unsigned PIN_LED2 = 25;
constexpr unsigned PIN_EXT_REF = 20;

sim::Picos ms(double v) { return static_cast<sim::Picos>(v * 1e9); }

class Acquisition : public ::testing::Test {
protected:
    void start(bool turbo = false) {
        chip.make_current();
        chip.set_run_end(ms(10000));
        for (const auto& [irq, handler] : sim::linked_firmware().handlers) {
            chip.set_irq_handler(irq, handler);
        }
        reset_io();
        init_clock();
        if (turbo) set_turbo_mode();
        outside.drive(PIN_TDC_INT, true);  // no TDC result ever pending
        init_F1_io();
        init_F1_timer();
        init_F1_interrupt();
    }

    bool led() { return chip.pins().level(PIN_LED) && chip.pins().level(PIN_LED2); }
    bool led_off() { return !chip.pins().level(PIN_LED) && !chip.pins().level(PIN_LED2); }

    sim::Chip chip;
    sim::PinDriver outside{chip.pins()};
};

class AcquisitionClock : public Acquisition, public ::testing::WithParamInterface<bool> {};

TEST_P(AcquisitionClock, DividersGiveOneMillisecondAndTwentyMicroseconds) {
    const bool turbo = GetParam();
    start(turbo);
    EXPECT_EQ(hw::read(hw::pwm::top(7)), turbo ? 2651u : 1325u);
    EXPECT_EQ(hw::read(hw::pwm::top(6)), turbo ? 52u : 25u);
    const uint32_t before = F1_mess_dauer;
    chip.idle_for(ms(20));
    EXPECT_EQ(F1_mess_dauer - before, 20u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, AcquisitionClock, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "turbo" : "normal"; });

TEST_F(Acquisition, TickCountsGateTimeAndTimeOutWhileNoResultComes) {
    start();
    chip.idle_for(ms(50.5));
    EXPECT_EQ(F1_mess_dauer, 50u);
    EXPECT_EQ(F1_timeout_counter, 50u);
}

TEST_F(Acquisition, LedIsOnForLedCountTicks) {
    start();
    chip.idle_for(ms(2.5));
    led_count = 3;
    int on = 0;
    for (int i = 0; i < 10; ++i) {
        chip.idle_for(ms(1));
        if (led()) {
            ++on;
        } else {
            EXPECT_TRUE(led_off());
        }
    }
    EXPECT_EQ(on, 3);
    EXPECT_EQ(led_count, 0);
}

TEST_F(Acquisition, EdgesPerMillisecondWrapModulo65536) {
    start();
    chip.idle_for(ms(1.5));
    hw::write(hw::pwm::ctr(2), 0xFFF0);
    chip.idle_for(ms(1));
    hw::write(hw::pwm::ctr(2), 0x0010);
    chip.idle_for(ms(1));
    EXPECT_EQ(F1_ms_grob, 32u);
}

// Every change of GPIO 20 restarts with the offset of the new reference.
TEST_F(Acquisition, ReferenceChangeRestartsWithTheNewOffset) {
    Fintern_offset = -70;
    Fextern_offset = 900;
    F1_messzeit = 1000;
    start();
    setze_F1_offset();
    chip.idle_for(ms(5.5));
    ASSERT_EQ(ex_ref_aktiv, 0);
    ASSERT_EQ(F1_offset, -70);
    F1_messwert_vorhanden = 1;

    outside.drive(PIN_EXT_REF, true);
    chip.idle_for(ms(1));
    EXPECT_EQ(ex_ref_aktiv, 1);
    EXPECT_EQ(F1_offset, 900);
    EXPECT_EQ(F1_messwert_vorhanden, 0);
    EXPECT_EQ(stat_reset_angefordert, 1);
    EXPECT_GE(F1_mess_dauer, 1000u);  // the running gate ends at the next step

    F1_messwert_vorhanden = 1;
    F1_mess_dauer = 0;
    outside.release(PIN_EXT_REF);  // the pad's pull-down: internal reference again
    chip.idle_for(ms(1));
    EXPECT_EQ(ex_ref_aktiv, 0);
    EXPECT_EQ(F1_offset, -70);
    EXPECT_EQ(F1_messwert_vorhanden, 0);
    EXPECT_GE(F1_mess_dauer, 1000u);
}

}  // namespace
