// TIMER (data sheet 4.6): 64-bit microsecond counter with four alarms.
#pragma once
#include "hw/regs/base.h"

namespace hw::timer {
constexpr uint32_t TIMEHW = TIMER_BASE + 0x00;
constexpr uint32_t TIMELW = TIMER_BASE + 0x04;
constexpr uint32_t TIMEHR = TIMER_BASE + 0x08;
constexpr uint32_t TIMELR = TIMER_BASE + 0x0c;
constexpr uint32_t ALARM0 = TIMER_BASE + 0x10;
constexpr uint32_t ALARM1 = TIMER_BASE + 0x14;
constexpr uint32_t ALARM2 = TIMER_BASE + 0x18;
constexpr uint32_t ALARM3 = TIMER_BASE + 0x1c;
constexpr uint32_t ARMED = TIMER_BASE + 0x20;
constexpr uint32_t TIMERAWH = TIMER_BASE + 0x24;
constexpr uint32_t TIMERAWL = TIMER_BASE + 0x28;
constexpr uint32_t INTR = TIMER_BASE + 0x34;
constexpr uint32_t INTE = TIMER_BASE + 0x38;
constexpr uint32_t INTF = TIMER_BASE + 0x3c;
constexpr uint32_t INTS = TIMER_BASE + 0x40;
constexpr uint32_t ALARM_0 = 1u << 0;    // bit of alarm 0 in INTR/INTE/INTS/ARMED
}  // namespace hw::timer
