#include "tools/counter-sim/options.h"

#include <cstdlib>
#include <ostream>

#include "tools/counter-sim/display_serial.h"
#include "tools/counter-sim/keys.h"
#include "tools/counter-sim/eeprom.h"
#include "tools/counter-sim/live_link.h"
#include "tools/counter-sim/measurement.h"

namespace {

std::string parse_action(const std::string& text, sim::TimedAction& action) {
    const auto c1 = text.find(':');
    const auto c2 = c1 == std::string::npos ? std::string::npos : text.find(':', c1 + 1);
    if (c1 == std::string::npos) {
        return "--at " + text + ": expected T:KIND:ARG";
    }
    if (!sim::parse_seconds(text.substr(0, c1), action.at)) {
        return "--at " + text + ": the time is not a number of seconds";
    }
    action.kind = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    action.arg = c2 == std::string::npos ? std::string() : text.substr(c2 + 1);
    const sim::ActionKind* kind = sim::find_action_kind(action.kind);
    if (kind == nullptr) {
        std::string known;
        for (const sim::ActionKind& k : sim::action_kinds()) {
            known += known.empty() ? "" : ", ";
            known += k.name;
        }
        return "--at " + text + ": unknown action kind '" + action.kind + "' (known: " + known + ")";
    }
    const std::string problem = kind->check(action.arg);
    return problem.empty() ? std::string() : "--at " + text + ": " + problem;
}

}  // namespace

const std::vector<TraceKind>& trace_kinds() {
    static const std::vector<TraceKind> kinds = {
        {"lcd", "each change of the visible LCD screen, 1 ms after the bus went quiet: T=<s> LCD |<line 1>|<line 2>|"},
        {"results", "each positive evaluation: T=<s> RESULT f=<Hz> n=<points> t=<s> shown=<0|1>"},
        {"keys", "each change of the keys held down: T=<s> KEYS <A+B|none>"},
        {"eeprom", "each completed EEPROM transfer, at its stop: T=<s> EEPROM write|read <addr> <hex bytes>"},
    };
    return kinds;
}

namespace {

const std::vector<Option>& general_options() {
    static const std::vector<Option> table = {
        {"seconds", "S", "simulated run time in seconds (default 3; with --realtime: until Ctrl-C)",
         [](Settings& s, const std::string& v) {
             s.run_time_given = true;
             return sim::parse_seconds(v, s.run_time) && s.run_time > 0 ? std::string()
                                                                         : "--seconds needs a positive number";
         }},
        {"turbo", nullptr, "fit the turbo jumper (GPIO 1 joined to GPIO 2)",
         [](Settings& s, const std::string&) {
             s.board.turbo_jumper = true;
             return std::string();
         }},
        {"seed", "N", "seed of every random choice of the board (default 1)",
         [](Settings& s, const std::string& v) {
             char* end = nullptr;
             s.board.seed = std::strtoull(v.c_str(), &end, 0);
             return !v.empty() && *end == '\0' ? std::string() : "--seed needs an unsigned integer";
         }},
        {"state", nullptr, "print the firmware's settings and shared values, and the EEPROM's contents "
                           "(EEPROM <addr> <16 hex bytes>), at the end",
         [](Settings& s, const std::string&) {
             s.print_state = true;
             return std::string();
         }},
        {"at", "T:KIND:ARG", "at simulated time T (seconds) do KIND with ARG; repeatable",
         [](Settings& s, const std::string& v) {
             sim::TimedAction a;
             std::string problem = parse_action(v, a);
             if (problem.empty()) s.actions.push_back(a);
             return problem;
         }},
        {"speed", nullptr, "report simulated seconds per wall-clock second on stderr",
         [](Settings& s, const std::string&) {
             s.show_speed = true;
             return std::string();
         }},
        {"digest", nullptr, "report a hash of every register access (address, value, instant) on stderr",
         [](Settings& s, const std::string&) {
             s.show_digest = true;
             return std::string();
         }},
        {"no-shortcuts", nullptr,
         "the reference mode: the virtual chip without any of its shortcuts (slower; the same accesses at the same instants)",
         [](Settings& s, const std::string&) {
             s.board.chip.shortcuts = false;
             return std::string();
         }},
        {"trace", "KIND", "print the facts of KIND as they happen (see below); repeatable",
         [](Settings& s, const std::string& v) {
             for (const TraceKind& k : trace_kinds()) {
                 if (v == k.name) {
                     s.traces.insert(v);
                     return std::string();
                 }
             }
             return "--trace " + v + ": unknown kind";
         }},
        {"interactive", nullptr,
         "the bench on the terminal in real time: LCD, LED, keys, serial console, input changes (until q)",
         [](Settings& s, const std::string&) {
             s.interactive = true;
             return std::string();
         }},
        {"help", nullptr, "this text",
         [](Settings& s, const std::string&) {
             s.show_help = true;
             return std::string();
         }},
    };
    return table;
}

}  // namespace

