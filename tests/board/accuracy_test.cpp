// The whole firmware on the virtual board without timing noise: every 1 s
// result from the second shown one on lies within 1e-12 of the input, for
// slow and fast inputs (the latter behind the automatic prescaler), with the
// external reference, and with a reference error that the offset or the trim
// potentiometer corrects. Inputs of 100 kHz and more give a point in at least
// 0.999 of the gate's sub-intervals. One LED pulse per shown result.
#include <ostream>

#include "board_support.h"

namespace boardtest {
namespace {

// The trim filter's resting state for an ADC reading: s loses s/30 (towards
// zero) and gains reading - 2047 every millisecond, from 30 x 2047.
double trim_ppb(int reading) {
    int32_t s = 61410;
    for (int i = 0; i < 20000; ++i) s = s + (s / -30) + (reading - 2047);
    return s / 30.0;
}

struct AccuracyCase {
    const char* name;
    double hz;
    bool ext_ref;
    double ref_error_ppb;  // of the internal reference; NAN: the error the trim corrects
    int pot;               // trim potentiometer's code, -1: none
    int32_t fintern, fextern;
    double expected_factor;  // the result over the input
    unsigned discards;       // results discarded before the first shown one
    unsigned first_checked;  // index among the shown results
    double run_s;
    bool prescaler_in;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

class Accuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(Accuracy, ResultsFromTheSecondShownOnAreWithin1e12) {
    const AccuracyCase& c = GetParam();
    sim::BoardOptions o;
    o.measurement.signal_hz = c.hz;
    o.measurement.external_reference = c.ext_ref;
    o.measurement.ref_error_ppb = std::isnan(c.ref_error_ppb) ? trim_ppb(c.pot) : c.ref_error_ppb;
    o.measurement.pot_code = c.pot;
    Fintern_offset = c.fintern;  // as restored from the EEPROM
    Fextern_offset = c.fextern;
    BoardRun r(o);
    r.run(c.run_s);

    const auto shown = r.shown();
    ASSERT_GE(shown.size(), c.first_checked + 2);
    const double expected = c.hz * c.expected_factor;
    for (std::size_t i = c.first_checked; i < shown.size(); ++i) {
        EXPECT_LE(relative(shown[i].f, expected), 1e-12)
            << "result " << i << " at " << shown[i].at << " s: " << shown[i].f << " Hz, expected " << expected;
        // A gate lasts 1 s from the evaluation of the previous one (a later
        // evaluation, after the start screen, lengthens it a little).
        EXPECT_NEAR(shown[i].t, 1.0, 0.01) << i;
        if (c.hz >= 100e3) {
            EXPECT_GE(shown[i].n, 0.999 * shown[i].t / kSubInterval) << i;
        }
    }
    // The discards come before the first shown result, and only there.
    EXPECT_EQ(r.discarded().size(), c.discards);
    for (const Result& d : r.discarded()) EXPECT_LT(d.at, shown.front().at);
    // One LED pulse of led_ein_zeit per shown result.
    const auto pulses = r.pins.pulses(kLed);
    ASSERT_GE(pulses.size() + 1, shown.size());
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_NEAR(pulses[i].first, shown[i].at, 0.0015) << i;
        EXPECT_NEAR(pulses[i].second, 0.050, 0.0015) << i;
    }
    EXPECT_EQ(r.pins.level_at(kPrescaler, c.run_s), c.prescaler_in);
    EXPECT_EQ(r.pins.level_at(kReference, c.run_s), c.ext_ref);
}

constexpr double kTrimmed = NAN;

INSTANTIATE_TEST_SUITE_P(
    Cases, Accuracy,
    ::testing::Values(
        AccuracyCase{"Hz1k", 1e3, false, 0.0, -1, 0, 0, 1.0, 1, 1, 4.3, false},
        AccuracyCase{"Hz100k", 100e3, false, 0.0, -1, 0, 0, 1.0, 1, 1, 4.3, false},
        AccuracyCase{"Hz10M", 10e6, false, 0.0, -1, 0, 0, 1.0, 1, 1, 4.3, false},
        AccuracyCase{"Hz50M_prescaled", 50e6, false, 0.0, -1, 0, 0, 1.0, 2, 1, 4.3, true},
        AccuracyCase{"ExternalReference", 10e6, true, 1500.0, -1, 0, 0, 1.0, 2, 1, 4.3, false},
        AccuracyCase{"ExternalReferenceWithItsOffset", 10e6, true, 0.0, -1, 777, 1000, 1.0 + 1000e-12, 2, 1, 4.3,
                     false},
        AccuracyCase{"RefError1500WithTheMatchingOffset", 10e6, false, 1500.0, -1, 1500000, 0, 1.0, 1, 1, 4.3, false},
        AccuracyCase{"RefErrorCorrectedByTheTrim", 10e6, false, kTrimmed, 2347, 0, 0, 1.0, 1, 2, 5.3, false},
        AccuracyCase{"TrimAtTheLowEndStop", 1e6, false, kTrimmed, 0, 0, 0, 1.0, 1, 2, 5.3, false},
        AccuracyCase{"TrimAtTheHighEndStop", 1e6, false, kTrimmed, 4095, 0, 0, 1.0, 1, 2, 5.3, false}),
    [](const ::testing::TestParamInfo<AccuracyCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace boardtest
