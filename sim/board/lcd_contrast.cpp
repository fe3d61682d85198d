#include "sim/board/lcd_contrast.h"

#include <algorithm>

#include "hw/regs/io.h"
#include "hw/regs/pwm.h"
#include "hw/regs/resets.h"
#include "sim/rp2040/chip.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/pwm.h"

namespace sim {

namespace {
constexpr unsigned kPin = 0;
constexpr unsigned kSlice = 0;
}  // namespace

LcdContrast lcd_contrast(Chip& chip) {
    LcdContrast c;
    const bool pwm_running = chip.ready_mask() & hw::resets::PWM;
    const bool pin_is_pwm =
        (chip.pins().ctrl(kPin) & hw::io_bank0::CTRL_FUNCSEL_MASK) == hw::io_bank0::FUNC_PWM;
    if (!pwm_running) {
        return c;
    }
    Pwm& pwm = chip.pwm();
    pwm.sync(kSlice);  // brings buffered TOP and CC in at the wraps that have passed
    const Pwm::Slice& s = pwm.slice(kSlice);
    c.top = s.top;
    c.compare = s.cc & 0xffff;
    c.divider_int = (s.div >> hw::pwm::DIV_INT_LSB) & 0xff;
    c.divider_frac = s.div & 0xf;
    c.driven = pin_is_pwm && pwm.enabled(kSlice);
    const double period = static_cast<double>(c.top) + 1.0;
    // The output is high while the counter is below the compare value.
    double duty = std::min(static_cast<double>(c.compare), period) / period;
    if (s.csr & hw::pwm::CSR_A_INV) {
        duty = 1.0 - duty;
    }
    c.duty = duty;
    const double div = (c.divider_int == 0 ? 256.0 : c.divider_int) + c.divider_frac / 16.0;
    c.pwm_hz = static_cast<double>(chip.sys_hz()) / div / period;
    return c;
}

}  // namespace sim
