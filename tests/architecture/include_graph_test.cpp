// The firmware's architecture as the sources state it, derived from their
// include lines and text:
// - between folders: every edge is in the table below with its reason; an
//   edge that closes a circle must say why the design needs the circle;
//   app/ (start-up and main loop) is the top, core/ the floor;
// - between modules (a source and its header): no circle at all;
// - nothing of the virtual board, the tests or the tools is included;
// - register addresses appear only in hw/; everything else goes through hw::.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFolders = {"app",     "core",   "measure", "tdc", "display",
                                           "ui",      "serial", "storage", "hw"};

struct Edge {
    const char* from;
    const char* to;
    const char* why;
    const char* circle;  // why the design needs the way back, when there is one
};

const std::vector<Edge> kAllowed = {
    {"app", "core", "clocks, the parameter set, the trim check", nullptr},
    {"app", "hw", "pins released and the turbo jumper read at start-up", nullptr},
    {"app", "display", "start screen", nullptr},
    {"app", "measure", "the main loop runs the measurement cycle; key C clears the statistics", nullptr},
    {"app", "serial", "the UART is started with the stored rate", nullptr},
    {"app", "storage", "the settings are recalled at start-up", nullptr},
    {"app", "ui", "the main loop reads keys and opens the menu", nullptr},
    {"core", "hw", "clock, timer and ADC registers", nullptr},
    {"measure", "core", "parameter set, busy waits, the reference offset", nullptr},
    {"measure", "hw", "acquisition registers", nullptr},
    {"measure", "tdc", "time stamps of the sub-interval points", nullptr},
    {"measure", "display", "the display functions write the result lines; the 1 ms tick runs the key scan", nullptr},
    {"measure", "serial", "the serial result line",
     "the command interpreter answers with the statistics in the result text of the measurement"},
    {"tdc", "core", "parameter set, clock, busy waits", nullptr},
    {"tdc", "hw", "SPI1 registers", nullptr},
    {"display", "core", "parameter set, busy waits", nullptr},
    {"display", "hw", "the display bus, the key lines it shares, the contrast PWM", nullptr},
    {"ui", "core", "parameter set, busy waits", nullptr},
    {"ui", "hw", "the wait for an event while a menu waits for a key", nullptr},
    {"ui", "display", "menu and editor texts; the reader takes what the key scan found", nullptr},
    {"ui", "measure", "every key poll runs a measurement step", nullptr},
    {"ui", "serial", "every key poll serves the serial input; the baud-rate editor", nullptr},
    {"ui", "storage", "the editors save what they change", nullptr},
    {"serial", "core", "parameter set, clock", nullptr},
    {"serial", "hw", "UART1 registers", nullptr},
    {"serial", "measure", "statistics, result text and restarts of the commands",
     "the measurement cycle sends each result through the UART driver, which lives with the interpreter"},
    {"serial", "display", "commands that change the display width and contrast", nullptr},
    {"serial", "storage", "the commands save what they change",
     "loading the settings hands the stored baud rate to the UART driver, which lives with the interpreter"},
    {"storage", "core", "parameter set, busy waits", nullptr},
    {"storage", "hw", "the I2C lines", nullptr},
    {"storage", "display", "the stored contrast is applied at load", nullptr},
    {"storage", "serial", "the stored baud rate is applied at load", "the commands save what they change"},
};

// Headers private to one module: only the listed files may include them.
const std::map<std::string, std::set<std::string>> kPrivateHeaders = {
    {"measure/statistics_state.h", {"measure/statistics.cpp"}},
};

// What the firmware never includes: it builds for the chip without them.
const std::vector<std::string> kOutsideTheFirmware = {"sim", "tests", "tools", "emu", "link"};

struct Include {
    std::string file;    // relative to the source tree
    std::string target;  // relative to the source tree, as the compiler finds it
    int line;
};

