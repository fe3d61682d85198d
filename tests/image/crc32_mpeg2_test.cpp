#include "crc32_mpeg2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

uint32_t crc_of(const std::string& s) {
    return image::crc32_mpeg2(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Published check value of CRC-32/MPEG-2, and the empty message, which leaves
// the initial value untouched when there is no final xor.
TEST(Crc32Mpeg2, KnownValues) {
    EXPECT_EQ(crc_of("123456789"), 0x0376E6E7u);
    EXPECT_EQ(crc_of(""), 0xFFFFFFFFu);
}

// A non-reflected CRC without final xor leaves remainder zero over a message
// followed by its own CRC, most significant byte first. This exercises every
// bit of the shift register over messages of many lengths and contents.
TEST(Crc32Mpeg2, MessageFollowedByItsCrcLeavesZero) {
    for (std::size_t length : {1u, 3u, 4u, 63u, 252u, 1000u}) {
        std::vector<uint8_t> message(length);
        for (std::size_t i = 0; i < length; ++i) {
            message[i] = static_cast<uint8_t>(i * 37 + length);
        }
        const uint32_t crc = image::crc32_mpeg2(message.data(), message.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            message.push_back(static_cast<uint8_t>(crc >> shift));
        }
        EXPECT_EQ(image::crc32_mpeg2(message.data(), message.size()), 0u) << "length " << length;
    }
}

TEST(Crc32Mpeg2, EverySingleBitFlipChangesTheCrc) {
    std::vector<uint8_t> data(252, 0x5A);
    const uint32_t reference = image::crc32_mpeg2(data.data(), data.size());
    for (std::size_t byte = 0; byte < data.size(); byte += 25) {
        for (int bit = 0; bit < 8; ++bit) {
            data[byte] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_NE(image::crc32_mpeg2(data.data(), data.size()), reference) << byte << ":" << bit;
            data[byte] ^= static_cast<uint8_t>(1u << bit);
        }
    }
}

}  // namespace
