#include "tools/counter-sim/display_serial.h"

#include <cstdio>
#include <ostream>

#include "sim/board/printable_text.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/uart.h"

namespace {

// The firmware writes a screen as a burst of bytes; a trace line is printed
// once the screen has stayed unchanged this long, stamped with that moment so
// that the output stays in time order with the other facts.
constexpr sim::Picos kScreenSettle = 1 * sim::kPsPerMs;

}  // namespace

std::vector<Option> display_serial_options() {
    return {
        {"lcd-cols", "16|20", "columns of the LCD module (default 16)",
         [](Settings& s, const std::string& v) {
             if (v != "16" && v != "20") {
                 return std::string("--lcd-cols takes 16 or 20");
             }
             s.board.lcd_columns = v == "16" ? 16 : 20;
             return std::string();
         }},
        {"no-lcd", nullptr, "no LCD module fitted: the display bus stays open",
         [](Settings& s, const std::string&) {
             s.board.lcd_fitted = false;
             return std::string();
         }},
    };
}

void attach_display_serial_output(sim::Board& board, const Settings& settings) {
    if (auto* terminal = board.find_device<sim::SerialTerminal>()) {
        terminal->on_line([&board](sim::Picos, const std::string& line) {
            board.report("SERIAL " + sim::printable_text(line));
        });
    }
    auto* lcd = board.find_device<sim::Hd44780>();
    if (lcd != nullptr && settings.traces.count("lcd")) {
        lcd->on_screen_change(
            [&board](sim::Picos, const sim::Hd44780::Screen& screen) {
                board.report("LCD |" + sim::printable_text(screen[0]) + '|' + sim::printable_text(screen[1]) + '|');
            },
            kScreenSettle);
    }
}

void print_display_serial_summary(sim::Board& board, std::ostream& out) {
    if (auto* lcd = board.find_device<sim::Hd44780>()) {
        const sim::Hd44780::Screen screen = lcd->screen();
        out << "LCD1 |" << sim::printable_text(screen[0]) << "|\n";
        out << "LCD2 |" << sim::printable_text(screen[1]) << "|\n";
    }
    if (auto* terminal = board.find_device<sim::SerialTerminal>()) {
        if (!terminal->unfinished_line().empty()) {
            out << "SERIAL-PARTIAL " << sim::printable_text(terminal->unfinished_line()) << '\n';
        }
    }
    char baud[32];
    std::snprintf(baud, sizeof baud, "%.1f", board.chip().uart().baud());
    out << "uart1_baud=" << baud << '\n';
}
