// IO_BANK0 (function select, overrides, status), PADS_BANK0 and the SIO GPIO
// registers; all three work on the chip's Pins.
#pragma once
#include <cstdint>

#include "sim/core/block.h"

namespace sim {

class Pins;

class IoBank0 : public Block {
public:
    explicit IoBank0(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;
};

class PadsBank0 : public Block {
public:
    explicit PadsBank0(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    void reset() override;

private:
    uint32_t voltage_select_ = 0;
    uint32_t swclk_ = 0xda;
    uint32_t swd_ = 0x5a;
};

class Sio : public Block {
public:
    explicit Sio(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t gpio_out() const { return out_; }
    uint32_t gpio_oe() const { return oe_; }

private:
    void apply();
    uint32_t out_ = 0;
    uint32_t oe_ = 0;
};

}  // namespace sim