const std::vector<Option>& options() {
    static const std::vector<Option> table = [] {
        std::vector<Option> rows = general_options();
        // The options of the board's parts, each group from its own file.
        for (const std::vector<Option>& group : {display_serial_options(), live_link_options(), measurement_options(),
                                                  key_options(), eeprom_options()}) {
            rows.insert(rows.end(), group.begin(), group.end());
        }
        return rows;
    }();
    return table;
}

std::string parse_command_line(int argc, const char* const* argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            return "unexpected argument '" + word + "'";
        }
        word = word.substr(2);
        std::string value;
        bool has_value = false;
        if (const auto eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
            has_value = true;
        }
        const Option* opt = nullptr;
        for (const Option& o : options()) {
            if (word == o.name) opt = &o;
        }
        if (opt == nullptr) {
            return "unknown option --" + word;
        }
        if (opt->arg != nullptr && !has_value) {
            if (i + 1 >= argc) {
                return "--" + word + " needs " + opt->arg;
            }
            value = argv[++i];
        } else if (opt->arg == nullptr && has_value) {
            return "--" + word + " takes no value";
        }
        if (std::string problem = opt->apply(settings, value); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

void print_help(std::ostream& out) {
    out << "usage: counter-sim [options]\n"
           "Runs the counter firmware on the virtual board and prints what happens, one fact per line.\n\n"
           "options:\n";
    for (const Option& o : options()) {
        std::string left = std::string("  --") + o.name + (o.arg ? std::string(" ") + o.arg : "");
        left.resize(left.size() < 24 ? 24 : left.size() + 1, ' ');
        out << left << o.help << '\n';
    }
    out << "\ntrace kinds for --trace:\n";
    for (const TraceKind& k : trace_kinds()) {
        std::string left = std::string("  ") + k.name;
        left.resize(left.size() < 24 ? 24 : left.size() + 1, ' ');
        out << left << k.help << '\n';
    }
    out << "\naction kinds for --at:\n";
    for (const sim::ActionKind& k : sim::action_kinds()) {
        std::string left = std::string("  ") + k.name + ":" + k.arg_help;
        left.resize(left.size() < 24 ? 24 : left.size() + 1, ' ');
        out << left << k.help << '\n';
    }
    out << "\nwith --serial-pty the first line is SERIAL-PTY <path>: open that device at the UART's rate\n"
           "(115200 baud unless the firmware was set otherwise) with any serial program, e.g.\n"
           "  counter-sim --serial-pty --realtime &   counter-link --port /dev/pts/N get gate\n"
           "\nexit status: 0 at the end of the run time (also at a power cut) or after Ctrl-C, 1 for a bad\n"
           "command line or an EEPROM file that cannot be read or written, 2 when the model stops the run\n"
           "(unmodelled access, block in reset, deadlock, EEPROM bus timing, ...).\n";
}
