// What a board device sees of the chip: time, the pins, scheduling, and the
// few chip ports a device hangs on (the SPI wires, a fast waveform on a pin,
// an ADC input, the UART's line). Devices hold a DevicePort, never the Chip,
// as a device emulator sits on its bus interface and not inside the
// processor; sim::Chip implements it (the definitions are in
// sim/rp2040/chip_port.cpp).
//
// The port's calls are not virtual themselves, so the chip's own members of
// the same names (Chip::now(), Chip::pins(), ...) stay plain inline calls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "sim/core/clock_units.h"

namespace sim {

class Pins;
class EventQueue;
class SpiPeer;
class EdgeSource;
class AnalogSource;

// Something on the board beside the chip.
class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
};

class DevicePort {
public:
    // --- Time ----------------------------------------------------------------
    // The chip's clock: at an event, a few cycles past the event's time.
    Picos now() const { return port_now(); }
    // The instant the current action belongs to (sim/rp2040/model_time.h): the event's
    // own time inside an Acting scope, otherwise now().
    Picos acting_time() const { return port_acting_time(); }

    // The acting instant an Acting scope replaces, restored when it ends.
    struct ActingState {
        bool active = false;
        uint64_t cycle = 0;
    };
    // While it lives, what the device does (pin changes, reads of lazily
    // computed blocks it causes) belongs to the first clk_sys edge at or after t.
    class Acting {
    public:
        Acting(DevicePort& port, Picos t) : port_(port), saved_(port.port_begin_acting(t)) {}
        ~Acting() { port_.port_end_acting(saved_); }
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

    private:
        DevicePort& port_;
        ActingState saved_;
    };

    // --- Pins and scheduling ------------------------------------------------------
    // Levels, listeners and drivers (sim/rp2040/pins.h: PinListener, PinDriver).
    Pins& pins() { return port_pins(); }
    // The queue a device's sim::Event lives in.
    EventQueue& events() { return port_events(); }

    // --- The chip's ports ------------------------------------------------------
    // A peer on the SPI wires (SCK, MOSI, MISO); nullptr takes it off.
    void attach_spi(SpiPeer* peer, unsigned sck, unsigned mosi, unsigned miso) {
        port_attach_spi(peer, sck, mosi, miso);
    }
    // Hands the peer the frames that ended up to now, before a change (of a
    // chip select) that later frames must see and earlier ones must not.
    void sync_spi() { port_sync_spi(); }
    // A fast waveform on an input pin, counted from its phase (sim/core/edge_source.h); nullptr ends it.
    void attach_edge_source(unsigned gpio, EdgeSource* source) { port_attach_edge_source(gpio, source); }
    // The voltage on an ADC input; nullptr leaves the input to its pad.
    void set_analog_source(unsigned input, const AnalogSource* source) { port_set_analog_source(input, source); }
    // The far end of the UART's line: every byte the chip sends, at the end of
    // its stop bit; and bytes sent to the chip back to back at the line's rate.
    void set_serial_sink(std::function<void(uint8_t byte, Picos at)> sink) { port_set_serial_sink(std::move(sink)); }
    void send_serial(const std::string& bytes) { port_send_serial(bytes); }

protected:
    ~DevicePort() = default;

private:
    virtual Picos port_now() const = 0;
    virtual Picos port_acting_time() const = 0;
    // Returns what port_end_acting restores (the enclosing scope, if any).
    virtual ActingState port_begin_acting(Picos t) = 0;
    virtual void port_end_acting(ActingState saved) = 0;
    virtual Pins& port_pins() = 0;
    virtual EventQueue& port_events() = 0;
    virtual void port_attach_spi(SpiPeer* peer, unsigned sck, unsigned mosi, unsigned miso) = 0;
    virtual void port_sync_spi() = 0;
    virtual void port_attach_edge_source(unsigned gpio, EdgeSource* source) = 0;
    virtual void port_set_analog_source(unsigned input, const AnalogSource* source) = 0;
    virtual void port_set_serial_sink(std::function<void(uint8_t, Picos)> sink) = 0;
    virtual void port_send_serial(const std::string& bytes) = 0;
};

}  // namespace sim
