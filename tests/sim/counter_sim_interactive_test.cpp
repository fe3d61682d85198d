// counter-sim --interactive as a program on a pseudo-terminal: it draws the
// bench, takes keys, leaves on q or Ctrl-C and hands the terminal back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "counter_sim_run.h"

namespace {

class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {COUNTER_SIM, "--interactive", "--signal", "1e6"};
        args.insert(args.end(), extra.begin(), extra.end());
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(COUNTER_SIM, argv.data());
            _exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool started() const { return pid_ > 0; }

    // Reads until `text` has appeared (after the first `from` bytes) or `seconds` have passed.
    bool wait_for(const std::string& text, double seconds, std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (out_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!read_some(50)) {
                if (exited()) return out_.find(text, from) != std::string::npos;
            }
        }
        return true;
    }
    void send(const std::string& keys) { (void)!write(fd_, keys.data(), keys.size()); }
    // Waits for the exit; the status, or -1 after `seconds`.
    int wait_exit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!exited() && std::chrono::steady_clock::now() < end) read_some(50);
        while (read_some(0)) {
        }
        return status_;
    }
    const std::string& out() const { return out_; }

private:
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    bool exited() {
        if (status_ >= 0) return true;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            return true;
        }
        return false;
    }
    int fd_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_;
};

TEST(CounterSimInteractive, WithoutATerminalItSaysSoAndExitsWithOne) {
    const CounterSimRun r = run_counter_sim("--interactive < /dev/null");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("--interactive needs a terminal"), std::string::npos) << r.out;
}

TEST(CounterSimInteractive, DrawsTheBenchAndLeavesCleanlyOnQOrCtrlC) {
    for (const char* quit : {"q", "\x03"}) {
        PtyRun run;
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_for("counter-sim: the counter on the virtual board", 10)) << run.out();
        EXPECT_TRUE(run.wait_for("1.00000000000 MHz", 10)) << "a result on the serial console";
        run.send(quit);
        EXPECT_EQ(run.wait_exit(10), 0) << run.out();
        // xterm's exit from the alternate screen: the terminal is back as it was.
        EXPECT_NE(run.out().find("\x1b[?1049l"), std::string::npos);
        EXPECT_NE(run.out().find("counter-sim: left the interactive bench at T="), std::string::npos);
    }
}

void pause_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// A setting made by hand goes into the EEPROM file: D opens the menu, D the
// gate-time editor, a tap of A adds 1 ms, a long D stores and leaves. Each
// step waits for the screen it leads to, so a slow run (the sanitized build
// on a busy machine) takes the same steps.
TEST(CounterSimInteractive, AGateTimeSetByHandIsInTheEepromFileAfterwards) {
    const std::string file = testing::TempDir() + "interactive_eeprom.bin";
    std::remove(file.c_str());
    PtyRun run({"--eeprom", file});
    ASSERT_TRUE(run.started());
    // The second result line comes after the start screen's two seconds.
    ASSERT_TRUE(run.wait_for("1.00000000000 MHz", 60)) << run.out();
    ASSERT_TRUE(run.wait_for("1.00000000000 MHz", 30, run.out().find("1.00000000000 MHz") + 1)) << run.out();
    run.send("d");
    ASSERT_TRUE(run.wait_for("Einstellungen", 30)) << run.out();
    run.send("d");
    ASSERT_TRUE(run.wait_for("F1 Messzeit", 30)) << run.out();
    run.send("a");
    pause_s(3);  // the tap (0.15 s of simulated time) is over, even at a third of real time
    const std::size_t before = run.out().size();
    run.send("D");
    EXPECT_TRUE(run.wait_for("Signal F?", 30, before)) << "the menu left, the titles drawn again\n" << run.out();
    run.send("q");
    ASSERT_EQ(run.wait_exit(30), 0) << run.out();
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(bytes[15], 0xaa) << "initialised at the first start-up";
    const unsigned gate = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | static_cast<unsigned>(bytes[35]) << 24;
    EXPECT_EQ(gate, 1001u);
}

}  // namespace
