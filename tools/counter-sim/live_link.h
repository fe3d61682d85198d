// counter-sim's side towards the outside world while it runs: --serial-pty
// joins UART1 to a pseudo-terminal, so that a terminal program or the
// computer-side tools talk to the firmware as to the instrument on a USB
// serial adapter; --realtime paces the simulated time to the wall clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/event_queue.h"
#include "tools/counter-sim/options.h"

std::vector<Option> live_link_options();

class LiveLink {
public:
    // With --serial-pty: opens the pseudo-terminal (std::runtime_error when
    // none can be had) and prints `SERIAL-PTY <path>` on out at once.
    LiveLink(sim::Board& board, const Settings& settings, std::ostream& out);
    ~LiveLink();
    LiveLink(const LiveLink&) = delete;
    LiveLink& operator=(const LiveLink&) = delete;

    const std::string& pty_path() const { return path_; }
    // Bytes from UART1 TX that the line lost: nobody had the port open, or
    // the other side stopped reading and the adapter's buffer was full.
    uint64_t dropped() const { return dropped_; }
    // Bytes lost because the program on the terminal set another rate than
    // UART1's (more than 2.5 % off): on a real line they would be garbage.
    uint64_t rate_mismatch_bytes() const { return mismatch_bytes_; }
    // Simulated time the run lagged behind the wall clock at the worst (realtime).
    double worst_lag_s() const { return worst_lag_s_; }

private:
    void tick(sim::Picos when);
    void pump_input();
    void send_pending();
    bool rates_match();

    sim::Board& board_;
    std::ostream& out_;
    bool realtime_;
    int master_ = -1;
    std::string path_;
    bool connected_ = false;
    std::string pending_;  // TX bytes not yet taken by the pseudo-terminal
    uint64_t dropped_ = 0;
    uint64_t mismatch_bytes_ = 0;
    bool mismatch_reported_ = false;
    unsigned reported_pty_rate_ = 0;
    long reported_uart_rate_ = 0;
    double worst_lag_s_ = 0.0;
    std::chrono::steady_clock::time_point wall_start_;
    sim::Picos sim_start_ = 0;
    sim::Event tick_;
};

// Before the run: nullptr when neither --serial-pty nor --realtime is given.
// Ctrl-C (SIGINT) or SIGTERM ends a run with a link at the next simulated
// millisecond, with the usual summary.
std::unique_ptr<LiveLink> attach_live_link(sim::Board& board, const Settings& settings, std::ostream& out);

// After the run: serial_pty_dropped=, serial_pty_rate_mismatch_bytes= and, paced,
// realtime_worst_lag_s=.
void print_live_link_summary(const LiveLink* link, const Settings& settings, std::ostream& out);
