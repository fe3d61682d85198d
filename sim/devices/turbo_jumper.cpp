#include "sim/devices/turbo_jumper.h"

#include <string>

namespace sim {

TurboJumper::TurboJumper(Pins& pins, unsigned a, unsigned b, Kind kind)
    : pins_(pins), a_(a), b_(b), kind_(kind), driver_(pins) {
    pins_.listen((1u << a_) | (1u << b_), *this);
    settle();
}

TurboJumper::~TurboJumper() { pins_.unlisten(*this); }

void TurboJumper::pin_changed(unsigned) { settle(); }

void TurboJumper::settle() {
    const bool da = pins_.driven(a_, &driver_);
    const bool db = pins_.driven(b_, &driver_);
    // Through a resistor the driven end wins over the other pin's pulls but
    // not over anything that drives it: a weak drive.
    const Strength through = kind_ == Kind::wire ? Strength::Strong : Strength::Weak;
    if (da && !db) {
        driver_.release(a_);
        driver_.drive(b_, pins_.level(a_), through);
    } else if (db && !da) {
        driver_.release(b_);
        driver_.drive(a_, pins_.level(b_), through);
    } else {
        driver_.release_all();
        if (da && db && pins_.level(a_) != pins_.level(b_)) {
            if (kind_ == Kind::wire) {
                pins_.report_conflict("GPIO " + std::to_string(a_) + " and GPIO " + std::to_string(b_) +
                                      " are both driven, to different levels, and joined by a wire");
            }
            ++opposed_;
        }
    }
}

}  // namespace sim