bool is_firmware_folder(const std::string& folder) {
    return std::find(kFolders.begin(), kFolders.end(), folder) != kFolders.end();
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

// "measure/regression.cpp" and "measure/regression.h" are one module.
std::string module_of(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

std::vector<std::string> firmware_files(const fs::path& root) {
    std::vector<std::string> out;
    for (const std::string& folder : kFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
                out.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The includes of the given files; a path written relative to the including
// file ("../sim/x.h") is resolved as the compiler would find it.
std::vector<Include> includes_of(const fs::path& root, const std::vector<std::string>& files) {
    const std::regex include_line(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<Include> out;
    for (const std::string& file : files) {
        std::ifstream in(root / file);
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
            ++n;
            std::smatch m;
            if (!std::regex_search(text, m, include_line)) continue;
            std::string target = m[1].str();
            const fs::path beside = (fs::path(file).parent_path() / target).lexically_normal();
            if (fs::exists(root / beside)) target = beside.generic_string();
            out.push_back({file, fs::path(target).lexically_normal().generic_string(), n});
        }
    }
    return out;
}

std::vector<Include> firmware_includes() {
    const fs::path root = COUNTER_SOURCE_DIR;
    return includes_of(root, firmware_files(root));
}

// One include circle between modules, as "a -> b -> a" with the include
// line of each step; empty when there is none.
std::string find_module_circle(const std::vector<Include>& includes) {
    std::map<std::string, std::map<std::string, std::string>> graph;  // module -> module -> example
    for (const Include& i : includes) {
        if (!is_firmware_folder(folder_of(i.target))) continue;
        const std::string from = module_of(i.file);
        const std::string to = module_of(i.target);
        if (from != to) graph[from].emplace(to, i.file + ":" + std::to_string(i.line) + " includes " + i.target);
    }
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string found;
    std::function<void(const std::string&)> visit = [&](const std::string& m) {
        state[m] = 1;
        path.push_back(m);
        for (const auto& [next, example] : graph[m]) {
            if (!found.empty()) break;
            if (state[next] == 1) {
                auto at = std::find(path.begin(), path.end(), next);
                std::ostringstream s;
                for (; at != path.end(); ++at) {
                    const std::string to = (at + 1 == path.end()) ? next : *(at + 1);
                    s << "\n  " << graph[*at][to];
                }
                found = s.str();
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[m] = 2;
    };
    for (const auto& [m, edges] : graph) {
        if (found.empty() && state[m] == 0) visit(m);
    }
    return found;
}

// The text without comments and string or character literals, so that a
// number in a comment or a display text is not taken for code.
std::string code_only(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (c == '/' && next == '*') {
            for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); ++i) {
                if (text[i] == '\n') out += '\n';
            }
            ++i;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // A quote after a hex digit is a digit separator (0x4001'4000), not a literal.
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
            }
            out += "\"\"";
        } else {
            out += c;
        }
    }
    return out;
}

// The RP2040's register space: XIP control and SSI, the peripherals on APB
// and AHB (PIO and USB included), SIO, and the Cortex-M0+'s own (NVIC, SysTick).
bool is_register_address(uint64_t a) {
    return (a >= 0x14000000 && a < 0x20000000) || (a >= 0x40000000 && a < 0x60000000) ||
           (a >= 0xD0000000 && a < 0xF0000000);
}

// The register addresses and raw pointer accesses written in one file's code.
std::vector<std::string> register_accesses(const std::string& text) {
    std::vector<std::string> found;
    const std::string code = code_only(text);
    const std::regex hex(R"(\b0[xX]([0-9a-fA-F']+))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), hex); it != std::sregex_iterator(); ++it) {
        std::string digits = (*it)[1].str();
        digits.erase(std::remove(digits.begin(), digits.end(), '\''), digits.end());
        if (digits.size() <= 16 && is_register_address(std::stoull(digits, nullptr, 16))) {
            found.push_back((*it)[0].str());
        }
    }
    // A cast to a volatile pointer reaches memory past hw:: however the address is written.
    const std::regex cast(R"(\(\s*volatile\s+[\w:]+\s*\*\s*\)|reinterpret_cast\s*<\s*(const\s+)?volatile)");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), cast); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[0].str());
    }
    return found;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(IncludeGraph, SourcesAreFound) {
    std::set<std::string> files;
    for (const Include& i : firmware_includes()) files.insert(i.file);
    EXPECT_TRUE(files.count("app/system_main.cpp"));
    EXPECT_TRUE(files.count("measure/measurement_cycle.cpp"));
    EXPECT_TRUE(files.count("display/key_scan.cpp"));
}

TEST(IncludeGraph, EveryEdgeBetweenFirmwareFoldersIsInTheTable) {
    std::map<std::pair<std::string, std::string>, const Edge*> allowed;
    for (const Edge& e : kAllowed) allowed[{e.from, e.to}] = &e;

    std::map<std::pair<std::string, std::string>, std::string> actual;  // edge -> one include that makes it
    for (const Include& i : firmware_includes()) {
        const std::string from = folder_of(i.file);
        const std::string to = folder_of(i.target);
        if (from == to || !is_firmware_folder(to)) continue;
        actual.emplace(std::make_pair(from, to), i.file + " includes " + i.target);
    }
    for (const auto& [edge, example] : actual) {
        EXPECT_TRUE(allowed.count(edge)) << "new dependency " << edge.first << " -> " << edge.second << " ("
                                         << example << "): add it to kAllowed with its reason if the design needs it";
    }
    // A circle must be one the design needs, and say so on both edges.
    for (const auto& [edge, example] : actual) {
        const auto back = std::make_pair(edge.second, edge.first);
        if (!actual.count(back) || !allowed.count(edge)) continue;
        const char* circle = allowed.at(edge)->circle;
        EXPECT_TRUE(circle != nullptr && *circle != '\0')
            << edge.first << " <-> " << edge.second << " form a circle (" << example << ", " << actual.at(back)
            << "), which the table does not give a reason for";
    }
}

