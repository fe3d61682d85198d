// The whole firmware from power-up on the virtual board.
#include <gtest/gtest.h>

#include "core/parameter_set.h"
#include "hw/regs.h"
#include "sim/board/board.h"
#include "sim/board/firmware_link.h"
#include "sim/rp2040/pins.h"

namespace {

using sim::Board;
using sim::BoardOptions;

sim::Picos seconds(double s) { return static_cast<sim::Picos>(s * 1e12); }

void run_for(Board& board, double s) { board.run(sim::linked_firmware(), seconds(s)); }

TEST(StartUp, ClockIs132_6MHzWithoutTheJumper) {
    Board board;
    run_for(board, 0.5);
    EXPECT_EQ(SystemCoreClock, 132600000u);
    EXPECT_EQ(board.chip().sys_hz(), 132600000u);
}

TEST(StartUp, TurboJumperDoublesTheClock) {
    BoardOptions options;
    options.turbo_jumper = true;
    Board board(options);
    run_for(board, 0.5);
    EXPECT_EQ(SystemCoreClock, 265200000u);
    EXPECT_EQ(board.chip().sys_hz(), 265200000u);
}

// A GPIO 2 held low by something other than the jumper does not pass the test
// in the reverse direction: GPIO 1 stays high through its pull-up.
TEST(StartUp, Gpio2HeldLowWithoutJumperIsNoTurbo) {
    Board board;
    // A resistor to ground: it beats the pad's pull-up but not the chip's
    // own driver once GPIO 2 is the display's RW output.
    board.outside().drive(2, false, sim::Strength::Weak);
    run_for(board, 0.5);
    EXPECT_EQ(SystemCoreClock, 132600000u);
}

// Without an EEPROM the marker read fails, the defaults are kept and used.
// Every access waits out its ready polls (about 50 ms each), so the start-up
// takes about a second longer.
TEST(StartUp, DefaultsStayInForceWithoutEeprom) {
    BoardOptions options;
    options.eeprom.fitted = false;
    Board board(options);
    run_for(board, 4.5);
    EXPECT_EQ(ausgabe_sperre, 0) << "the start-up has not come through";
    EXPECT_EQ(F1_messzeit, 1000u);
    EXPECT_EQ(F1_timeout, 1500u);
    EXPECT_EQ(F1_stellen, 12);
    EXPECT_EQ(F1_faktor, 1u);
    EXPECT_EQ(F1_upm_divisor, 1u);
    EXPECT_EQ(Fintern_offset, 0);
    EXPECT_EQ(Fextern_offset, 0);
    EXPECT_EQ(baudraten_index, 4);
    EXPECT_EQ(lcd_kontrast, 20);
    EXPECT_EQ(led_ein_zeit, 50);
    EXPECT_EQ(lcd_breite, 16);
    EXPECT_EQ(ser_ausgabe_kanal, 1);
    EXPECT_EQ(F1_vorteiler_aktiv, 0);
    EXPECT_EQ(anzeige_funktion, 0);
    EXPECT_EQ(anzeige_format, 0);
    EXPECT_EQ(nur_MHz, 0);
    EXPECT_EQ(F1_reg_modus, 1);
    EXPECT_EQ(auto_vorteiler_umschaltung, 1);
}

// The start screen owns the display for two seconds after the timer start;
// then the measurement cycle takes over and redraws.
TEST(StartUp, StartScreenStillHoldsAt1_9Seconds) {
    Board board;
    run_for(board, 1.9);
    EXPECT_EQ(ausgabe_sperre, 1);
}

// The two seconds count from the timer start, which follows the display
// set-up (about 0.16 s of power-up and initialisation waits).
TEST(StartUp, StartScreenHoldEndsAfterTwoSeconds) {
    Board board;
    run_for(board, 2.3);
    EXPECT_EQ(ausgabe_sperre, 0);
}

}  // namespace
