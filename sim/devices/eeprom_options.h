// The parameter EEPROM on the I2C lines (a field of sim::BoardOptions).
#pragma once
#include <array>
#include <cstdint>

namespace sim {

struct EepromOptions {
    static constexpr std::size_t kSize = 256;
    bool fitted = true;  // false: no memory on the bus, the lines stay high through their pull-ups
    // The array at power-up; an erased part reads 0xFF everywhere.
    std::array<uint8_t, kSize> contents = erased();
    // The power goes off right after this many completed write cycles (0 = never).
    unsigned power_cut_after_writes = 0;

    static std::array<uint8_t, kSize> erased() {
        std::array<uint8_t, kSize> a{};
        a.fill(0xff);
        return a;
    }
};

}  // namespace sim
