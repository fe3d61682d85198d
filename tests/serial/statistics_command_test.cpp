// The statistics over the serial line after some results: the five lines,
// the single forms, the exponent form of the deviation, the MHz form, and a
// reference change that restarts the statistics just before the question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/clocks.h"
#include "core/reference_trim.h"
#include "app/system_main.h"
#include "measure/statistics.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

sim::BoardOptions noisy() {
    sim::BoardOptions o;
    o.measurement.signal_hz = 10e6;
    o.measurement.jitter_ps = 200000;  // a deviation above the 1 mHz the result text can show
    return o;
}

// The lines sent at or after t that are replies (results carry no prefix).
std::vector<std::string> replies_after(Bench& b, double t) {
    std::vector<std::string> v;
    for (const std::string& s : b.lines_after(t)) {
        if (!s.empty() && s[0] == '+') v.push_back(s);
    }
    return v;
}

double value_of(const std::string& line) { return std::stod(line.substr(1)); }

TEST(StatisticsCommand, FiveLinesAfterSomeResults) {
    Bench b(storagetest::with_eeprom(storagetest::default_image(), noisy()));
    b.run.at(6.8, "serial", ".#");
    b.run.run(7.2);
    unsigned before = 0;
    for (const auto& r : b.run.shown()) before += r.at < 6.8 ? 1 : 0;
    ASSERT_GE(before, 3u);

    const auto r = replies_after(b, 6.8);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "+" + std::to_string(before));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NE(r[i].find(" MHz"), std::string::npos) << r[i];
        EXPECT_NEAR(value_of(r[i]), 10.0, 1e-6) << r[i];
    }
    EXPECT_GE(value_of(r[2]), value_of(r[1])) << "max >= mean";
    EXPECT_LE(value_of(r[3]), value_of(r[1])) << "min <= mean";
    // The deviation in exponent form: a positive value with its exponent.
    const std::size_t e = r[4].find('E');
    ASSERT_NE(e, std::string::npos) << r[4];
    EXPECT_GT(value_of(r[4]), 0.0) << r[4];
    EXPECT_EQ(anzeige_format, 0) << "the format is put back";
    // The next result line is in the unit form again.
    const auto after = b.lines_after(6.8);
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.back().find("MHz"), std::string::npos) << after.back();
}

TEST(StatisticsCommand, TheSingleFormsAnswerTheLinesOfTheFullForm) {
    Bench b(storagetest::with_eeprom(storagetest::default_image(), noisy()));
    // Between two results (1 s gates ending near x.55 s), so all describe the same values.
    b.run.at(6.6, "serial", ".#.1#.2#.3#.4#.5#");
    b.run.run(7.0);
    const auto r = replies_after(b, 6.6);
    ASSERT_EQ(r.size(), 10u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[5 + i], r[i]) << "form " << i + 1;
}

TEST(StatisticsCommand, MhzOnlyGivesTheMhzFormWithoutPrefix) {
    storagetest::Image image = storagetest::default_image();
    image[141] = 1;  // nur_MHz
    Bench b(storagetest::with_eeprom(image, noisy()));
    b.run.at(5.6, "serial", ".2#.5#");
    b.run.run(6.0);
    const auto lines = b.lines_after(5.6);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].find('+'), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" MHz"), std::string::npos) << lines[0];
    EXPECT_NEAR(std::stod(lines[0]), 10.0, 1e-6);
    EXPECT_NE(lines[1].find(" MHz"), std::string::npos) << lines[1];
}

// The reference change restarts the statistics from the interrupt; the
// question right after it must not get the old reference's values.
TEST(StatisticsCommand, AfterAReferenceChangeTheOldValuesAreGone) {
    Bench b(storagetest::with_eeprom(storagetest::default_image(), noisy()));
    b.run.at(5.7, "ext-ref", "on");
    b.run.at(5.72, "serial", ".#");
    b.run.run(6.0);
    const auto r = replies_after(b, 5.72);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "+0");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(value_of(r[i]), 0.0) << r[i];
}

TEST(StatisticsCommand, ClearingStartsTheCountAgain) {
    Bench b(storagetest::with_eeprom(storagetest::default_image(), noisy()));
    b.run.at(5.6, "serial", ".1#.0#.1#");
    b.run.at(7.6, "serial", ".1#");
    b.run.run(7.8);
    const auto r = replies_after(b, 5.6);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NE(r[0], "+0");
    EXPECT_EQ(r[1], "+0");
    EXPECT_EQ(r[2], "+2") << "two results since";
}

}  // namespace

namespace {

// The interpreter alone: a restart in an interrupt has asked for a reset
// that no measurement step has served yet when the question arrives.
TEST(StatisticsCommandUnit, APendingResetIsServedBeforeTheValuesAreSent) {
    sim::Board board;
    board.chip().make_current();
    board.chip().set_run_end(60 * sim::kPsPerS);
    reset_io();
    init_clock();
    init_uart1();
    stat_new(10e6, 12);
    stat_new(10e6 + 1.0, 12);
    stat_reset_anfordern();  // as the PWM interrupt does on a reference change

    auto& terminal = *board.find_device<sim::SerialTerminal>();
    terminal.send(".#");
    while (terminal.lines().size() < 5 && board.chip().now() < sim::kPsPerS) {
        board.chip().idle_for(10 * sim::kPsPerUs);
        handle_ser_input();
    }
    ASSERT_EQ(terminal.lines().size(), 5u);
    EXPECT_EQ(terminal.lines()[0], "+0");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(std::stod(terminal.lines()[i].substr(1)), 0.0) << terminal.lines()[i];
}

}  // namespace
