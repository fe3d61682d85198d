// Runs check-image.mjs on small hand-made images: a sound one passes, and each
// kind of damage is reported with a message that names it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "boot_block.h"
#include "uf2.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t FLASH = 0x10000000;
constexpr uint32_t TIMER_HANDLER = 0x10000301;
constexpr uint32_t PWM_HANDLER = 0x10000311;
constexpr uint32_t DEFAULT_HANDLER = 0x10000321;
constexpr uint32_t RESET_HANDLER = 0x10000201;

void put32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
    }
}
void put16(Bytes& b, std::size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// Flash contents laid out as the real image: boot block, vector table at
// 0x100, then some code bytes.
Bytes make_flash() {
    Bytes code(64);
    for (std::size_t i = 0; i < code.size(); ++i) {
        code[i] = static_cast<uint8_t>(0x40 + i);
    }
    const auto boot = image::seal_boot_block(code);
    Bytes flash(0x400, 0);
    std::copy(boot.begin(), boot.end(), flash.begin());
    put32(flash, 0x100, 0x20042000);
    for (std::size_t word = 1; word < 48; ++word) {
        const bool reserved = (word >= 4 && word <= 10) || word == 12 || word == 13;
        put32(flash, 0x100 + 4 * word, reserved ? 0 : DEFAULT_HANDLER);
    }
    put32(flash, 0x100 + 4, RESET_HANDLER);
    put32(flash, 0x100 + 4 * 16, TIMER_HANDLER);
    put32(flash, 0x100 + 4 * 20, PWM_HANDLER);
    for (std::size_t i = 0x1C0; i < flash.size(); ++i) {
        flash[i] = static_cast<uint8_t>(i * 13);
    }
    put16(flash, (RESET_HANDLER & ~1u) - FLASH, 0xB672);  // CPSID i
    return flash;
}

// A minimal ELF32 for ARM: one loadable segment and one section holding the
// whole flash image, a symbol table with the given functions.
Bytes make_elf(const Bytes& flash, const std::map<std::string, uint32_t>& functions) {
    Bytes strtab{0};
    Bytes symtab(16, 0);  // symbol 0 is the null symbol
    for (const auto& [name, value] : functions) {
        Bytes sym(16, 0);
        put32(sym, 0, static_cast<uint32_t>(strtab.size()));
        put32(sym, 4, value);
        sym[12] = 0x12;    // STB_GLOBAL, STT_FUNC
        put16(sym, 14, 1); // defined in section 1
        symtab.insert(symtab.end(), sym.begin(), sym.end());
        strtab.insert(strtab.end(), name.begin(), name.end());
        strtab.push_back(0);
    }
    const std::string names = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0", 33);
    const Bytes shstrtab(names.begin(), names.end());

    const std::size_t text_off = 0x100;
    const std::size_t symtab_off = text_off + flash.size();
    const std::size_t strtab_off = symtab_off + symtab.size();
    const std::size_t shstr_off = strtab_off + strtab.size();
    const std::size_t sh_off = (shstr_off + shstrtab.size() + 3) & ~std::size_t{3};
    Bytes elf(sh_off + 5 * 40, 0);

    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), elf.begin());
    put16(elf, 16, 2);   // ET_EXEC
    put16(elf, 18, 40);  // EM_ARM
    put32(elf, 20, 1);
    put32(elf, 24, RESET_HANDLER);  // the entry point
    put32(elf, 28, 52);  // program headers right after the header
    put32(elf, 32, static_cast<uint32_t>(sh_off));
    put16(elf, 40, 52);
    put16(elf, 42, 32);
    put16(elf, 44, 1);
    put16(elf, 46, 40);
    put16(elf, 48, 5);
    put16(elf, 50, 4);   // .shstrtab

    put32(elf, 52 + 0, 1);  // PT_LOAD
    put32(elf, 52 + 4, text_off);
    put32(elf, 52 + 8, FLASH);
    put32(elf, 52 + 12, FLASH);
    put32(elf, 52 + 16, static_cast<uint32_t>(flash.size()));
    put32(elf, 52 + 20, static_cast<uint32_t>(flash.size()));
    put32(elf, 52 + 24, 5);  // R X

    std::copy(flash.begin(), flash.end(), elf.begin() + text_off);
    std::copy(symtab.begin(), symtab.end(), elf.begin() + static_cast<std::ptrdiff_t>(symtab_off));
    std::copy(strtab.begin(), strtab.end(), elf.begin() + static_cast<std::ptrdiff_t>(strtab_off));
    std::copy(shstrtab.begin(), shstrtab.end(), elf.begin() + static_cast<std::ptrdiff_t>(shstr_off));

    auto section = [&](int index, uint32_t name, uint32_t type, uint32_t flags, uint32_t addr,
                       std::size_t offset, std::size_t size, uint32_t link, uint32_t entsize) {
        const std::size_t at = sh_off + 40 * static_cast<std::size_t>(index);
        put32(elf, at + 0, name);
        put32(elf, at + 4, type);
        put32(elf, at + 8, flags);
        put32(elf, at + 12, addr);
        put32(elf, at + 16, static_cast<uint32_t>(offset));
        put32(elf, at + 20, static_cast<uint32_t>(size));
        put32(elf, at + 24, link);
        put32(elf, at + 28, link ? 1 : 0);
        put32(elf, at + 32, 4);
        put32(elf, at + 36, entsize);
    };
    section(1, 1, 1, 0x6, FLASH, text_off, flash.size(), 0, 0);        // .text PROGBITS, AX
    section(2, 7, 2, 0, 0, symtab_off, symtab.size(), 3, 16);          // .symtab
    section(3, 15, 3, 0, 0, strtab_off, strtab.size(), 0, 0);          // .strtab
    section(4, 23, 3, 0, 0, shstr_off, shstrtab.size(), 0, 0);         // .shstrtab
    return elf;
}

