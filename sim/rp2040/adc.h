// ADC: inputs 0..3 on GPIO 26..29 and the temperature sensor (input 4).
//
// A conversion takes 96 clk_adc cycles: it samples the selected input as it
// begins, and RESULT takes the value when it ends. START_ONCE makes one
// conversion (READY is 0 until it ends); START_MANY runs them back to back,
// or one every (1 + INT + FRAC/256) clk_adc cycles when DIV is set (never
// faster than one conversion time). RESULT is always the most recent
// conversion that has ended, so a read right after the input changed still
// shows the value from before the change: a settling pause is needed, as on
// the chip. Stopping START_MANY, or disabling the ADC, abandons the
// conversion in progress. An input's value comes from an analogue source on
// the board (AnalogSource, e.g. a potentiometer); where none is fitted it
// follows the pad's level (4095 when the pull-up or a driver holds it high, 0
// when low). Not modelled (the run stops): round robin, the result FIFO.
//
// After EN the ADC powers up before READY first reads 1; the data sheet
// gives that time no figure, and says only that READY means ready to start
// a conversion. The model takes kPowerUpCycles of clk_adc and counts every
// start (START_ONCE, or START_MANY newly set) written before then, the one
// written together with EN included: the conversion runs as the model has
// it, but on the chip it may begin on an ADC not yet up.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/rp2040/pins.h"

namespace sim {

class AnalogSource {
public:
    virtual ~AnalogSource() = default;
    // The code a conversion of this input gives at instant t (0..4095).
    virtual uint16_t adc_code(Picos t) const = 0;
};

class Adc : public Block, private PinListener {
public:
    static constexpr unsigned kInputs = 5;
    static constexpr unsigned kFirstGpio = 26;
    static constexpr uint16_t kTemperatureCode = 876;  // about 0.706 V: 27 degrees C
    static constexpr unsigned kConversionCycles = 96;
    static constexpr unsigned kPowerUpCycles = 2;

    explicit Adc(Chip& chip);  // listens to GPIO 26..29 for the chip's lifetime
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;
    void clocks_changing() override;
    void clocks_changed() override;

    // A source's value may change from now on (fitted, removed, turned).
    void set_source(unsigned input, const AnalogSource* source);
    // What a conversion of `input` would sample now.
    uint16_t convert(unsigned input) const;
    // Conversions started before the ADC was up after its enable.
    uint64_t starts_before_ready() const { return starts_before_ready_; }

private:
    // What the selected input holds from `from` on, until the next entry.
    struct Level {
        Picos from;
        uint16_t code;
    };

    void pin_changed(unsigned gpio) override;
    void input_changed();              // records the selected input's value from now on
    uint16_t sampled(Picos t) const;   // the selected input's value at instant t
    void forget_before(Picos t);       // no sample will be taken before t
    void bring_up_to_now();            // RESULT takes every conversion ended by now
    bool enabled() const;
    bool powered_up() const;  // READY may read 1: the power-up after EN is over
    Picos conversion_ps() const;
    Picos period_ps() const;           // of the free-running conversions

    uint32_t cs_ = 0;
    uint32_t div_ = 0;
    uint32_t fcs_ = 0;
    uint16_t result_ = 0;
    bool running_ = false;  // START_MANY in force
    Picos run_start_ = 0;   // the first free-running conversion began here
    Picos run_period_ = 0;
    Picos run_conversion_ = 0;
    bool once_ = false;     // a START_ONCE conversion is in progress
    Picos once_start_ = 0;
    Picos once_conversion_ = 0;
    Picos up_at_ = kNever;  // the power-up after EN ends here (kNever: disabled or no clock)
    uint64_t starts_before_ready_ = 0;
    std::vector<Level> levels_;
    std::array<const AnalogSource*, kInputs> sources_{};
};

}  // namespace sim
