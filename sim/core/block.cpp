#include "sim/core/block.h"

#include "sim/rp2040/chip.h"

namespace sim {

Block::Block(Chip& chip, const char* name, uint32_t base, uint32_t reset_bit, bool aliases)
    : chip_(chip), name_(name), base_(base), reset_bit_(reset_bit), aliases_(aliases) {}

void Block::write_alias(uint32_t offset, Alias op, uint32_t mask) {
    const uint32_t old = peek(offset);
    switch (op) {
        case Alias::Xor:
            write(offset, old ^ mask);
            break;
        case Alias::Set:
            write(offset, old | mask);
            break;
        case Alias::Clr:
            write(offset, old & ~mask);
            break;
        case Alias::Normal:
            write(offset, mask);
            break;
    }
}

void Block::unmodelled() const {
    throw UnmodelledAccess(chip_.access_address(), chip_.access_is_write(), std::string(name_) + " register");
}

}  // namespace sim
