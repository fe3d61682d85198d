// The peer on UART1 (a terminal or a PC): it receives every byte the firmware
// sends, splits them into lines at LF, and sends bytes to the firmware at the
// line's rate.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock_units.h"
#include "sim/core/device_port.h"

namespace sim {

class SerialTerminal : public Device {
public:
    struct Byte {
        Picos at;  // end of its stop bit
        uint8_t value;
    };

    explicit SerialTerminal(DevicePort& port);
    ~SerialTerminal() override;
    const char* name() const override { return "serial terminal"; }

    // Every byte received so far, and the text of the complete lines (CR LF removed).
    const std::vector<Byte>& received() const { return received_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& unfinished_line() const { return partial_; }
    // Called at the LF that ends each line, with the line's text (CR LF removed).
    void on_line(std::function<void(Picos at, const std::string& line)> callback) { on_line_ = std::move(callback); }
    // Called with every byte as it arrives, before it is added to a line.
    void on_byte(std::function<void(Picos at, uint8_t value)> callback) { on_byte_ = std::move(callback); }
    // false: nothing is kept in received() and lines() (a run of days would
    // otherwise keep every byte); the callbacks and the unfinished line go on.
    void keep_history(bool keep) { keep_history_ = keep; }

    void send(const std::string& bytes);

private:
    void byte_in(uint8_t value, Picos at);

    DevicePort& port_;
    std::vector<Byte> received_;
    std::vector<std::string> lines_;
    std::string partial_;
    std::function<void(Picos, const std::string&)> on_line_;
    std::function<void(Picos, uint8_t)> on_byte_;
    bool keep_history_ = true;
};

// C escapes of a scenario's text (\r \n \t \e \0 \\ \xNN) into bytes; false
// with a message for a malformed escape.
bool parse_c_escapes(const std::string& text, std::string& bytes, std::string& error);

}  // namespace sim
