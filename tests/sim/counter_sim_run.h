// Runs the counter-sim program (COUNTER_SIM, set by the build) as a user would
// and collects its exit code and everything it printed.
#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct CounterSimRun {
    int status;
    std::string out;  // stdout and stderr
};

inline CounterSimRun run_counter_sim(const std::string& args) {
    const std::string cmd = std::string(COUNTER_SIM) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    CounterSimRun r{-1, {}};
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
