// UF2 files as the RP2040 boot ROM's mass-storage drive accepts them: 512-byte
// blocks, each carrying 256 bytes for one flash page, with the family ID of the
// RP2040 so the drive does not ignore the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace image {

constexpr uint32_t UF2_MAGIC_START0 = 0x0A324655;
constexpr uint32_t UF2_MAGIC_START1 = 0x9E5D5157;
constexpr uint32_t UF2_MAGIC_END = 0x0AB16F30;
constexpr uint32_t UF2_FLAG_FAMILY_ID_PRESENT = 0x00002000;
constexpr uint32_t UF2_FAMILY_RP2040 = 0xE48BFF56;
constexpr std::size_t UF2_BLOCK_SIZE = 512;
constexpr std::size_t UF2_PAYLOAD_SIZE = 256;
constexpr uint32_t RP2040_FLASH_BASE = 0x10000000;

// One block per 256 bytes of the binary (the last one padded with zeros),
// addressed from base upwards. Throws std::invalid_argument for an empty
// binary or a base that is not on a 256-byte page boundary.
std::vector<uint8_t> make_uf2(const std::vector<uint8_t>& binary, uint32_t base = RP2040_FLASH_BASE,
                              uint32_t family_id = UF2_FAMILY_RP2040);

}  // namespace image
