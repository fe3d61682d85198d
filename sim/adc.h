// ADC: inputs 0..3 on GPIO 26..29 and the temperature sensor (input 4).
//
// While enabled and clk_adc runs, a conversion (START_ONCE) or the free
// running conversions (START_MANY) make RESULT the 12-bit value of the
// selected input. RESULT is the input as it stands at the read: the
// conversion time (96 clk_adc cycles) is not modelled, because the firmware's
// settling pauses take no simulated time on the host. An input's value comes
// from an analogue source on the board (AnalogSource, e.g. a potentiometer);
// where none is fitted it follows the pad's level (4095 when the pull-up or a
// driver holds it high, 0 when low). Not modelled (the run stops): round
// robin, the result FIFO.
#pragma once
#include <array>
#include <cstdint>

#include "sim/block.h"
#include "sim/clock_units.h"

namespace sim {

class AnalogSource {
public:
    virtual ~AnalogSource() = default;
    // The code a conversion of this input gives at instant t (0..4095).
    virtual uint16_t adc_code(Picos t) const = 0;
};

class Adc : public Block {
public:
    static constexpr unsigned kInputs = 5;
    static constexpr unsigned kFirstGpio = 26;
    static constexpr uint16_t kTemperatureCode = 876;  // about 0.706 V: 27 degrees C

    explicit Adc(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;

    void set_source(unsigned input, const AnalogSource* source) { sources_[input] = source; }
    // What a conversion of `input` gives now.
    uint16_t convert(unsigned input) const;

private:
    bool converting() const;

    uint32_t cs_ = 0;
    uint32_t div_ = 0;
    uint32_t fcs_ = 0;
    uint16_t result_ = 0;
    bool converted_ = false;  // a conversion has been started since the ADC was enabled
    std::array<const AnalogSource*, kInputs> sources_{};
};

}  // namespace sim
