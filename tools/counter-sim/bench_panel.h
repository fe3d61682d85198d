// The interactive bench's contents, apart from the terminal: what the keys of
// the keyboard do to the board (the four keys, the serial line, the input
// signal, the reference, the trim potentiometer) and the text of the screen
// (the LCD module, the LED, the keys, the inputs, the serial console, the
// help). interactive.cpp puts it on the terminal and keeps the time.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/devices/led.h"

class BenchPanel {
public:
    // Keys of the keyboard beyond plain bytes.
    enum : int { kEnter = 0x110000, kBackspace, kEscape, kTab, kQuit };

    // A tap of a letter holds its key this long after the last repetition of
    // the letter (the terminal's own key repeat keeps it held); Shift+D holds
    // D for the long press.
    static constexpr sim::Picos kTapHold = 150 * sim::kPsPerMs;
    static constexpr sim::Picos kLongHold = 1 * sim::kPsPerS;
    static constexpr std::size_t kConsoleLines = 500;
    static constexpr unsigned kLedGpio = sim::kResultLedGpio;

    struct View {
        std::vector<std::string> lines;  // UTF-8, one per terminal row
        int lcd_row = 0, lcd_col = 0;    // the first cell of the LCD's first line
        int lcd_width = 0;               // cells per LCD line (0: no module)
    };

    BenchPanel(sim::Board& board, bool utf8);
    ~BenchPanel();

    // One key typed on the keyboard, at the board's present time.
    void input(int ch);
    // Lets go of the keys whose time is up.
    void advance();
    bool quit_requested() const { return quit_; }

    // The screen for a terminal of `cols` x `rows`; `status` goes on the top line.
    View view(int cols, int rows, const std::string& status);

    // For tests and the help: the text of the message line.
    const std::string& message() const { return message_; }

private:
    enum class Mode { Keys, Serial, Signal, Pot };
    void hold(unsigned key, sim::Picos for_time);
    void keys_mode_input(int ch);
    void line_input(int ch);
    void apply_line();
    void set_signal(double hz);
    void set_pot(int code);

    sim::Board& board_;
    bool utf8_;
    Mode mode_ = Mode::Keys;
    std::string line_;
    std::string message_;
    bool quit_ = false;
    std::array<sim::Picos, 4> release_at_{};  // 0: not held by the keyboard
    unsigned held_ = 0;
    const sim::Led* led_;
    uint64_t led_flashes_shown_ = 0;  // a flash between two views is shown once
    double signal_hz_ = 0.0;
    int pot_code_ = -1;
    std::deque<std::string> console_;
};

// How the module shows one character code: printable ASCII as itself (the
// module's ROM has a yen sign and arrows at 0x5C, 0x7E, 0x7F), the user
// characters 0..7 (and their copies 8..15) by the picture of their rows in
// CGRAM, the few ROM characters the firmware uses (sigma 0xE5, micro 0xE4,
// degree 0xDF) by their signs. Without UTF-8 an ASCII stand-in.
std::string lcd_cell(uint8_t code, const std::array<uint8_t, 8>& glyph_rows, bool utf8);
// Display width of UTF-8 text in terminal cells (combining marks take none).
int text_width(const std::string& utf8);
