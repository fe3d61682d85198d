#include "tools/counter-sim/live_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "sim/board/board.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/uart.h"
#include "tools/counter-sim/pty_rate.h"

namespace {

// The link looks at the pseudo-terminal and the wall clock once per simulated
// millisecond: at 256000 baud that is 26 bytes, and the UART model queues
// what the other side sends, so nothing is lost between two looks.
constexpr sim::Picos kTick = sim::kPsPerMs;

// Two UARTs whose rates differ by more than this misread each other's frames.
constexpr double kRateTolerance = 0.025;

// What a USB serial adapter holds for a computer that does not read; beyond
// it bytes are lost, as on the real line.
constexpr std::size_t kMaxPending = 4096;

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) { g_stop = 1; }

}  // namespace

std::vector<Option> live_link_options() {
    return {
        {"serial-pty", nullptr,
         "join UART1 to a new pseudo-terminal, both ways at the UART's rate; prints SERIAL-PTY <path>",
         [](Settings& s, const std::string&) {
             s.serial_pty = true;
             return std::string();
         }},
        {"realtime", nullptr, "pace the run to the wall clock; without --seconds it runs until Ctrl-C",
         [](Settings& s, const std::string&) {
             s.realtime = true;
             return std::string();
         }},
    };
}

LiveLink::LiveLink(sim::Board& board, const Settings& settings, std::ostream& out)
    : board_(board),
      out_(out),
      realtime_(settings.realtime),
      tick_(board.chip().events(), [this](sim::Picos when) { tick(when); }) {
    if (settings.serial_pty) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        }
        const char* name = ptsname(master_);
        if (name == nullptr) {
            throw std::runtime_error(std::string("no pseudo-terminal name: ") + std::strerror(errno));
        }
        path_ = name;
        // A fresh terminal echoes and edits lines; the serial line does
        // neither. The settings stay with the terminal for every later open;
        // a program that opens it sets its own anyway.
        const int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) {
            throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
        }
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

        if (auto* terminal = board.find_device<sim::SerialTerminal>()) {
            terminal->keep_history(false);
            terminal->on_byte([this](sim::Picos, uint8_t value) {
                if (!connected_) {
                    ++dropped_;  // nobody listens on the line
                    return;
                }
                if (!rates_match()) {
                    ++mismatch_bytes_;
                    return;
                }
                if (pending_.size() >= kMaxPending) {
                    ++dropped_;
                    return;
                }
                pending_ += static_cast<char>(value);
                send_pending();
            });
        }
        out_ << "SERIAL-PTY " << path_ << std::endl;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    wall_start_ = std::chrono::steady_clock::now();
    sim_start_ = board.chip().now();
    tick_.schedule_at(sim_start_);
}

LiveLink::~LiveLink() {
    if (auto* terminal = board_.find_device<sim::SerialTerminal>()) {
        terminal->on_byte(nullptr);
    }
    if (master_ >= 0) {
        close(master_);
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void LiveLink::pump_input() {
    if (master_ < 0) return;
    char buf[256];
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            connected_ = true;
            if (!rates_match()) {
                mismatch_bytes_ += static_cast<uint64_t>(n);
                continue;
            }
            if (auto* terminal = board_.find_device<sim::SerialTerminal>()) {
                terminal->send(std::string(buf, static_cast<std::size_t>(n)));
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            connected_ = true;  // the other end is open, it just sent nothing
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EIO: no process has the terminal open. What was waiting for
            // it is lost, as on a line with nothing plugged in.
            connected_ = false;
            dropped_ += pending_.size();
            pending_.clear();
        }
        return;
    }
}

// The rate the program on the terminal set against UART1's; a change either
// way is reported once. Before the firmware sets the UART up there is no
// rate to meet (the UART model drops what arrives then).
bool LiveLink::rates_match() {
    const double uart = board_.chip().uart().baud();
    const unsigned pty = pty_line_rate(master_);
    if (uart <= 0.0 || pty == 0) {
        return true;
    }
    const bool match = std::abs(static_cast<double>(pty) - uart) <= kRateTolerance * uart;
    const long uart_rounded = std::lround(uart);
    if (!match && (!mismatch_reported_ || pty != reported_pty_rate_ || uart_rounded != reported_uart_rate_)) {
        board_.report("SERIAL-PTY rate mismatch: the port is set to " + std::to_string(pty) + " baud, UART1 runs at " +
                      std::to_string(uart_rounded) + " baud; bytes are lost both ways");
        mismatch_reported_ = true;
        reported_pty_rate_ = pty;
        reported_uart_rate_ = uart_rounded;
    } else if (match && mismatch_reported_) {
        board_.report("SERIAL-PTY rates match again: " + std::to_string(pty) + " baud");
        mismatch_reported_ = false;
    }
    return match;
}

void LiveLink::send_pending() {
    while (!pending_.empty()) {
        const ssize_t n = write(master_, pending_.data(), pending_.size());
        if (n > 0) {
            pending_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // full: the rest waits for the next tick
        }
    }
}

void LiveLink::tick(sim::Picos when) {
    if (g_stop) {
        board_.chip().set_run_end(board_.chip().now());
        return;
    }
    pump_input();
    if (connected_) send_pending();
    if (realtime_) {
        const auto target = wall_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(
                                                  static_cast<double>(when - sim_start_) / sim::kPsPerS));
        const auto now = std::chrono::steady_clock::now();
        if (now < target) {
            std::this_thread::sleep_until(target);
        } else {
            const double lag = std::chrono::duration<double>(now - target).count();
            if (lag > worst_lag_s_) worst_lag_s_ = lag;
        }
    }
    out_.flush();  // the lines of this millisecond reach a reader now, not at exit
    tick_.schedule_at(when + kTick);
}

std::unique_ptr<LiveLink> attach_live_link(sim::Board& board, const Settings& settings, std::ostream& out) {
    if (!settings.serial_pty && !settings.realtime) return nullptr;
    return std::make_unique<LiveLink>(board, settings, out);
}

void print_live_link_summary(const LiveLink* link, const Settings& settings, std::ostream& out) {
    if (link == nullptr) return;
    if (settings.serial_pty) {
        out << "serial_pty_dropped=" << link->dropped() << '\n';
        out << "serial_pty_rate_mismatch_bytes=" << link->rate_mismatch_bytes() << '\n';
    }
    if (settings.realtime) {
        char lag[32];
        std::snprintf(lag, sizeof lag, "%.3f", link->worst_lag_s());
        out << "realtime_worst_lag_s=" << lag << '\n';
    }
}
