#include "boot_block.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "crc32_mpeg2.h"

namespace {

std::vector<uint8_t> code_of(std::size_t size) {
    std::vector<uint8_t> code(size);
    for (std::size_t i = 0; i < size; ++i) {
        code[i] = static_cast<uint8_t>(0xC0 + i);
    }
    return code;
}

TEST(BootBlock, CodeThenZeroPaddingThenLittleEndianCrc) {
    const auto code = code_of(76);
    const auto block = image::seal_boot_block(code);

    for (std::size_t i = 0; i < code.size(); ++i) {
        ASSERT_EQ(block[i], code[i]) << "byte " << i;
    }
    for (std::size_t i = code.size(); i < 252; ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }
    // The boot ROM reads the word little-endian. Fed back most significant byte
    // first (bytes 255, 254, 253, 252) after the 252 bytes, the CRC leaves zero.
    std::vector<uint8_t> check(block.begin(), block.begin() + 252);
    for (int i = 255; i >= 252; --i) {
        check.push_back(block[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(image::crc32_mpeg2(check.data(), check.size()), 0u);
}

TEST(BootBlock, AnyCorruptedByteFailsTheCheck) {
    auto block = image::seal_boot_block(code_of(100));
    ASSERT_TRUE(image::boot_block_checksum_ok(block.data()));
    for (std::size_t at : {0u, 99u, 100u, 251u, 252u, 255u}) {
        block[at] ^= 0x10;
        EXPECT_FALSE(image::boot_block_checksum_ok(block.data())) << "byte " << at;
        block[at] ^= 0x10;
    }
}

TEST(BootBlock, CodeMustFitBeforeTheChecksum) {
    EXPECT_NO_THROW(image::seal_boot_block(code_of(252)));
    EXPECT_THROW(image::seal_boot_block(code_of(253)), std::invalid_argument);
    EXPECT_THROW(image::seal_boot_block({}), std::invalid_argument);
}

}  // namespace
