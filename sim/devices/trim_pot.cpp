#include "sim/devices/trim_pot.h"


namespace sim {

TrimPot::TrimPot(DevicePort& port, std::optional<uint16_t> code) : port_(port) { set(code); }

TrimPot::~TrimPot() { port_.set_analog_source(kAdcInput, nullptr); }

void TrimPot::set(std::optional<uint16_t> code) {
    if (code && *code > kMaxCode) code = kMaxCode;
    code_ = code;
    port_.set_analog_source(kAdcInput, code_ ? this : nullptr);
}

uint16_t TrimPot::adc_code(Picos) const { return code_.value_or(0); }

}  // namespace sim
