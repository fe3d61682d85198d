// bin2uf2 [--base ADDR] [--family ID] IN.bin OUT.uf2
// Wraps a flat binary that starts at ADDR (default 0x10000000, the start of
// flash) into UF2 blocks for the RP2040's boot drive.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "file_io.h"
#include "uf2.h"

namespace {

uint32_t parse_u32(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFull) {
        throw std::invalid_argument("not a 32-bit number: " + text);
    }
    return static_cast<uint32_t>(value);
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--base ADDR] [--family ID] IN.bin OUT.uf2\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t base = image::RP2040_FLASH_BASE;
    uint32_t family = image::UF2_FAMILY_RP2040;
    std::string in;
    std::string out;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if ((arg == "--base" || arg == "--family") && i + 1 < argc) {
                (arg == "--base" ? base : family) = parse_u32(argv[++i]);
            } else if (!arg.empty() && arg[0] == '-') {
                return usage(argv[0]);
            } else if (in.empty()) {
                in = arg;
            } else if (out.empty()) {
                out = arg;
            } else {
                return usage(argv[0]);
            }
        }
        if (out.empty()) {
            return usage(argv[0]);
        }
        const auto binary = image::read_file(in);
        const auto uf2 = image::make_uf2(binary, base, family);
        image::write_file(out, uf2.data(), uf2.size());
        std::printf("uf2: %zu bytes in %zu blocks at 0x%08X\n", binary.size(),
                    uf2.size() / image::UF2_BLOCK_SIZE, static_cast<unsigned>(base));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bin2uf2: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
