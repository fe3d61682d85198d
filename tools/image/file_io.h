// Whole-file reads and writes for the image tools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace image {

// Throws std::runtime_error naming the file when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

// Writes beside the target and renames, so that a failed run never leaves a
// half-written output that a build would take as up to date.
void write_file(const std::string& path, const uint8_t* data, std::size_t size);

}  // namespace image
