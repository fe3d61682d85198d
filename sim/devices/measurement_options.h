// What is fitted around the measurement: the input signal, the TDC and its
// reference, the trim potentiometer (a field of sim::BoardOptions).
#pragma once
#include <cstdint>

namespace sim {

struct MeasurementOptions {
    double signal_hz = 10e6;          // at the board's input; 0 = no signal
    double jitter_ps = 0.0;           // rms white timing noise on every stamped edge
    double drift_hz_per_s = 0.0;      // linear drift of the input frequency
    double ref_error_ppb = 0.0;       // error of the internal 10 MHz reference
    bool external_reference = false;  // an exact external reference, shown on GPIO 20
    int pot_code = -1;                // trim potentiometer's ADC code 0..4095, -1 = none
    bool tdc_fitted = true;           // false: no TDC (its data line reads the pad's pull)
    unsigned tdc_bad_readbacks = 0;   // this many first configuration read-backs come back wrong
};

}  // namespace sim
