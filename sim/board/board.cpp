#include "sim/board/board.h"

#include <ostream>
#include <stdexcept>

#include "sim/board/measurement_board.h"
#include "sim/devices/eeprom_24c02.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/keypad.h"
#include "sim/devices/led.h"
#include "sim/devices/serial_terminal.h"
#include "sim/devices/turbo_jumper.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/uart.h"

namespace sim {

namespace {

// "GPIO=0|1|z": the outside drives a pin low or high, or lets it go.
bool parse_pin_arg(const std::string& arg, unsigned& gpio, int& level) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 2 != arg.size()) {
        return false;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(arg.c_str(), &end, 10);
    if (end != arg.c_str() + eq || n >= Pins::kCount) {
        return false;
    }
    const char v = arg[eq + 1];
    if (v != '0' && v != '1' && v != 'z') {
        return false;
    }
    gpio = static_cast<unsigned>(n);
    level = v == 'z' ? -1 : v - '0';
    return true;
}

// A table's rows followed by those of a part of the board that keeps its own.
std::vector<ActionKind> joined(std::vector<ActionKind> rows, std::vector<ActionKind> more) {
    for (ActionKind& k : more) rows.push_back(std::move(k));
    return rows;
}

}  // namespace

const std::vector<ActionKind>& action_kinds() {
    static const std::vector<ActionKind> kinds = joined({
        {"pin", "GPIO=0|1|z", "drive a pin from outside the board (strongly), or release it",
         [](const std::string& arg) {
             unsigned gpio;
             int level;
             return parse_pin_arg(arg, gpio, level) ? std::string() : "expected GPIO=0, GPIO=1 or GPIO=z";
         },
         [](Board& board, const std::string& arg) {
             unsigned gpio = 0;
             int level = 0;
             parse_pin_arg(arg, gpio, level);
             if (level < 0) {
                 board.outside().release(gpio);
             } else {
                 board.outside().drive(gpio, level == 1);
             }
         }},
        {"mark", "TEXT", "print a MARK line with the text at that time", [](const std::string&) { return std::string(); },
         [](Board& board, const std::string& arg) { board.report("MARK " + arg); }},
        {"serial", "TEXT", "the terminal sends TEXT to UART1 RX at the line's rate (escapes \\r \\n \\e \\xNN)",
         [](const std::string& arg) {
             std::string bytes, error;
             return parse_c_escapes(arg, bytes, error) ? std::string() : error;
         },
         [](Board& board, const std::string& arg) {
             std::string bytes, error;
             parse_c_escapes(arg, bytes, error);
             board.find_device<SerialTerminal>()->send(bytes);
         }},
        {"key", "K[+L][:SECONDS]", "press key A, B, C or D (two together: K+L) for SECONDS (default 0.1), then release",
         [](const std::string& arg) {
             unsigned keys;
             Picos duration;
             return Keypad::parse_action(arg, keys, duration);
         },
         [](Board& board, const std::string& arg) {
             unsigned keys = 0;
             Picos duration = 0;
             Keypad::parse_action(arg, keys, duration);
             board.find_device<Keypad>()->tap(keys, duration);
         }},
    }, measurement_action_kinds());
    return kinds;
}

const ActionKind* find_action_kind(const std::string& name) {
    for (const ActionKind& k : action_kinds()) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

Board::Board(const BoardOptions& options) : options_(options), chip_(options.chip), random_(options.seed) {
    if (options_.turbo_jumper) {
        add_device<TurboJumper>(chip_.pins(), 1, 2,
                                options_.turbo_jumper_wire ? TurboJumper::Kind::wire : TurboJumper::Kind::resistor);
    }
    if (options_.lcd_fitted) {
        add_device<Hd44780>(chip_, options_.lcd_columns);
    }
    add_device<SerialTerminal>(chip_);
    // The result LED; it draws nothing from the seed.
    add_device<Led>(chip_, kResultLedGpio);
    add_measurement_devices(*this);
    // After the measurement's devices, so that their share of the seed stays as it was.
    add_device<Keypad>(chip_, options_.key_bounce, random_());
    // The bus's pull-ups are on the board whether the memory is fitted or not.
    add_device<I2cPullups>(chip_.pins());
    if (options_.eeprom.fitted) {
        auto& eeprom = add_device<Eeprom24c02>(chip_, options_.eeprom.contents, options_.eeprom.timing,
                                              options_.eeprom.faults, options_.eeprom.blocks);
        if (const unsigned n = options_.eeprom.power_cut_after_writes; n > 0) {
            eeprom.on_write_cycle_done([this, n](uint64_t count) {
                if (count == n && !power_cut_) {
                    power_cut_ = true;
                    report("POWER-CUT after " + std::to_string(n) + " EEPROM write cycles");
                    chip_.set_run_end(chip_.now());
                }
            });
        }
    }
}

Board::~Board() {
    // Devices first: they hold pins of the chip. The last built goes first,
    // since later devices hold on to earlier ones (the TDC to the signal).
    while (!devices_.empty()) {
        devices_.pop_back();
    }
    outside_.reset();
}

PinDriver& Board::outside() {
    if (!outside_) {
        outside_ = std::make_unique<PinDriver>(chip_.pins());
    }
    return *outside_;
}

void Board::schedule(const TimedAction& action) {
    const ActionKind* kind = find_action_kind(action.kind);
    if (kind == nullptr) {
        std::string known;
        for (const ActionKind& k : action_kinds()) {
            known += known.empty() ? "" : ", ";
            known += k.name;
        }
        throw std::invalid_argument("unknown action kind '" + action.kind + "' (known: " + known + ")");
    }
    const std::string problem = kind->check(action.arg);
    if (!problem.empty()) {
        throw std::invalid_argument("action " + action.kind + ":" + action.arg + ": " + problem);
    }
    auto run = kind->run;
    const std::string arg = action.arg;
    actions_.push_back(std::make_unique<Event>(chip_.events(), [this, run, arg](Picos) { run(*this, arg); }));
    actions_.back()->schedule_at(action.at);
}

void Board::report(const std::string& fact) {
    if (out_ != nullptr) {
        *out_ << "T=" << format_seconds(chip_.now()) << ' ' << fact << '\n';
    }
}

void Board::run(const Firmware& firmware, Picos until) {
    chip_.make_current();
    for (const auto& [irq, handler] : firmware.handlers) {
        chip_.set_irq_handler(irq, handler);
    }
    chip_.set_run_end(until);
    try {
        firmware.entry();
    } catch (const RunEnd&) {
        return;
    }
    throw SimError("the firmware's main returned");
}

}  // namespace sim