TEST(IncludeGraph, AppIsTheTopAndCoreTheFloor) {
    for (const Edge& e : kAllowed) {
        EXPECT_STRNE(e.to, "app") << e.from << " may not include the start-up and main loop";
        if (std::string(e.from) == "core") {
            EXPECT_STREQ(e.to, "hw") << "core stands on hw alone";
        }
        if (e.circle != nullptr) {
            EXPECT_STRNE(e.from, "core") << "no circle runs through core";
            EXPECT_STRNE(e.to, "core") << "no circle runs through core";
        }
    }
}

TEST(IncludeGraph, NoCircleBetweenModules) {
    EXPECT_EQ(find_module_circle(firmware_includes()), "") << "an include circle between firmware modules";
}

TEST(IncludeGraph, HardwareLayerIncludesNothingOfTheFirmware) {
    for (const Include& i : firmware_includes()) {
        if (folder_of(i.file) != "hw" || !is_firmware_folder(folder_of(i.target))) continue;
        EXPECT_EQ(folder_of(i.target), "hw") << i.file << " includes " << i.target;
    }
}

TEST(IncludeGraph, FirmwareIncludesNothingOfTheBoardModelTestsOrTools) {
    for (const Include& i : firmware_includes()) {
        const std::string to = folder_of(i.target);
        EXPECT_TRUE(std::find(kOutsideTheFirmware.begin(), kOutsideTheFirmware.end(), to) == kOutsideTheFirmware.end())
            << i.file << ":" << i.line << " includes " << i.target;
    }
}

TEST(IncludeGraph, PrivateHeadersAreIncludedOnlyByTheirModule) {
    for (const Include& i : firmware_includes()) {
        const auto p = kPrivateHeaders.find(i.target);
        if (p == kPrivateHeaders.end()) continue;
        EXPECT_TRUE(p->second.count(i.file)) << i.file << " reads " << i.target << " directly";
    }
}

TEST(RegisterAccess, OnlyTheHardwareLayerNamesARegisterAddress) {
    const fs::path root = COUNTER_SOURCE_DIR;
    for (const std::string& file : firmware_files(root)) {
        if (folder_of(file) == "hw") continue;
        for (const std::string& access : register_accesses(read_all(root / file))) {
            ADD_FAILURE() << file << " reaches a register past hw:: (" << access << ")";
        }
    }
}

// The checks themselves, on small fixtures.
TEST(IncludeGraphCheck, FindsACircleThroughAHeaderAndItsSource) {
    const std::vector<Include> circle = {{"measure/a.cpp", "ui/b.h", 3}, {"ui/b.cpp", "measure/c.h", 4},
                                         {"measure/c.cpp", "measure/a.h", 5}, {"measure/c.cpp", "hw/hw.h", 6}};
    const std::string found = find_module_circle(circle);
    EXPECT_NE(found.find("measure/a.cpp:3 includes ui/b.h"), std::string::npos) << found;
    EXPECT_NE(found.find("measure/c.cpp:5 includes measure/a.h"), std::string::npos) << found;
    EXPECT_EQ(found.find("hw/hw.h"), std::string::npos) << found;

    const std::vector<Include> chain = {{"measure/a.cpp", "ui/b.h", 3}, {"ui/b.cpp", "core/c.h", 4},
                                        {"measure/a.cpp", "core/c.h", 5}};
    EXPECT_EQ(find_module_circle(chain), "");
}

TEST(RegisterAccessCheck, TellsAnAddressFromANumberCommentOrText) {
    struct Case {
        const char* code;
        bool access;
    };
    const Case cases[] = {
        {"hw::write(0x40014000, 1);", true},                              // IO_BANK0
        {"constexpr uint32_t SIO = 0xd0000000u;", true},                  // SIO
        {"x = 0x4001'4000;", true},                                       // with a digit separator
        {"*(volatile uint32_t*)a = 1;", true},                            // a raw pointer, however computed
        {"auto p = reinterpret_cast<volatile uint8_t*>(a);", true},
        {"v = 0xE000E100;", true},                                        // NVIC ISER
        {"hw::write(hw::sio::GPIO_OE_CLR, 0xffffffff);", false},          // a mask
        {"static_assert(execctrl == 0x11003000);", false},                // a field value
        {"x = 0x7FFFFFFF; // 0x40014000 in a comment", false},
        {"/* the block at 0x40014000 */ x = 1;", false},
        {"const char* t = \"0x40014000\";", false},
        {"char c = '\\''; x = 0x20000000;", false},                       // SRAM is not a register
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!register_accesses(c.code).empty(), c.access) << c.code;
    }
}

}  // namespace
