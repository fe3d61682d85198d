#include "sim/adc.h"

#include "hw/regs/adc.h"
#include "hw/regs/resets.h"
#include "sim/chip.h"
#include "sim/clocks.h"
#include "sim/pins.h"

namespace sim {

namespace {
constexpr uint32_t off(uint32_t addr) { return addr - hw::ADC_BASE; }
constexpr uint32_t kInte = 0x18;
constexpr uint32_t kIntf = 0x1c;
constexpr uint32_t kInts = 0x20;
constexpr uint32_t kIntr = 0x14;
constexpr uint32_t kErrSticky = 1u << 10;
constexpr uint32_t kRrobinMask = 0x1fu << hw::adc::CS_RROBIN_LSB;
constexpr uint32_t kCsWritable = 0x001f700f;  // RROBIN, AINSEL, START_MANY, START_ONCE, TS_EN, EN
}  // namespace

Adc::Adc(Chip& chip) : Block(chip, "ADC", hw::ADC_BASE, hw::resets::ADC) {}

void Adc::reset() {
    cs_ = div_ = fcs_ = 0;
    result_ = 0;
    converted_ = false;
}

uint16_t Adc::convert(unsigned input) const {
    if (input >= kInputs) return 0;
    if (input == 4) return (cs_ & hw::adc::CS_TS_EN) ? kTemperatureCode : 0;
    if (sources_[input] != nullptr) {
        const uint16_t c = sources_[input]->adc_code(chip_.now());
        return c > 4095 ? 4095 : c;
    }
    return chip_.pins().level(kFirstGpio + input) ? 4095 : 0;
}

bool Adc::converting() const {
    return (cs_ & hw::adc::CS_EN) && (cs_ & hw::adc::CS_START_MANY) && chip_.clocks().adc_hz() != 0;
}

uint32_t Adc::read(uint32_t offset) {
    const unsigned input = (cs_ >> hw::adc::CS_AINSEL_LSB) & 7u;
    switch (offset) {
        case off(hw::adc::CS): {
            const bool ready = (cs_ & hw::adc::CS_EN) && chip_.clocks().adc_hz() != 0;
            return cs_ | (ready ? hw::adc::CS_READY : 0u);
        }
        case off(hw::adc::RESULT):
            if (converting()) return convert(input);
            return result_;
        case off(hw::adc::FCS):
            return fcs_;
        case off(hw::adc::DIV):
            return div_;
        case kIntr:
        case kInte:
        case kIntf:
        case kInts:
            return 0;
        default:
            unmodelled();  // the result FIFO
    }
}

void Adc::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case off(hw::adc::CS): {
            if (value & kRrobinMask) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC round robin");
            }
            const unsigned input = (value >> hw::adc::CS_AINSEL_LSB) & 7u;
            if (converting()) result_ = convert((cs_ >> hw::adc::CS_AINSEL_LSB) & 7u);
            cs_ = (cs_ & kErrSticky & ~value) | (value & kCsWritable & ~hw::adc::CS_START_ONCE);
            if ((value & hw::adc::CS_START_ONCE) && (cs_ & hw::adc::CS_EN) && chip_.clocks().adc_hz() != 0) {
                result_ = convert(input);
                converted_ = true;
            }
            return;
        }
        case off(hw::adc::FCS):
            if (value & 1u) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC result FIFO");
            }
            fcs_ = value;
            return;
        case off(hw::adc::DIV):
            div_ = value & 0xffffffu;
            return;
        case kInte:
        case kIntf:
            if (value != 0) {
                throw UnmodelledAccess(chip_.access_address(), true, "ADC FIFO interrupt");
            }
            return;
        case off(hw::adc::RESULT):
        case kIntr:
        case kInts:
            return;  // read-only
        default:
            unmodelled();
    }
}

}  // namespace sim
