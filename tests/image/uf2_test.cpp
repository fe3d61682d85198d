#include "uf2.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Read back with the field offsets of the UF2 format, independent of the writer.
uint32_t le32(const std::vector<uint8_t>& f, std::size_t at) {
    return static_cast<uint32_t>(f.at(at)) | static_cast<uint32_t>(f.at(at + 1)) << 8 |
           static_cast<uint32_t>(f.at(at + 2)) << 16 | static_cast<uint32_t>(f.at(at + 3)) << 24;
}

std::vector<uint8_t> binary_of(std::size_t size) {
    std::vector<uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 1);  // never zero in a row, so padding shows
    }
    return b;
}

class Uf2Layout : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Uf2Layout, OneBlockPerPageWithTheRp2040Fields) {
    const std::size_t size = GetParam();
    const auto bin = binary_of(size);
    const auto uf2 = image::make_uf2(bin);
    const std::size_t blocks = (size + 255) / 256;
    ASSERT_EQ(uf2.size(), blocks * 512);

    for (std::size_t n = 0; n < blocks; ++n) {
        SCOPED_TRACE("block " + std::to_string(n));
        const std::size_t at = n * 512;
        EXPECT_EQ(le32(uf2, at + 0), 0x0A324655u);
        EXPECT_EQ(le32(uf2, at + 4), 0x9E5D5157u);
        EXPECT_EQ(le32(uf2, at + 8), 0x00002000u);
        EXPECT_EQ(le32(uf2, at + 12), 0x10000000u + 256u * n);
        EXPECT_EQ(le32(uf2, at + 16), 256u);
        EXPECT_EQ(le32(uf2, at + 20), n);
        EXPECT_EQ(le32(uf2, at + 24), blocks);
        EXPECT_EQ(le32(uf2, at + 28), 0xE48BFF56u);
        EXPECT_EQ(le32(uf2, at + 508), 0x0AB16F30u);
        for (std::size_t i = 0; i < 476; ++i) {
            const std::size_t src = n * 256 + i;
            const uint8_t expected = (i < 256 && src < size) ? bin[src] : 0;
            ASSERT_EQ(uf2[at + 32 + i], expected) << "data byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Uf2Layout, ::testing::Values(1, 255, 256, 257, 1000, 4096));

TEST(Uf2, BaseAndFamilyAreTheCallers) {
    const auto uf2 = image::make_uf2(binary_of(300), 0x20000000, 0x12345678);
    EXPECT_EQ(le32(uf2, 12), 0x20000000u);
    EXPECT_EQ(le32(uf2, 512 + 12), 0x20000100u);
    EXPECT_EQ(le32(uf2, 28), 0x12345678u);
}

TEST(Uf2, RefusesWhatTheBootDriveCannotTake) {
    EXPECT_THROW(image::make_uf2({}), std::invalid_argument);
    EXPECT_THROW(image::make_uf2(binary_of(16), 0x10000080), std::invalid_argument);
    EXPECT_THROW(image::make_uf2(binary_of(257), 0xFFFFFF00), std::invalid_argument);
    EXPECT_NO_THROW(image::make_uf2(binary_of(256), 0xFFFFFF00));
}

}  // namespace
