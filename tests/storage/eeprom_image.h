// The parameter EEPROM's contents as the tests build and check them: the
// bytes of the default set at their addresses, as the first start-up leaves them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace storagetest {

// Address -> bytes of every stored setting with its default, and the marker.
inline const std::map<unsigned, std::vector<uint8_t>>& default_layout() {
    static const std::map<unsigned, std::vector<uint8_t>> layout = {
        {15, {0xAA}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0}},
        {32, {0xE8, 0x03, 0, 0}},
        {36, {0xDC, 0x05, 0, 0}},
        {40, {0x0C, 0, 0, 0}},
        {44, {1, 0, 0, 0}},
        {48, {1, 0, 0, 0}},
        {80, {0, 0, 0, 0}},
        {84, {0, 0, 0, 0}},
        {128, {4}},
        {129, {0x14}},
        {130, {0x32, 0}},
        {132, {0x10}},
        {134, {1}},
        {135, {0}},
        {137, {0}},
        {139, {0}},
        {141, {0}},
        {142, {1}},
        {143, {1}},
    };
    return layout;
}

// An erased EEPROM with the default set and the marker written into it.
template <std::size_t N>
void fill_defaults(std::array<uint8_t, N>& memory) {
    memory.fill(0xFF);
    for (const auto& [address, bytes] : default_layout()) {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory[address + i] = bytes[i];
    }
}

template <std::size_t N>
void put_le(std::array<uint8_t, N>& memory, unsigned address, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace storagetest
