#include "uf2.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace image {

namespace {

// Field offsets inside a block (the format's own layout).
constexpr std::size_t OFF_MAGIC_START0 = 0;
constexpr std::size_t OFF_MAGIC_START1 = 4;
constexpr std::size_t OFF_FLAGS = 8;
constexpr std::size_t OFF_TARGET_ADDR = 12;
constexpr std::size_t OFF_PAYLOAD_SIZE = 16;
constexpr std::size_t OFF_BLOCK_NO = 20;
constexpr std::size_t OFF_NUM_BLOCKS = 24;
constexpr std::size_t OFF_FAMILY_ID = 28;
constexpr std::size_t OFF_DATA = 32;
constexpr std::size_t OFF_MAGIC_END = 508;

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

std::vector<uint8_t> make_uf2(const std::vector<uint8_t>& binary, uint32_t base, uint32_t family_id) {
    if (binary.empty()) {
        throw std::invalid_argument("the binary is empty");
    }
    if (base % UF2_PAYLOAD_SIZE != 0) {
        throw std::invalid_argument("the base address is not on a 256-byte page boundary");
    }
    const std::size_t blocks = (binary.size() + UF2_PAYLOAD_SIZE - 1) / UF2_PAYLOAD_SIZE;
    if (binary.size() - 1 > std::numeric_limits<uint32_t>::max() - base) {
        throw std::invalid_argument("the binary runs past the end of the 32-bit address space");
    }

    std::vector<uint8_t> out(blocks * UF2_BLOCK_SIZE, 0);
    for (std::size_t n = 0; n < blocks; ++n) {
        uint8_t* block = out.data() + n * UF2_BLOCK_SIZE;
        put_le32(block + OFF_MAGIC_START0, UF2_MAGIC_START0);
        put_le32(block + OFF_MAGIC_START1, UF2_MAGIC_START1);
        put_le32(block + OFF_FLAGS, UF2_FLAG_FAMILY_ID_PRESENT);
        put_le32(block + OFF_TARGET_ADDR, base + static_cast<uint32_t>(n * UF2_PAYLOAD_SIZE));
        put_le32(block + OFF_PAYLOAD_SIZE, UF2_PAYLOAD_SIZE);
        put_le32(block + OFF_BLOCK_NO, static_cast<uint32_t>(n));
        put_le32(block + OFF_NUM_BLOCKS, static_cast<uint32_t>(blocks));
        put_le32(block + OFF_FAMILY_ID, family_id);
        const std::size_t begin = n * UF2_PAYLOAD_SIZE;
        const std::size_t end = std::min(begin + UF2_PAYLOAD_SIZE, binary.size());
        std::copy(binary.begin() + static_cast<std::ptrdiff_t>(begin),
                  binary.begin() + static_cast<std::ptrdiff_t>(end), block + OFF_DATA);
        put_le32(block + OFF_MAGIC_END, UF2_MAGIC_END);
    }
    return out;
}

}  // namespace image
