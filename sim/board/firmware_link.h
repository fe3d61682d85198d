// For programs that link the firmware (counter-sim, board tests): the
// firmware's entry point and handlers as the board runs them. The sim library
// itself never includes this, so it links without the firmware.
#pragma once
#include "hw/hw.h"
#include "sim/board/board.h"

// app/system_main.cpp's main(), renamed on the host.
int firmware_main();

namespace sim {

inline Firmware linked_firmware() {
    return Firmware{&firmware_main,
                    {{hw::nvic::TIMER_IRQ_0, &TIMER_IRQ_0_IRQHandler},
                     {hw::nvic::PWM_IRQ_WRAP, &PWM_IRQ_WRAP_IRQHandler}}};
}

}  // namespace sim
