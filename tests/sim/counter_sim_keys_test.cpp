// counter-sim's keys: the `key` action, --bounce-ms and the `keys` trace.
#include <gtest/gtest.h>

#include <string>

#include "counter_sim_run.h"

namespace {

TEST(CounterSimKeys, KeyActionsPressAndReleaseAtTheirTimes) {
    const CounterSimRun r =
        run_counter_sim("--seconds 0.8 --trace keys --at 0.1:key:A --at 0.3:key:A+B:0.2 --at 0.4:key:d:0.3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("T=0.100000 KEYS A\n"
                         "T=0.200000 KEYS none\n"
                         "T=0.300000 KEYS A+B\n"
                         "T=0.400000 KEYS A+B+D\n"
                         "T=0.500000 KEYS D\n"
                         "T=0.700000 KEYS none\n"),
              std::string::npos)
        << r.out;
}

TEST(CounterSimKeys, BadKeyArgumentsAndBounceTimesExitWithOne) {
    for (const char* args : {"--at 1:key:E", "--at 1:key", "--at 1:key:A:0", "--at 1:key:A+A", "--bounce-ms -1",
                             "--bounce-ms x", "--bounce-ms"}) {
        const CounterSimRun r = run_counter_sim(args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
        EXPECT_NE(r.out.find("counter-sim:"), std::string::npos) << args;
    }
}

TEST(CounterSimKeys, HelpNamesTheKeyActionBounceAndTrace) {
    const CounterSimRun r = run_counter_sim("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"key:K[+L][:SECONDS]", "--bounce-ms MS", "  keys "}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace

namespace {

// The firmware's key scan sees the key action: a short D opens the menu, also
// through a bounce well inside the press; a touch shorter than the debounce
// (six equal samples 10 ms apart) gives nothing.
TEST(CounterSimKeys, ADPressOpensTheMenuATouchShorterThanTheDebounceDoesNot) {
    struct Case {
        const char* key;
        const char* bounce;
        bool opens;
    };
    for (const Case c : {Case{"D", "0", true}, Case{"D", "20", true}, Case{"D:0.03", "0", false}}) {
        const CounterSimRun r = run_counter_sim(std::string("--seconds 2.8 --trace lcd --at 2.3:key:") + c.key +
                                                " --bounce-ms " + c.bounce);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("LCD | Einstellungen  |   Eingang F1   |") != std::string::npos, c.opens)
            << c.key << ", bounce " << c.bounce << " ms\n"
            << r.out;
    }
}

}  // namespace
