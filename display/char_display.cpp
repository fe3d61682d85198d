#include "display/char_display.h"

#include "core/parameter_set.h"
#include "hw/hw.h"

// No display driver yet: the texts go nowhere.
void lcd_init() {}
void lcd_zeile1(const char* text) { (void)text; }
void lcd_zeile2(const char* text) { (void)text; }

void delay_us(uint32_t n) {
    constexpr unsigned SLICE = 1;
    hw::unreset_and_wait(hw::resets::PWM);
    hw::write(hw::pwm::top(SLICE), 70);  // a short first period
    hw::write(hw::pwm::csr(SLICE), hw::pwm::CSR_EN);  // free-running, divider 1
    for (uint32_t i = 0; i <= n; ++i) {
        hw::write(hw::pwm::INTR, hw::pwm::slice_bit(SLICE));  // clear the wrap flag
        while (!(hw::read(hw::pwm::INTR) & hw::pwm::slice_bit(SLICE))) {
        }
        hw::write(hw::pwm::top(SLICE), SystemCoreClock / 1000000);  // (TOP + 1) cycles = 1 us
    }
}
