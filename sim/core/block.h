// A register block of the virtual chip (one peripheral's address range).
#pragma once
#include <cstdint>

#include "sim/core/clock_units.h"

namespace sim {

class Chip;

// Bits 13:12 of an APB or AHB-Lite address select the atomic alias.
enum class Alias : uint32_t { Normal = 0, Xor = 1, Set = 2, Clr = 3 };

class Block {
public:
    // reset_bit: the block's bit in RESETS RESET, 0 for blocks that are never
    // held in reset. aliases: whether bits 13:12 select the atomic aliases
    // (true for APB and AHB-Lite peripherals, false for SIO and the PPB).
    Block(Chip& chip, const char* name, uint32_t base, uint32_t reset_bit, bool aliases = true);
    virtual ~Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // offset: byte offset of the register inside the block (alias bits removed).
    virtual uint32_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint32_t value) = 0;
    // An atomic alias write. The default forms the new value from peek() and
    // passes it to write(), which is what the bus does for a plain register.
    virtual void write_alias(uint32_t offset, Alias op, uint32_t mask);
    // The register's value without read side effects (latches, FIFOs); the
    // default is read(). Blocks whose reads have side effects override it.
    virtual uint32_t peek(uint32_t offset) { return read(offset); }
    // Until when a read of offset returns the bits in mask as it returns them
    // now, with no side effect, as long as nothing else touches the block (no
    // access, no event): a polling loop may skip its reads before that
    // instant. 0 = no promise.
    virtual Picos stable_until(uint32_t /*offset*/, uint32_t /*mask*/) { return 0; }

    // The block enters reset (its RESETS bit went from 0 to 1): registers to
    // their reset values, pending events cancelled, interrupt lines low.
    virtual void reset() {}
    // The block's RESET_DONE bit was set: it runs from here on.
    virtual void released() {}
    // Around any change of a clock source or divider: before, with the old
    // frequencies still in force (bring lazy state up to now); after, with the
    // new ones (re-time scheduled events).
    virtual void clocks_changing() {}
    virtual void clocks_changed() {}

    const char* name() const { return name_; }
    uint32_t base() const { return base_; }
    uint32_t reset_bit() const { return reset_bit_; }
    bool has_aliases() const { return aliases_; }

protected:
    // Stops the run: the register being accessed is not modelled.
    [[noreturn]] void unmodelled() const;
    Chip& chip_;

private:
    const char* name_;
    uint32_t base_;
    uint32_t reset_bit_;
    bool aliases_;
};

}  // namespace sim
