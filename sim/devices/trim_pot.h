// The trim potentiometer on ADC input 2 (GPIO 28), or none. Its wiper holds
// its own voltage against the pad's pulls; without it the input follows the
// pull (the ADC reads the pad's level). It can be turned, fitted or removed
// while the board runs.
#pragma once
#include <cstdint>
#include <optional>

#include "sim/core/device_port.h"
#include "sim/rp2040/adc.h"

namespace sim {

class TrimPot : public Device, public AnalogSource {
public:
    static constexpr unsigned kAdcInput = 2;
    static constexpr uint16_t kMaxCode = 4095;

    // code: the ADC code of the wiper; none: not fitted.
    TrimPot(DevicePort& port, std::optional<uint16_t> code);
    ~TrimPot() override;
    const char* name() const override { return "trim potentiometer"; }

    void set(std::optional<uint16_t> code);
    std::optional<uint16_t> code() const { return code_; }
    uint16_t adc_code(Picos t) const override;

private:
    DevicePort& port_;
    std::optional<uint16_t> code_;
};

}  // namespace sim
