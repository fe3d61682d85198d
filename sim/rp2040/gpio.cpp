#include "sim/rp2040/gpio.h"

#include "hw/regs/io.h"
#include "hw/regs/resets.h"
#include "hw/regs/sio.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/pins.h"

namespace sim {

static_assert(hw::sio::GPIO_MASK == Pins::kMask, "SIO's outputs are the pins' whole");

namespace {
constexpr uint32_t kCtrlMask = 0x3003331f;  // IRQOVER 29:28, INOVER 17:16, OEOVER 13:12, OUTOVER 9:8, FUNCSEL 4:0
constexpr uint32_t kPadMask = 0xff;         // OD, IE, DRIVE, PUE, PDE, SCHMITT, SLEWFAST
}  // namespace

// --- IO_BANK0 ---------------------------------------------------------------------

IoBank0::IoBank0(Chip& chip) : Block(chip, "IO_BANK0", hw::IO_BANK0_BASE, hw::resets::IO_BANK0) {}

uint32_t IoBank0::read(uint32_t offset) {
    if (offset < 8 * Pins::kCount) {
        const unsigned n = offset / 8;
        return (offset & 4u) ? chip_.pins().ctrl(n) : chip_.pins().status(n);
    }
    unmodelled();  // interrupt and dormant-wake registers
}

void IoBank0::write(uint32_t offset, uint32_t value) {
    if (offset < 8 * Pins::kCount) {
        if (offset & 4u) {
            chip_.pins().set_ctrl(offset / 8, value & kCtrlMask);
        }
        return;  // GPIOn_STATUS is read-only
    }
    unmodelled();
}

void IoBank0::reset() { chip_.pins().reset_ctrl(); }

// --- PADS_BANK0 -------------------------------------------------------------------

PadsBank0::PadsBank0(Chip& chip) : Block(chip, "PADS_BANK0", hw::PADS_BANK0_BASE, hw::resets::PADS_BANK0) {}

uint32_t PadsBank0::read(uint32_t offset) {
    if (offset == 0) {
        return voltage_select_;
    }
    if (offset >= 4 && offset < 4 + 4 * Pins::kCount) {
        return chip_.pins().pad((offset - 4) / 4);
    }
    if (offset == 0x7c) {
        return swclk_;
    }
    if (offset == 0x80) {
        return swd_;
    }
    unmodelled();
}

void PadsBank0::write(uint32_t offset, uint32_t value) {
    if (offset == 0) {
        voltage_select_ = value & 1u;  // 0 = 3.3 V, 1 = 1.8 V
    } else if (offset >= 4 && offset < 4 + 4 * Pins::kCount) {
        chip_.pins().set_pad((offset - 4) / 4, value & kPadMask);
    } else if (offset == 0x7c) {
        swclk_ = value & kPadMask;
    } else if (offset == 0x80) {
        swd_ = value & kPadMask;
    } else {
        unmodelled();
    }
}

void PadsBank0::reset() {
    voltage_select_ = 0;
    swclk_ = 0xda;
    swd_ = 0x5a;
    chip_.pins().reset_pads();
}

// --- SIO GPIO -------------------------------------------------------------------------

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::SIO_BASE; }
}  // namespace

Sio::Sio(Chip& chip) : Block(chip, "SIO", hw::SIO_BASE, 0, false) {}

uint32_t Sio::read(uint32_t offset) {
    switch (offset) {
        case off(hw::sio::CPUID):
            return 0;  // core 0
        case off(hw::sio::GPIO_IN):
            return chip_.pins().peripheral_inputs();
        case off(hw::sio::GPIO_OUT):
            return out_;
        case off(hw::sio::GPIO_OE):
            return oe_;
        default:
            unmodelled();
    }
}

void Sio::write(uint32_t offset, uint32_t value) {
    const uint32_t v = value & hw::sio::GPIO_MASK;
    // GPIO_OUT's set and clear aliases first: the pin toggles are most of the writes.
    if (offset == off(hw::sio::GPIO_OUT_SET)) {
        out_ |= v;
        chip_.pins().set_sio_out(out_);
        return;
    }
    if (offset == off(hw::sio::GPIO_OUT_CLR)) {
        out_ &= ~v;
        chip_.pins().set_sio_out(out_);
        return;
    }
    switch (offset) {
        case off(hw::sio::GPIO_OUT):
            out_ = v;
            break;
        case off(hw::sio::GPIO_OUT_SET):
            out_ |= v;
            break;
        case off(hw::sio::GPIO_OUT_CLR):
            out_ &= ~v;
            break;
        case off(hw::sio::GPIO_OUT_XOR):
            out_ ^= v;
            break;
        case off(hw::sio::GPIO_OE):
            oe_ = v;
            apply();
            return;
        case off(hw::sio::GPIO_OE_SET):
            oe_ |= v;
            apply();
            return;
        case off(hw::sio::GPIO_OE_CLR):
            oe_ &= ~v;
            apply();
            return;
        case off(hw::sio::GPIO_OE_XOR):
            oe_ ^= v;
            apply();
            return;
        case off(hw::sio::GPIO_IN):
        case off(hw::sio::CPUID):
            return;  // read-only
        default:
            unmodelled();
    }
    // The enables stay: the pins take the outputs alone.
    chip_.pins().set_sio_out(out_);
}

void Sio::apply() { chip_.pins().set_function_outputs(Pins::kFuncSio, out_, oe_); }

}  // namespace sim
