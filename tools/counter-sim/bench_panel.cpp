#include "tools/counter-sim/bench_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/board/lcd_contrast.h"
#include "sim/board/measurement_board.h"
#include "sim/board/printable_text.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/keypad.h"
#include "sim/devices/reference_clock.h"
#include "sim/devices/serial_terminal.h"
#include "sim/devices/signal_source.h"
#include "sim/devices/trim_pot.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/uart.h"

namespace {

using Rows = std::array<uint8_t, 8>;

struct Picture {
    Rows rows;
    const char* utf8;
    const char* ascii;
};

// User characters the module may hold, recognised by their rows.
constexpr Picture kPictures[] = {
    {{0x1f, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x00}, "x\u0304", "x"},  // bar above an x: the mean
    {{0x1f, 0x04, 0x0e, 0x15, 0x04, 0x04, 0x04, 0x00}, "\u2912", "^"},   // arrow up to a bar: the maximum
    {{0x04, 0x04, 0x04, 0x15, 0x0e, 0x04, 0x1f, 0x00}, "\u2913", "v"},   // arrow down to a bar: the minimum
    {{0, 0, 0, 0, 0, 0, 0, 0}, " ", " "},
};

struct RomSign {
    uint8_t code;
    const char* utf8;
    const char* ascii;
};

// The module's ROM beyond ASCII, as far as it matters here.
constexpr RomSign kRom[] = {
    {0x5c, "\u00a5", "\\"}, {0x7e, "\u2192", ">"}, {0x7f, "\u2190", "<"}, {0xdf, "\u00b0", "o"},
    {0xe4, "\u00b5", "u"},  {0xe5, "\u03c3", "s"}, {0xf6, "\u03a3", "S"}, {0xff, "\u2588", "#"},
};

// Simulated time right-aligned, so that the console's texts line up.
std::string stamp(sim::Picos t) {
    const std::string s = sim::format_seconds(t);
    return std::string(s.size() < 10 ? 10 - s.size() : 0, ' ') + s;
}

std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string frequency_text(double hz) {
    char buf[48];
    if (hz <= 0.0) return "none";
    if (hz >= 1e6) {
        std::snprintf(buf, sizeof buf, "%.9g MHz", hz / 1e6);
    } else if (hz >= 1e3) {
        std::snprintf(buf, sizeof buf, "%.9g kHz", hz / 1e3);
    } else {
        std::snprintf(buf, sizeof buf, "%.9g Hz", hz);
    }
    return buf;
}

// Cuts or pads UTF-8 text to `cols` cells.
std::string fit(const std::string& text, int cols) {
    std::string out;
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        const std::string ch = text.substr(i, len);
        const int w = text_width(ch);
        if (width + w > cols) break;
        out += ch;
        width += w;
        i += len;
    }
    return out + std::string(static_cast<std::size_t>(std::max(0, cols - width)), ' ');
}

}  // namespace

int text_width(const std::string& s) {
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else if (c >= 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xc0) {
            len = 2;
            cp = c & 0x1f;
        }
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
        if (!(cp >= 0x300 && cp <= 0x36f)) ++width;  // combining marks sit on the cell before
        i += len;
    }
    return width;
}

std::string lcd_cell(uint8_t code, const Rows& glyph_rows, bool utf8) {
    if (code < 0x10) {
        for (const Picture& p : kPictures) {
            if (p.rows == glyph_rows) return utf8 ? p.utf8 : p.ascii;
        }
        return utf8 ? "\u25a1" : "?";  // a user character of some other picture
    }
    for (const RomSign& r : kRom) {
        if (r.code == code) return utf8 ? r.utf8 : r.ascii;
    }
    if (code >= 0x20 && code < 0x7f) return std::string(1, static_cast<char>(code));
    return utf8 ? "\u25af" : "?";  // a ROM character not drawn here
}

BenchPanel::BenchPanel(sim::Board& board, bool utf8)
    : board_(board), utf8_(utf8), led_(board.find_device<sim::Led>()) {
    const sim::MeasurementOptions& m = board_.options().measurement;
    signal_hz_ = m.signal_hz;
    pot_code_ = m.pot_code;
    if (auto* terminal = board_.find_device<sim::SerialTerminal>()) {
        terminal->on_line([this](sim::Picos at, const std::string& line) {
            console_.push_back(stamp(at) + "  " + sim::printable_text(line));
            if (console_.size() > kConsoleLines) console_.pop_front();
        });
    }
}

BenchPanel::~BenchPanel() {
    if (auto* terminal = board_.find_device<sim::SerialTerminal>()) terminal->on_line(nullptr);
}

