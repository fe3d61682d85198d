// The include graph between the firmware's folders, derived from the sources,
// against the architecture written down here. A new edge fails until it is
// added to the table with its reason; an edge that closes a circle must say
// why the design needs the circle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFolders = {"core", "measure", "tdc", "display", "ui", "serial", "storage", "hw"};

struct Edge {
    const char* from;
    const char* to;
    const char* why;
    const char* circle;  // why the design needs the way back, when there is one
};

// core holds both the settings and clocks that every subsystem reads and the
// start-up and main loop that drive every subsystem: the circles through core
// are that.
constexpr const char* kCoreCircle = "core is both the parameter set and time base every part reads and the main loop that calls every part";

const std::vector<Edge> kAllowed = {
    {"core", "hw", "registers", nullptr},
    {"core", "display", "start screen", kCoreCircle},
    {"core", "measure", "the main loop runs the measurement cycle; key C clears the statistics", kCoreCircle},
    {"core", "serial", "the UART is started with the stored rate", kCoreCircle},
    {"core", "storage", "the settings are recalled at start-up", kCoreCircle},
    {"core", "ui", "the main loop reads keys and opens the menu", kCoreCircle},
    {"measure", "core", "parameter set, busy waits, the reference offset", kCoreCircle},
    {"measure", "hw", "acquisition registers", nullptr},
    {"measure", "tdc", "time stamps of the sub-interval points", nullptr},
    {"measure", "display", "the display functions write the result lines", nullptr},
    {"measure", "serial", "the serial result line",
     "the command interpreter answers with the statistics in the result text of the measurement"},
    {"measure", "ui", "the 1 ms tick runs the key scan",
     "the key reader runs a measurement step on every poll, so menus never stop the measurement"},
    {"tdc", "core", "parameter set, clock, busy waits", kCoreCircle},
    {"tdc", "hw", "SPI1 registers", nullptr},
    {"display", "core", "parameter set, busy waits", kCoreCircle},
    {"display", "hw", "the display bus and the contrast PWM", nullptr},
    {"ui", "core", "parameter set, busy waits", kCoreCircle},
    {"ui", "hw", "the key lines", nullptr},
    {"ui", "display", "menu and editor texts", nullptr},
    {"ui", "measure", "every key poll runs a measurement step; editors restart the measurement",
     "the 1 ms tick of the acquisition runs the key scan"},
    {"ui", "serial", "every key poll serves the serial input; the baud-rate editor", nullptr},
    {"ui", "storage", "the editors save what they change", nullptr},
    {"serial", "core", "parameter set, clock", kCoreCircle},
    {"serial", "hw", "UART1 registers", nullptr},
    {"serial", "measure", "statistics, result text and restarts of the commands",
     "the measurement cycle sends each result as a serial line"},
    {"serial", "display", "commands that change the display width and contrast", nullptr},
    {"serial", "storage", "the commands save what they change",
     "loading the settings hands the stored baud rate to the UART"},
    {"storage", "core", "parameter set, busy waits", kCoreCircle},
    {"storage", "hw", "the I2C lines", nullptr},
    {"storage", "display", "the stored contrast is applied at load", nullptr},
    {"storage", "serial", "the stored baud rate is applied at load", "the commands save what they change"},
};

// Headers private to one module: only the listed files may include them.
const std::map<std::string, std::set<std::string>> kPrivateHeaders = {
    {"measure/statistics_state.h", {"measure/statistics.cpp"}},
};

struct Include {
    std::string file;    // relative to the source tree
    std::string target;  // as written: "folder/name.h"
};

std::vector<Include> firmware_includes() {
    const fs::path root = COUNTER_SOURCE_DIR;
    const std::regex include_line(R"(^\s*#\s*include\s+\"([^\"]+)\")");
    std::vector<Include> out;
    for (const std::string& folder : kFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (std::regex_search(line, m, include_line)) {
                    out.push_back({fs::relative(entry.path(), root).generic_string(), m[1].str()});
                }
            }
        }
    }
    return out;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

TEST(IncludeGraph, SourcesAreFound) {
    const auto includes = firmware_includes();
    std::set<std::string> files;
    for (const Include& i : includes) files.insert(i.file);
    EXPECT_TRUE(files.count("core/system_main.cpp"));
    EXPECT_TRUE(files.count("measure/measurement_cycle.cpp"));
}

TEST(IncludeGraph, EveryEdgeBetweenFirmwareFoldersIsInTheTable) {
    std::map<std::pair<std::string, std::string>, const Edge*> allowed;
    for (const Edge& e : kAllowed) allowed[{e.from, e.to}] = &e;

    std::map<std::pair<std::string, std::string>, std::string> actual;  // edge -> one include that makes it
    for (const Include& i : firmware_includes()) {
        const std::string from = folder_of(i.file);
        const std::string to = folder_of(i.target);
        if (from == to || std::find(kFolders.begin(), kFolders.end(), to) == kFolders.end()) continue;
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

TEST(IncludeGraph, HardwareLayerIncludesNothingOfTheFirmware) {
    for (const Include& i : firmware_includes()) {
        if (folder_of(i.file) != "hw") continue;
        EXPECT_EQ(folder_of(i.target), "hw") << i.file << " includes " << i.target;
    }
}

TEST(IncludeGraph, PrivateHeadersAreIncludedOnlyByTheirModule) {
    for (const Include& i : firmware_includes()) {
        const auto p = kPrivateHeaders.find(i.target);
        if (p == kPrivateHeaders.end()) continue;
        EXPECT_TRUE(p->second.count(i.file)) << i.file << " reads " << i.target << " directly";
    }
}

}  // namespace