struct Image {
    Bytes flash = make_flash();
    std::map<std::string, uint32_t> functions{
        {"TIMER_IRQ_0_IRQHandler", TIMER_HANDLER},
        {"PWM_IRQ_WRAP_IRQHandler", PWM_HANDLER},
        {"Reset_Handler", RESET_HANDLER},
    };
    Bytes uf2;
    Bytes elf;
    bool write_elf = true;
};

struct Case {
    const char* name;
    std::function<void(Image&)> before;  // on the flash contents, before UF2 and ELF are made
    std::function<void(Image&)> after;   // on the finished files
    const char* message;                 // part of the checker's output
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void none(Image&) {}

const Case cases[] = {
    {"SoundImagePasses", none, none, "image OK"},
    {"BadStartMagic", none, [](Image& i) { i.uf2[512 + 0] ^= 1; }, "UF2 block 1: bad start magic"},
    {"BadEndMagic", none, [](Image& i) { i.uf2[3 * 512 + 508] ^= 1; }, "UF2 block 3: bad end magic"},
    {"FamilyFlagMissing", none, [](Image& i) { put32(i.uf2, 8, 0); }, "UF2 block 0: flags"},
    {"WrongFamily", none, [](Image& i) { put32(i.uf2, 2 * 512 + 28, 0x12345678); }, "family ID"},
    {"PayloadNot256", none, [](Image& i) { put32(i.uf2, 16, 476); }, "payload size 476"},
    {"AddressGap", none, [](Image& i) { put32(i.uf2, 2 * 512 + 12, 0x10000300); }, "UF2 block 2: target address"},
    {"NotFromFlashStart", none,
     [](Image& i) {
         for (std::size_t b = 0; b < i.uf2.size() / 512; ++b) put32(i.uf2, b * 512 + 12, 0x10001000 + 256 * b);
     },
     "UF2 block 0: target address"},
    {"BlockNumberOutOfOrder", none, [](Image& i) { put32(i.uf2, 512 + 20, 2); }, "block number 2, expected 1"},
    {"BlockCountInconsistent", none, [](Image& i) { put32(i.uf2, 512 + 24, 5); }, "block count 5"},
    {"TruncatedFile", none, [](Image& i) { i.uf2.resize(i.uf2.size() - 100); }, "whole number of 512-byte blocks"},
    {"BootBlockCrcWrong", [](Image& i) { i.flash[10] ^= 0x80; }, none, "boot block CRC"},
    {"InitialStackPointerWrong", [](Image& i) { put32(i.flash, 0x100, 0x20041000); }, none, "initial SP"},
    {"Irq0NotTheTimerHandler", [](Image& i) { put32(i.flash, 0x100 + 64, DEFAULT_HANDLER); }, none,
     "IRQ 0 (word 16)"},
    {"Irq4ThumbBitClear", [](Image& i) { put32(i.flash, 0x100 + 80, PWM_HANDLER & ~1u); }, none,
     "IRQ 4 (word 20) is 0x10000310: the Thumb bit is clear"},
    {"PwmHandlerSymbolMissing", [](Image& i) { i.functions.erase("PWM_IRQ_WRAP_IRQHandler"); }, none,
     "no symbol PWM_IRQ_WRAP_IRQHandler"},
    {"ResetVectorNotThumb", [](Image& i) { put32(i.flash, 0x104, 0x10000200); }, none, "vector table word 1"},
    {"OtherIrqOutsideMemory", [](Image& i) { put32(i.flash, 0x100 + 4 * 40, 0x00000001); }, none,
     "vector table word 40"},
    {"EntryPointNotTheResetHandler", none, [](Image& i) { put32(i.elf, 24, DEFAULT_HANDLER); },
     "the ELF entry point is 0x10000321"},
    {"ResetVectorNotTheResetHandler", [](Image& i) { put32(i.flash, 0x104, DEFAULT_HANDLER); }, none,
     "the reset vector is 0x10000321"},
    {"ResetHandlerDoesNotMaskInterruptsFirst", [](Image& i) { put16(i.flash, 0x200, 0x4816); }, none,
     "Reset_Handler begins with 0x4816, not CPSID i"},
    {"Uf2FromAnotherBuild", none, [](Image& i) { i.uf2[3 * 512 + 32 + 5] ^= 0xFF; }, "differs from firmware.elf at 0x10000305"},
    {"ElfMissing", none, [](Image& i) { i.write_elf = false; }, "cannot read ELF"},
};

class ImageChecker : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (std::string(NODE_EXECUTABLE).find("NOTFOUND") != std::string::npos) {
            GTEST_SKIP() << "node is not installed";
        }
        dir_ = fs::temp_directory_path() /
               ("image-checker-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static void write(const fs::path& p, const Bytes& b) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        ASSERT_TRUE(out.good()) << p;
    }

    // Runs the checker on dir_; returns its exit status, output in `output`.
    int run(std::string& output) {
        const std::string cmd = std::string("'") + NODE_EXECUTABLE + "' '" + CHECKER_SCRIPT + "' '" +
                                dir_.string() + "' 2>&1";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        if (!pipe) return -1;
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe)) output += buf.data();
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

TEST_P(ImageChecker, ReportsTheDamage) {
    const Case& c = GetParam();
    Image img;
    c.before(img);
    img.uf2 = image::make_uf2(img.flash);
    img.elf = make_elf(img.flash, img.functions);
    c.after(img);
    write(dir_ / "firmware.uf2", img.uf2);
    if (img.write_elf) write(dir_ / "firmware.elf", img.elf);

    std::string output;
    const int status = run(output);
    const bool sound = std::string(c.name) == "SoundImagePasses";
    EXPECT_EQ(status, sound ? 0 : 1) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    if (!sound) {
        EXPECT_NE(output.find("FAIL"), std::string::npos) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageChecker, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
