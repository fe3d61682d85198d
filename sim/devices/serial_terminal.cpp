#include "sim/devices/serial_terminal.h"

#include <cstdio>


namespace sim {

SerialTerminal::SerialTerminal(DevicePort& port) : port_(port) {
    port_.set_serial_sink([this](uint8_t value, Picos at) { byte_in(value, at); });
}

SerialTerminal::~SerialTerminal() { port_.set_serial_sink(nullptr); }

void SerialTerminal::send(const std::string& bytes) { port_.send_serial(bytes); }

void SerialTerminal::byte_in(uint8_t value, Picos at) {
    if (on_byte_) {
        on_byte_(at, value);
    }
    if (keep_history_) {
        received_.push_back(Byte{at, value});
    }
    if (value != '\n') {
        partial_ += static_cast<char>(value);
        return;
    }
    std::string line;
    line.swap(partial_);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (keep_history_) {
        lines_.push_back(line);
    }
    if (on_line_) {
        on_line_(at, line);
    }
}

bool parse_c_escapes(const std::string& text, std::string& bytes, std::string& error) {
    bytes.clear();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a backslash ends the text";
            return false;
        }
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'e': bytes += '\x1b'; break;
            case '0': bytes += '\0'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    error = "\\x needs two hex digits";
                    return false;
                }
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

}  // namespace sim
