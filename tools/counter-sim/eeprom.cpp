#include "tools/counter-sim/eeprom.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>

#include "sim/devices/eeprom_24c02.h"

namespace {

std::string hex_bytes(const uint8_t* p, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += (i == 0 ? "" : " ");
        s += buf;
    }
    return s;
}

bool write_file(const std::string& path, const std::array<uint8_t, sim::EepromOptions::kSize>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return static_cast<bool>(f);
}

}  // namespace

std::vector<Option> eeprom_options() {
    return {
        {"eeprom", "FILE", "the EEPROM's 256 bytes live in FILE: created erased when missing, written back at "
                           "the end (default: erased, nothing kept)",
         [](Settings& s, const std::string& v) {
             if (v.empty()) return std::string("--eeprom needs a file name");
             s.eeprom_file = v;
             return std::string();
         }},
        {"no-eeprom", nullptr, "no EEPROM on the bus: SDA and SCL stay high through their pull-ups",
         [](Settings& s, const std::string&) {
             s.board.eeprom.fitted = false;
             return std::string();
         }},
        {"eeprom-timing", "100k|400k", "the bus minimum times the EEPROM checks: the data sheet's 100 kHz set "
                                       "(default) or its 400 kHz set (from 2.5 V)",
         [](Settings& s, const std::string& v) {
             if (v != "400k" && v != "100k") return std::string("--eeprom-timing takes 100k or 400k");
             s.board.eeprom.timing =
                 v == "400k" ? sim::EepromTiming::fast_mode() : sim::EepromTiming::standard_mode();
             return std::string();
         }},
        {"power-cut-after-writes", "N", "the power goes off right after the N-th completed EEPROM write cycle",
         [](Settings& s, const std::string& v) {
             char* end = nullptr;
             const unsigned long n = std::strtoul(v.c_str(), &end, 10);
             if (v.empty() || *end != '\0' || v[0] == '-' || n == 0 || n > 1000000) {
                 return std::string("--power-cut-after-writes needs a number of write cycles, 1 or more");
             }
             s.board.eeprom.power_cut_after_writes = static_cast<unsigned>(n);
             return std::string();
         }},
    };
}

std::string load_eeprom_file(Settings& settings) {
    sim::EepromOptions& e = settings.board.eeprom;
    if (!e.fitted && (!settings.eeprom_file.empty() || e.power_cut_after_writes > 0)) {
        return "--no-eeprom leaves no memory for --eeprom or --power-cut-after-writes";
    }
    if (settings.eeprom_file.empty()) {
        return {};
    }
    std::ifstream f(settings.eeprom_file, std::ios::binary);
    if (!f) {
        e.contents = sim::EepromOptions::erased();
        if (!write_file(settings.eeprom_file, e.contents)) {
            return "--eeprom " + settings.eeprom_file + ": cannot create the file";
        }
        return {};
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() != e.contents.size()) {
        return "--eeprom " + settings.eeprom_file + ": holds " + std::to_string(bytes.size()) +
               " bytes; the EEPROM has 256";
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        e.contents[i] = static_cast<uint8_t>(bytes[i]);
    }
    return {};
}

void attach_eeprom_output(sim::Board& board, const Settings& settings) {
    auto* eeprom = board.find_device<sim::Eeprom24c02>();
    if (eeprom == nullptr || settings.traces.count("eeprom") == 0) return;
    eeprom->on_transfer([&board](const sim::Eeprom24c02::Transfer& t) {
        board.report(std::string("EEPROM ") + (t.write ? "write " : "read ") + std::to_string(t.address) + ' ' +
                     hex_bytes(t.bytes.data(), t.bytes.size()));
    });
}

std::string save_eeprom_file(sim::Board& board, const Settings& settings) {
    auto* eeprom = board.find_device<sim::Eeprom24c02>();
    if (eeprom == nullptr) return {};
    // The power stays on until a write cycle still running has finished
    // (at a power cut, none is: it comes right after one).
    eeprom->finish_write_cycle();
    if (settings.eeprom_file.empty()) return {};
    if (!write_file(settings.eeprom_file, eeprom->contents())) {
        return "--eeprom " + settings.eeprom_file + ": cannot write the file";
    }
    return {};
}

void print_eeprom_state(sim::Board& board, std::ostream& out) {
    auto* eeprom = board.find_device<sim::Eeprom24c02>();
    if (eeprom == nullptr) return;
    const auto& m = eeprom->contents();
    for (std::size_t a = 0; a < m.size(); a += 16) {
        out << "EEPROM " << a << ' ' << hex_bytes(m.data() + a, 16) << '\n';
    }
}
