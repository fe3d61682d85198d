#include "sim/devices/trim_pot.h"

#include "sim/chip.h"

namespace sim {

TrimPot::TrimPot(Chip& chip, std::optional<uint16_t> code) : chip_(chip) { set(code); }

TrimPot::~TrimPot() { chip_.adc().set_source(kAdcInput, nullptr); }

void TrimPot::set(std::optional<uint16_t> code) {
    if (code && *code > kMaxCode) code = kMaxCode;
    code_ = code;
    chip_.adc().set_source(kAdcInput, code_ ? this : nullptr);
}

uint16_t TrimPot::adc_code(Picos) const { return code_.value_or(0); }

}  // namespace sim
