// boot-block-crc CODE.bin OUT.bin
// Pads the assembled boot block to 252 bytes and appends the checksum that the
// boot ROM verifies before it runs the block.
#include <cstdio>
#include <exception>

#include "boot_block.h"
#include "crc32_mpeg2.h"
#include "file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CODE.bin OUT.bin\n", argv[0]);
        return 2;
    }
    try {
        const auto code = image::read_file(argv[1]);
        const auto block = image::seal_boot_block(code);
        image::write_file(argv[2], block.data(), block.size());
        const unsigned crc = image::crc32_mpeg2(block.data(), image::BOOT_BLOCK_CODE_MAX);
        std::printf("boot block: %zu of %zu bytes used, CRC32 0x%08X\n", code.size(),
                    image::BOOT_BLOCK_CODE_MAX, crc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "boot-block-crc: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