void BenchPanel::hold(unsigned key, sim::Picos for_time) {
    auto* keys = board_.find_device<sim::Keypad>();
    const unsigned i = static_cast<unsigned>(__builtin_ctz(key));
    const sim::Picos until = board_.chip().now() + for_time;
    if (!(held_ & key)) {
        held_ |= key;
        keys->press(key);
        release_at_[i] = until;
    } else {
        release_at_[i] = std::max(release_at_[i], until);
    }
}

void BenchPanel::advance() {
    auto* keys = board_.find_device<sim::Keypad>();
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned key = 1u << i;
        if ((held_ & key) && board_.chip().now() >= release_at_[i]) {
            held_ &= ~key;
            keys->release(key);
        }
    }
}

void BenchPanel::input(int ch) {
    if (ch == kQuit || ch == 3) {  // Ctrl-C quits from anywhere
        quit_ = true;
        return;
    }
    if (mode_ == Mode::Keys) {
        keys_mode_input(ch);
    } else {
        line_input(ch);
    }
}

void BenchPanel::keys_mode_input(int ch) {
    switch (ch) {
        case 'a': case 'A': hold(sim::Keypad::kA, kTapHold); break;
        case 'b': case 'B': hold(sim::Keypad::kB, kTapHold); break;
        case 'c': case 'C': hold(sim::Keypad::kC, kTapHold); break;
        case 'd': hold(sim::Keypad::kD, kTapHold); break;
        case 'D': hold(sim::Keypad::kD, kLongHold); break;
        case 'q': quit_ = true; break;
        case '.': case kTab: case '\t':
            mode_ = Mode::Serial;
            line_ = ch == '.' ? "." : "";
            message_.clear();
            break;
        case 'f':
            mode_ = Mode::Signal;
            line_.clear();
            message_ = "input frequency in Hz (0 = none), Enter sets it, Esc leaves";
            break;
        case 'p':
            mode_ = Mode::Pot;
            line_.clear();
            message_ = "trim pot code 0..4095 or none, Enter sets it, Esc leaves";
            break;
        case '+': set_signal(signal_hz_ > 0 ? signal_hz_ * 10 : 1e3); break;
        case '-': set_signal(signal_hz_ / 10 >= 1.0 ? signal_hz_ / 10 : 0.0); break;
        case 'e': {
            auto* ref = board_.find_device<sim::ReferenceClock>();
            ref->set_external(!ref->external());
            message_ = ref->external() ? "external reference connected" : "external reference removed";
            break;
        }
        case ']': set_pot(std::min(sim::TrimPot::kMaxCode + 0, (pot_code_ < 0 ? 2048 : pot_code_) + 64)); break;
        case '[': set_pot(std::max(0, (pot_code_ < 0 ? 2048 : pot_code_) - 64)); break;
        default: break;
    }
}

void BenchPanel::line_input(int ch) {
    if (ch == kEscape) {
        mode_ = Mode::Keys;
        line_.clear();
        message_.clear();
    } else if (ch == kEnter || ch == '\r' || ch == '\n') {
        apply_line();
    } else if (ch == kBackspace || ch == 127 || ch == 8) {
        if (!line_.empty()) line_.pop_back();
    } else if (ch >= 0x20 && ch < 0x7f && line_.size() < 60) {
        line_ += static_cast<char>(ch);
    }
}

void BenchPanel::apply_line() {
    const Mode mode = mode_;
    mode_ = Mode::Keys;
    const std::string text = line_;
    line_.clear();
    if (mode == Mode::Serial) {
        if (text.empty()) return;
        board_.find_device<sim::SerialTerminal>()->send(text + "\r");
        console_.push_back(stamp(board_.chip().now()) + "  > " + text);
        if (console_.size() > kConsoleLines) console_.pop_front();
        message_ = "sent \"" + text + "\"";
    } else if (mode == Mode::Signal) {
        double hz = 0;
        if (sim::parse_frequency(text, hz)) {
            set_signal(hz);
        } else {
            message_ = "not a frequency: '" + text + "'";
        }
    } else if (mode == Mode::Pot) {
        int code = -1;
        if (sim::parse_pot_code(text, code)) {
            set_pot(code);
        } else {
            message_ = "not a pot code: '" + text + "' (0..4095 or none)";
        }
    }
}

void BenchPanel::set_signal(double hz) {
    signal_hz_ = hz;
    board_.find_device<sim::SignalSource>()->set_frequency(hz);
    message_ = "input signal " + frequency_text(hz);
}

void BenchPanel::set_pot(int code) {
    pot_code_ = code;
    std::optional<uint16_t> c;
    if (code >= 0) c = static_cast<uint16_t>(code);
    board_.find_device<sim::TrimPot>()->set(c);
    message_ = code >= 0 ? "trim pot at " + std::to_string(code) : "trim pot removed";
}

