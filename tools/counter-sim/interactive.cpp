#include "tools/counter-sim/interactive.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <langinfo.h>
#include <memory>

#include "sim/board/firmware_link.h"
#include "sim/core/errors.h"
#include "sim/core/event_queue.h"
#include "tools/counter-sim/bench_panel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Simulated time between two looks at the keyboard and the wall clock.
constexpr sim::Picos kFrame = 5 * sim::kPsPerMs;
// The screen is drawn at most this often (wall clock).
constexpr auto kDrawInterval = std::chrono::milliseconds(40);
// Behind the wall clock by more than this, the run stops catching up.
constexpr auto kMaxLag = std::chrono::milliseconds(250);

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

enum Colour : short { kLcdColour = 1, kTitleColour = 2 };

int translate(int ch) {
    switch (ch) {
        case KEY_ENTER: case '\r': case '\n': return BenchPanel::kEnter;
        case KEY_BACKSPACE: case 127: case 8: return BenchPanel::kBackspace;
        case 27: return BenchPanel::kEscape;
        case '\t': return BenchPanel::kTab;
        default: return ch;
    }
}

class Terminal {
public:
    Terminal() {
        initscr();
        raw();  // Ctrl-C arrives as a byte and quits cleanly
        noecho();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        curs_set(0);
        if (has_colors()) {
            start_color();
            use_default_colors();
            init_pair(kLcdColour, COLOR_BLACK, COLOR_GREEN);
            init_pair(kTitleColour, COLOR_WHITE, COLOR_BLUE);
            colours_ = true;
        }
    }
    ~Terminal() { endwin(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void draw(const BenchPanel::View& v) {
        erase();
        for (std::size_t r = 0; r < v.lines.size() && static_cast<int>(r) < LINES; ++r) {
            mvaddstr(static_cast<int>(r), 0, v.lines[r].c_str());
        }
        if (colours_) {
            mvchgat(0, 0, -1, A_BOLD, kTitleColour, nullptr);
            for (int line = 0; line < 2 && v.lcd_width > 0; ++line) {
                mvchgat(v.lcd_row + line, v.lcd_col - 1, v.lcd_width + 2, A_NORMAL, kLcdColour, nullptr);
            }
        } else if (v.lcd_width > 0) {
            for (int line = 0; line < 2; ++line) {
                mvchgat(v.lcd_row + line, v.lcd_col - 1, v.lcd_width + 2, A_REVERSE, 0, nullptr);
            }
        }
        refresh();
    }

private:
    bool colours_ = false;
};

class Session {
public:
    Session(sim::Board& board, Terminal& terminal, bool utf8)
        : board_(board),
          terminal_(terminal),
          panel_(board, utf8),
          frame_(board.chip().events(), [this](sim::Picos when) { frame(when); }) {}

    void start() {
        wall0_ = Clock::now();
        sim0_ = board_.chip().now();
        last_draw_ = wall0_ - kDrawInterval;
        draw();
        frame_.schedule_at(sim0_ + kFrame);
    }

private:
    void read_keys() {
        for (int ch = getch(); ch != ERR; ch = getch()) {
            if (ch == KEY_RESIZE) {
                clear();
                continue;
            }
            panel_.input(translate(ch));
        }
    }

    void draw() {
        const double sim_s = static_cast<double>(board_.chip().now()) / static_cast<double>(sim::kPsPerS);
        char status[96];
        std::snprintf(status, sizeof status, "t = %.2f s%s ", sim_s, slow_ ? "  (slower than real time)" : "");
        terminal_.draw(panel_.view(COLS, LINES, status));
        last_draw_ = Clock::now();
    }

    // Every kFrame of simulated time: keyboard, keys, screen, and a pause
    // until the wall clock has caught up.
    void frame(sim::Picos when) {
        read_keys();
        panel_.advance();
        const auto due = wall0_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::nanoseconds((board_.chip().now() - sim0_) / sim::kPsPerNs));
        auto now = Clock::now();
        if (now - due > kMaxLag) {
            slow_ = true;  // give up the lag instead of racing to catch up
            wall0_ += (now - due) - kMaxLag;
        } else if (due > now + std::chrono::milliseconds(2)) {
            slow_ = false;
        }
        if (now - last_draw_ >= kDrawInterval) draw();
        while (!panel_.quit_requested() && !g_stop && (now = Clock::now()) < due) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left) + 1) > 0) read_keys();
        }
        if (panel_.quit_requested() || g_stop) {
            board_.chip().set_run_end(board_.chip().now());  // the next access ends the run
            return;
        }
        frame_.schedule_at(when + kFrame);
    }

    sim::Board& board_;
    Terminal& terminal_;
    BenchPanel panel_;
    sim::Event frame_;
    Clock::time_point wall0_;
    Clock::time_point last_draw_;
    sim::Picos sim0_ = 0;
    bool slow_ = false;
};

}  // namespace

int run_interactive(sim::Board& board, const Settings&) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "counter-sim: --interactive needs a terminal on standard input and output\n";
        return 1;
    }
    std::setlocale(LC_ALL, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) std::signal(s, on_signal);

    std::string error;
    {
        Terminal terminal;
        Session session(board, terminal, utf8);
        session.start();
        try {
            board.run(sim::linked_firmware(), sim::kNever - 1);
        } catch (const sim::SimError& e) {
            error = e.what();
        }
    }  // the terminal is restored here, before anything is printed
    if (!error.empty()) {
        std::cout << "ERROR " << error << '\n';
        return 2;
    }
    std::cout << "counter-sim: left the interactive bench at T=" << sim::format_seconds(board.chip().now()) << '\n';
    return 0;
}
