// SCPI on the whole firmware with a measurement running: when READ? and
// FETCh? answer and with which result, the result stream paused under remote
// control while the display goes on, and a key press back to local.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "measure/result_text.h"
#include "tests/storage/eeprom_bench.h"

namespace {

using storagetest::Bench;

constexpr double kSend = 2.55;  // results are shown; no gate ends within a millisecond of it

// 100 ms gates on a drifting input: every gate's result differs in its 12 digits.
sim::BoardOptions drifting() {
    storagetest::Image image = storagetest::default_image();
    image[32] = 100;  // F1_messzeit, ms, little endian
    image[33] = 0;
    sim::BoardOptions o = storagetest::with_eeprom(image);
    o.measurement.signal_hz = 10e6;
    o.measurement.drift_hz_per_s = 1000.0;
    return o;
}

std::string nr3(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.11E", f);
    return text;
}

// The bytes after `from` seconds, as they came.
std::string bytes_after(Bench& b, double from) {
    std::string s;
    for (const auto& byte : b.terminal().received()) {
        if (boardtest::seconds(byte.at) >= from) s += static_cast<char>(byte.value);
    }
    return s;
}

std::vector<boardtest::Result> shown_after(const Bench& b, double t) {
    std::vector<boardtest::Result> v;
    for (const auto& r : b.run.shown()) {
        if (r.at > t) v.push_back(r);
    }
    return v;
}

TEST(Read, AnswersWithTheResultOfTheFirstGateBegunAfterIt) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "READ?\n");
    b.run.run(kSend + 0.45);

    const auto results = shown_after(b, kSend);
    ASSERT_GE(results.size(), 3u);
    // The gate running at the command ends first; the next one is the answer.
    const auto lines = b.lines();
    ASSERT_FALSE(lines.empty());
    const auto& reply = lines.back();
    EXPECT_EQ(reply.text, nr3(results[1].f));
    EXPECT_NE(nr3(results[0].f), nr3(results[1].f)) << "the gates must be told apart";
    EXPECT_GT(reply.at, results[1].at);
    EXPECT_LT(reply.at, results[1].at + 0.005);
    // Only the reply after the command: the result stream has stopped.
    EXPECT_EQ(bytes_after(b, kSend), nr3(results[1].f) + "\n");
}

TEST(Fetch, AnswersAtOnceWithTheLatestResult) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "FETC?\n");
    b.run.run(kSend + 0.05);

    std::vector<boardtest::Result> before;
    for (const auto& r : b.run.shown()) {
        if (r.at < kSend) before.push_back(r);
    }
    ASSERT_FALSE(before.empty());
    const auto lines = b.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, nr3(before.back().f));
    EXPECT_LT(lines.back().at, kSend + 0.003);
}

TEST(MeasurePeriod, ChoosesThePeriodAndAnswersTheNextGate) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "MEAS:PER?\n");
    b.run.run(kSend + 0.35);
    const auto results = shown_after(b, kSend);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(bytes_after(b, kSend), nr3(1.0 / results[1].f) + "\n");
}

TEST(Remote, TheDisplayGoesOnAndAKeyPressResumesTheStream) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "*OPC?\n");
    b.run.at(3.0, "key", "A");
    b.run.run(3.6);

    std::vector<std::string> remote, local;
    for (const auto& l : b.lines()) {
        if (l.at > kSend && l.at < 3.0) remote.push_back(l.text);
        if (l.at > 3.2) local.push_back(l.text);
    }
    EXPECT_EQ(remote, std::vector<std::string>{"1"});
    // Measuring went on under remote control, and so does the display.
    EXPECT_GE(shown_after(b, kSend).size() - shown_after(b, 3.0).size(), 4u);
    EXPECT_GE(local.size(), 3u);
    for (const auto& text : local) EXPECT_NE(text.find("MHz"), std::string::npos) << text;
}

TEST(Remote, TheDisplayShowsTheLatestResult) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "*OPC?\n");
    b.run.run(3.05);
    const auto results = b.run.shown();
    ASSERT_GT(results.back().at, kSend + 0.3);
    char line[FX_PUFFER_LAENGE];
    Fx_str_mittig("F ", results.back().f, 0, line, 12);
    EXPECT_EQ(b.lcd(0), line);
    EXPECT_EQ(bytes_after(b, kSend), "1\n");
}

TEST(Local, SystemLocalResumesTheStreamWithTheNextResult) {
    Bench b(drifting());
    b.run.at(kSend, "serial", "*OPC?\n");
    b.run.at(2.85, "serial", "SYST:LOC\n");
    b.run.run(3.2);
    const auto results = shown_after(b, 2.86);
    ASSERT_GE(results.size(), 3u);
    std::vector<std::string> lines;
    for (const auto& l : b.lines()) {
        if (l.at > 2.86) lines.push_back(l.text);
    }
    EXPECT_EQ(lines.size(), results.size());
}

}  // namespace
