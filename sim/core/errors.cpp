#include "sim/core/errors.h"

#include <cstdio>

namespace sim {

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

UnmodelledAccess::UnmodelledAccess(uint32_t address, bool write, const std::string& detail)
    : SimError(std::string("unmodelled ") + (write ? "write " : "read ") + hex32(address) +
               (detail.empty() ? "" : " (" + detail + ")")),
      address_(address),
      write_(write) {}

BlockInReset::BlockInReset(const std::string& block, uint32_t address, bool write)
    : SimError((write ? "write " : "read ") + hex32(address) + ": " + block +
               " is held in reset (not released, or RESET_DONE not yet set)"),
      block_(block) {}

}  // namespace sim
