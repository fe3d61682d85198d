// counter-sim's command line. Each option is one row of options() (options.cpp):
// its name, argument, help text and what it sets in Settings. A new option is
// a new row, and a new field here or in sim::BoardOptions.
#pragma once
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "sim/board/board.h"

struct Settings {
    sim::BoardOptions board;
    sim::Picos run_time = 3 * sim::kPsPerS;
    bool run_time_given = false;  // --seconds; without it a --realtime run lasts until Ctrl-C
    std::vector<sim::TimedAction> actions;
    std::set<std::string> traces;  // kinds given with --trace
    std::string eeprom_file;       // --eeprom: where the EEPROM's contents are kept
    bool print_state = false;
    bool show_help = false;
    bool show_speed = false;
    bool serial_pty = false;  // UART1 joined to a pseudo-terminal
    bool realtime = false;    // paced to the wall clock
    bool interactive = false;  // the full-screen bench in real time instead of a scripted run
    bool show_digest = false;
};

struct Option {
    const char* name;  // without the leading "--"
    const char* arg;   // nullptr for a flag
    const char* help;
    // Applies the option; returns an error message, empty when fine.
    std::function<std::string(Settings&, const std::string& value)> apply;
};

const std::vector<Option>& options();

// The kinds --trace accepts: one row per kind.
struct TraceKind {
    const char* name;
    const char* help;
};
const std::vector<TraceKind>& trace_kinds();
// Returns an error message, empty when the command line is fine.
std::string parse_command_line(int argc, const char* const* argv, Settings& settings);
void print_help(std::ostream& out);
