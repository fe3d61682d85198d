// counter-sim as a program: exit codes and the lines it prints.
#include <gtest/gtest.h>

#include <string>

#include "counter_sim_run.h"

namespace {

using Outcome = CounterSimRun;

Outcome run(const std::string& args) { return run_counter_sim(args); }

std::string last_line(const std::string& s) {
    const auto end = s.find_last_not_of('\n');
    const auto start = s.rfind('\n', end);
    return s.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The runs stay inside the first milliseconds of the start-up, so that these
// tests see the program's own behaviour, not how far the firmware gets on the
// peripherals modelled so far (the board tests cover that).
TEST(CounterSimCli, EndsNormallyAfterTheSimulatedTime) {
    const Outcome r = run("--seconds 0.01");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(last_line(r.out), "T=0.010000 END") << r.out;
    EXPECT_EQ(r.out.rfind("clk_sys_hz=", 0), 0u) << r.out;
}

TEST(CounterSimCli, TimedMarksAppearInTimeOrder) {
    const Outcome r = run("--seconds 0.01 --at 0.008:mark:hello --at=0.002:mark:a:b");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("T=0.002000 MARK a:b\nT=0.008000 MARK hello\n", 0), 0u) << r.out;
}

TEST(CounterSimCli, BadCommandLinesExitWithOne) {
    for (const char* args : {"--at 1:nokind:x", "--seconds", "--seconds abc", "--nosuch", "stray", "--turbo=1",
                             "--at 1:pin:99=1"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
        EXPECT_NE(r.out.find("counter-sim:"), std::string::npos) << args;
    }
    EXPECT_NE(run("--at 1:nokind:x").out.find("unknown action kind 'nokind'"), std::string::npos);
}

TEST(CounterSimCli, HelpListsOptionsAndActionKinds) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--seconds", "--turbo", "--seed", "--state", "--at", "pin:", "mark:"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
