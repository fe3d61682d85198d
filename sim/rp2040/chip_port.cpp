// sim::Chip as the devices' port (sim/core/device_port.h).
#include "sim/rp2040/adc.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/model_time.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/pwm.h"
#include "sim/rp2040/spi.h"
#include "sim/rp2040/uart.h"

namespace sim {

Picos Chip::port_now() const { return now(); }

Picos Chip::port_acting_time() const { return sim::acting_time(*this); }

// What sim::ActingAt does, split into its opening and its end.
DevicePort::ActingState Chip::port_begin_acting(Picos t) {
    const ActingState saved{acting_detail::active, acting_detail::cycle};
    const uint64_t cycle = cycle_at_or_after(*this, t);
    acting_detail::active = true;
    acting_detail::cycle = cycle;
    return saved;
}

void Chip::port_end_acting(ActingState saved) {
    acting_detail::active = saved.active;
    acting_detail::cycle = saved.cycle;
}

Pins& Chip::port_pins() { return pins(); }

EventQueue& Chip::port_events() { return events(); }

void Chip::port_attach_spi(SpiPeer* peer, unsigned sck, unsigned mosi, unsigned miso) {
    spi1().attach(peer, sck, mosi, miso);
}

void Chip::port_sync_spi() { spi1().sync(); }

void Chip::port_attach_edge_source(unsigned gpio, EdgeSource* source) { pwm().attach_edge_source(gpio, source); }

void Chip::port_set_analog_source(unsigned input, const AnalogSource* source) { adc().set_source(input, source); }

void Chip::port_set_serial_sink(std::function<void(uint8_t, Picos)> sink) { uart().set_tx_sink(std::move(sink)); }

void Chip::port_send_serial(const std::string& bytes) { uart().send_to_rx(bytes); }

}  // namespace sim
