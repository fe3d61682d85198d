// CRC-32/MPEG-2, the checksum the RP2040 boot ROM expects at the end of the
// 256-byte boot block: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, input
// and output not reflected, no final xor.
#pragma once
#include <cstddef>
#include <cstdint>

namespace image {

uint32_t crc32_mpeg2(const uint8_t* data, std::size_t size);

}  // namespace image
