#include "sim/devices/turbo_jumper.h"

namespace sim {

TurboJumper::TurboJumper(Pins& pins, unsigned a, unsigned b) : pins_(pins), a_(a), b_(b), driver_(pins) {
    pins_.listen((1u << a_) | (1u << b_), *this);
    settle();
}

TurboJumper::~TurboJumper() { pins_.unlisten(*this); }

void TurboJumper::pin_changed(unsigned) { settle(); }

void TurboJumper::settle() {
    const bool da = pins_.driven(a_, &driver_);
    const bool db = pins_.driven(b_, &driver_);
    if (da && !db) {
        driver_.release(a_);
        driver_.drive(b_, pins_.level(a_));
    } else if (db && !da) {
        driver_.release(b_);
        driver_.drive(a_, pins_.level(b_));
    } else {
        if (da && db && pins_.level(a_) != pins_.level(b_)) {
            ++shorts_;
        }
        driver_.release_all();
    }
}

}  // namespace sim
