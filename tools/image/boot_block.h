// The RP2040 boot block: the first 256 bytes of flash, which the boot ROM copies
// to SRAM and runs only if the CRC-32/MPEG-2 of bytes 0..251 equals the
// little-endian word at bytes 252..255.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace image {

constexpr std::size_t BOOT_BLOCK_SIZE = 256;
constexpr std::size_t BOOT_BLOCK_CODE_MAX = BOOT_BLOCK_SIZE - 4;

using BootBlock = std::array<uint8_t, BOOT_BLOCK_SIZE>;

// Pads the code with zeros to 252 bytes and appends its checksum. Throws
// std::invalid_argument if the code is empty or longer than 252 bytes.
BootBlock seal_boot_block(const std::vector<uint8_t>& code);

// True if the stored checksum of a 256-byte block matches its first 252 bytes.
bool boot_block_checksum_ok(const uint8_t* block);

}  // namespace image
