// The parameter EEPROM on the I2C lines (a field of sim::BoardOptions).
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/clock_units.h"

namespace sim {

// The minimum times the part needs on its bus. The data sheet gives two
// sets: for a 100 kHz clock, which holds at any supply and is all that some
// parts of the class are rated for, and for a 400 kHz clock at a supply of
// 2.5 V and more (the board runs at 3.3 V).
struct EepromTiming {
    Picos high;    // tHIGH: SCL high
    Picos low;     // tLOW: SCL low
    Picos su_sta;  // tSU;STA: SCL high before a (repeated) start
    Picos hd_sta;  // tHD;STA: start before SCL falls
    Picos su_dat;  // tSU;DAT: SDA set before SCL rises
    Picos su_sto;  // tSU;STO: SCL high before a stop
    Picos buf;     // tBUF: bus free between a stop and a start

    static constexpr EepromTiming fast_mode() {
        return {600 * kPsPerNs, 1300 * kPsPerNs, 600 * kPsPerNs, 600 * kPsPerNs,
                100 * kPsPerNs, 600 * kPsPerNs,  1300 * kPsPerNs};
    }
    static constexpr EepromTiming standard_mode() {
        return {4000 * kPsPerNs, 4700 * kPsPerNs, 4700 * kPsPerNs, 4000 * kPsPerNs,
                250 * kPsPerNs,  4000 * kPsPerNs, 4700 * kPsPerNs};
    }
};

// Faults of the part or its wiring, for the bus's error paths. None of them
// is on the board as built.
struct EepromFaults {
    bool mute = false;            // on the bus, but acknowledges nothing (a dead part)
    bool scl_held_low = false;    // holds SCL low for good (a short, a part hung mid-byte)
    Picos stretch_after_ack = 0;  // holds SCL low this long after each acknowledge it gives
};

struct EepromOptions {
    static constexpr std::size_t kSize = 256;
    bool fitted = true;  // false: no memory on the bus, the lines stay high through their pull-ups
    // The array at power-up; an erased part reads 0xFF everywhere.
    std::array<uint8_t, kSize> contents = erased();
    // The power goes off right after this many completed write cycles (0 = never).
    unsigned power_cut_after_writes = 0;
    // What the part checks the master's bus timing against: by default the
    // 100 kHz figures, which every part of the class meets.
    EepromTiming timing = EepromTiming::standard_mode();
    EepromFaults faults;
    // 256-byte blocks, selected by the device byte's low bits where the
    // 24C02 has its address pins: 1 (24C02), 2, 4 or 8 (24C04, 08, 16, with
    // 16-byte pages). `contents` is block 0; the others come up erased.
    unsigned blocks = 1;

    static std::array<uint8_t, kSize> erased() {
        std::array<uint8_t, kSize> a{};
        a.fill(0xff);
        return a;
    }
};

}  // namespace sim
