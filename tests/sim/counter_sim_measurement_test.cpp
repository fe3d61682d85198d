// counter-sim's measurement options and the results trace, run as a program.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "counter_sim_run.h"

namespace {

using Outcome = CounterSimRun;

Outcome run(const std::string& args) { return run_counter_sim(args); }

std::vector<std::string> result_lines(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" RESULT ") != std::string::npos) v.push_back(line);
    }
    return v;
}

TEST(CounterSimMeasurement, ResultsTraceGivesOneLinePerEvaluationWithTheDiscardMarked) {
    const Outcome r = run("--seconds 2.3 --trace results --signal 1e6");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = result_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::regex form(R"(T=\d+\.\d{6} RESULT f=(\S+) n=(\d+) t=(\S+) shown=([01]))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
    EXPECT_EQ(m[4], "0");  // the first result after the power-up restart
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
        EXPECT_EQ(m[4], "1");
        EXPECT_NEAR(std::stod(m[1]), 1e6, 1e-5) << lines[i];
        EXPECT_GT(std::stoul(m[2]), 50000u) << lines[i];
        // A gate ends at the first cycle step after its time is over; the title
        // redraw after the start screen delays that step by a few milliseconds.
        EXPECT_NEAR(std::stod(m[3]), 1.0, 0.006) << lines[i];
    }
}

TEST(CounterSimMeasurement, TimedSignalChangeAndReferenceSwitchShowInTheResults) {
    const Outcome r = run("--seconds 4.3 --trace results --at 1.5:signal:2e6 --at 3.2:ext-ref:on --ref-error-ppb 1000");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = result_lines(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    // The last gate ran on the external reference at 2 MHz: exact.
    const std::string& last = lines.back();
    const auto f = last.find(" f=");
    ASSERT_NE(f, std::string::npos);
    EXPECT_NEAR(std::stod(last.substr(f + 3)), 2e6, 2e6 * 1e-12) << r.out;
}

TEST(CounterSimMeasurement, NoSignalOrNoTdcGivesNoResults) {
    for (const char* args : {"--signal 0", "--no-tdc"}) {
        const Outcome r = run(std::string("--seconds 2 --trace results ") + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        EXPECT_TRUE(result_lines(r.out).empty()) << args << "\n" << r.out;
    }
}

TEST(CounterSimMeasurement, MalformedValuesAreRejected) {
    for (const char* args :
         {"--signal -1", "--signal 10MHz", "--jitter-ps -3", "--drift-hz-per-s x", "--ref-error-ppb", "--pot 4096",
          "--pot low", "--at 1:signal:abc", "--at 1:ext-ref:maybe", "--at 1:pot:-1", "--trace nonsense",
          "--ext-ref=1"}) {
        const Outcome r = run(std::string("--seconds 0.01 ") + args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    }
}

TEST(CounterSimMeasurement, HelpListsTheOptionsTheTraceAndTheActions) {
    const Outcome r = run("--help");
    ASSERT_EQ(r.status, 0);
    for (const char* word : {"--signal HZ", "--jitter-ps PS", "--drift-hz-per-s X", "--ref-error-ppb E", "--ext-ref",
                             "--pot CODE|none", "--no-tdc", "results", "signal:HZ", "ext-ref:on|off",
                             "pot:CODE|none"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
