// counter-sim's display and serial options and output, run as a program.
#include <gtest/gtest.h>

#include <string>

#include "counter_sim_run.h"

namespace {

using Outcome = CounterSimRun;

Outcome run(const std::string& args) { return run_counter_sim(args); }

bool has_line(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(CounterSimDisplay, ScreenAtTheEndAndItsTraceShowTheStartScreen) {
    const Outcome r = run("--seconds 0.3 --trace lcd");
    EXPECT_NE(r.out.find(" LCD |Zorv Varnik-TQ40|V1.2  2023-11-08|\n"), std::string::npos) << r.out;
    EXPECT_TRUE(has_line(r.out, "LCD1 |Zorv Varnik-TQ40|")) << r.out;
    EXPECT_TRUE(has_line(r.out, "LCD2 |V1.2  2023-11-08|")) << r.out;
    EXPECT_TRUE(has_line(r.out, "uart1_baud=115204.2")) << r.out;
}

TEST(CounterSimDisplay, TwentyColumnModuleShowsTwentyColumns) {
    const Outcome r = run("--seconds 0.3 --lcd-cols 20");
    EXPECT_TRUE(has_line(r.out, "LCD1 |Zorv Varnik-TQ40    |")) << r.out;
}

TEST(CounterSimDisplay, WithoutTheModuleThereIsNoScreen) {
    const Outcome r = run("--seconds 0.3 --no-lcd");
    EXPECT_EQ(r.out.find("LCD1"), std::string::npos) << r.out;
}

TEST(CounterSimDisplay, BadDisplayAndSerialArgumentsAreCommandLineErrors) {
    for (const char* args : {"--lcd-cols 17", "--trace nothing", "--at 1:serial:\\\\q", "--at 1:serial:\\\\x4"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    }
}

TEST(CounterSimDisplay, HelpListsTheTraceKinds) {
    const Outcome r = run("--help");
    EXPECT_NE(r.out.find("trace kinds for --trace:"), std::string::npos);
    EXPECT_NE(r.out.find("  lcd "), std::string::npos);
    EXPECT_NE(r.out.find("serial:TEXT"), std::string::npos);
}

}  // namespace
