// The display's contrast input: GPIO 0 through an RC filter, so what the
// module sees is the duty of PWM slice 0 channel A while GPIO 0 carries the
// PWM function (an undriven pin gives no defined contrast).
#pragma once
#include <cstdint>

namespace sim {

class Chip;

struct LcdContrast {
    bool driven = false;  // GPIO 0 selects PWM and the slice runs
    double duty = 0.0;    // fraction of each period the pin is high, 0..1
    double pwm_hz = 0.0;  // frequency of the PWM
    uint32_t top = 0;     // TOP and channel A compare in effect
    uint32_t compare = 0;
    uint32_t divider_int = 0;  // DIV INT and FRAC
    uint32_t divider_frac = 0;
};

// Reads the PWM model's slice 0 as it stands now.
LcdContrast lcd_contrast(Chip& chip);

}  // namespace sim