BenchPanel::View BenchPanel::view(int cols, int rows, const std::string& status) {
    View v;
    auto add = [&](const std::string& s) { v.lines.push_back(fit(s, cols)); };
    const std::string title = " counter-sim: the counter on the virtual board";
    const int gap = std::max(1, cols - text_width(title) - text_width(status) - 1);
    add(title + std::string(static_cast<std::size_t>(gap), ' ') + status);
    add("");

    const char* h = utf8_ ? "\u2500" : "-";
    const char* vbar = utf8_ ? "\u2502" : "|";
    auto* lcd = board_.find_device<sim::Hd44780>();
    const bool lit = led_->lit() || led_->flashes() != led_flashes_shown_;
    led_flashes_shown_ = led_->flashes();
    const std::string led = std::string("LED ") + (lit ? (utf8_ ? "\u25cf" : "*") : (utf8_ ? "\u25cb" : "o"));
    if (lcd != nullptr) {
        const int w = static_cast<int>(lcd->columns());
        const sim::Hd44780::Screen screen = lcd->screen();
        add(std::string("   ") + (utf8_ ? "\u250c" : "+") + repeat(h, w + 2) + (utf8_ ? "\u2510" : "+"));
        v.lcd_row = static_cast<int>(v.lines.size());
        v.lcd_col = 5;
        v.lcd_width = w;
        for (int line = 0; line < 2; ++line) {
            std::string cells;
            for (int c = 0; c < w; ++c) {
                const uint8_t code = static_cast<uint8_t>(screen[line][static_cast<std::size_t>(c)]);
                cells += lcd_cell(code, lcd->glyph(code), utf8_);
            }
            add(std::string("   ") + vbar + " " + cells + " " + vbar + (line == 0 ? "      " + led : ""));
        }
        add(std::string("   ") + (utf8_ ? "\u2514" : "+") + repeat(h, w + 2) + (utf8_ ? "\u2518" : "+"));
        const sim::LcdContrast contrast = sim::lcd_contrast(board_.chip());
        char contrast_text[48];
        if (contrast.driven) {
            std::snprintf(contrast_text, sizeof contrast_text, "   contrast input %.0f %%", contrast.duty * 100.0);
        } else {
            std::snprintf(contrast_text, sizeof contrast_text, "   contrast input not driven");
        }
        add("    " + std::to_string(w) + " x 2 LCD" + (lcd->display_on() ? "" : " (display off)") + contrast_text);
    } else {
        add("   no LCD module fitted      " + led);
    }
    add("");
    std::string keys = "   Keys ";
    const unsigned down = board_.find_device<sim::Keypad>()->held();
    for (unsigned i = 0; i < 4; ++i) {
        const char name = static_cast<char>('A' + i);
        keys += (down & (1u << i)) ? std::string(" [") + name + "]" : std::string("  ") + name + " ";
    }
    add(keys);
    const auto* ref = board_.find_device<sim::ReferenceClock>();
    char ref_text[64];
    if (ref->external()) {
        std::snprintf(ref_text, sizeof ref_text, "external");
    } else {
        std::snprintf(ref_text, sizeof ref_text, "internal (%+.0f ppb)", ref->internal_error_ppb());
    }
    add("   Input " + frequency_text(signal_hz_) + "   Reference " + ref_text + "   Trim pot " +
        (pot_code_ >= 0 ? std::to_string(pot_code_) : std::string("none")));
    add("");

    char baud[48];
    std::snprintf(baud, sizeof baud, " serial (UART1, %.0f baud) ", board_.chip().uart().baud());
    add(repeat(h, 2) + baud + repeat(h, std::max(0, cols - 2 - text_width(baud))));
    // What is left below: the console, the input line, the message line, two help lines.
    const int console_rows = std::max(1, rows - static_cast<int>(v.lines.size()) - 4);
    const int first = std::max(0, static_cast<int>(console_.size()) - console_rows);
    for (int i = 0; i < console_rows; ++i) {
        const std::size_t k = static_cast<std::size_t>(first + i);
        add(k < console_.size() ? " " + console_[k] : "");
    }
    switch (mode_) {
        case Mode::Serial: add(" serial> " + line_ + "_"); break;
        case Mode::Signal: add(" signal Hz> " + line_ + "_"); break;
        case Mode::Pot: add(" pot> " + line_ + "_"); break;
        case Mode::Keys: add(" " + message_); break;
    }
    add(mode_ == Mode::Keys ? "" : " " + message_);
    add(" a-d: keys A-D  D: long D  . or Tab: serial line, Enter sends, Esc leaves");
    add(" f + -: input frequency  e: external reference  p [ ]: trim pot  q: quit");
    return v;
}
