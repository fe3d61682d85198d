#include "boot_block.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "crc32_mpeg2.h"

namespace image {

namespace {

uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

BootBlock seal_boot_block(const std::vector<uint8_t>& code) {
    if (code.empty()) {
        throw std::invalid_argument("boot block code is empty");
    }
    if (code.size() > BOOT_BLOCK_CODE_MAX) {
        throw std::invalid_argument("boot block code is " + std::to_string(code.size()) +
                                    " bytes; at most " + std::to_string(BOOT_BLOCK_CODE_MAX) +
                                    " fit before the checksum");
    }
    BootBlock block{};
    std::copy(code.begin(), code.end(), block.begin());
    const uint32_t crc = crc32_mpeg2(block.data(), BOOT_BLOCK_CODE_MAX);
    for (std::size_t i = 0; i < 4; ++i) {
        block[BOOT_BLOCK_CODE_MAX + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    return block;
}

bool boot_block_checksum_ok(const uint8_t* block) {
    return crc32_mpeg2(block, BOOT_BLOCK_CODE_MAX) == read_le32(block + BOOT_BLOCK_CODE_MAX);
}

}  // namespace image
