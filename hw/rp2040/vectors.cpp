// Vector table of the Cortex-M0+: the initial stack pointer, the reset vector,
// 14 further system exception slots and the RP2040's 32 interrupts. The linker
// script places it at 0x10000100, right after the boot block, which points
// VTOR here before it jumps to the reset vector. A copy of the same table
// lives in SRAM (with .data), and the reset handler points VTOR there: an
// interrupt's vector fetch then never waits for the flash.
#include <array>
#include <cstddef>
#include <cstdint>

#include "hw/regs/nvic.h"

extern "C" {
extern uint32_t __StackTop[];  // top of SRAM, from the linker script

// startup.S
void Reset_Handler();
void NMI_Handler();
void HardFault_Handler();
void SVC_Handler();
void PendSV_Handler();
void SysTick_Handler();
void Unexpected_IRQHandler();

// The firmware's two interrupt handlers.
void TIMER_IRQ_0_IRQHandler();
void PWM_IRQ_WRAP_IRQHandler();
}

namespace {

using Handler = void (*)();

struct VectorTable {
    const void* initial_sp;
    Handler reset;
    std::array<Handler, 14> system;  // exceptions 2..15
    std::array<Handler, hw::nvic::IRQ_COUNT> irq;
};
static_assert(sizeof(VectorTable) == (16 + hw::nvic::IRQ_COUNT) * 4, "48 words, no padding");
static_assert(offsetof(VectorTable, irq) == 16 * 4, "IRQ 0 is word 16");

constexpr std::array<Handler, hw::nvic::IRQ_COUNT> irq_vectors() {
    std::array<Handler, hw::nvic::IRQ_COUNT> v{};
    for (auto& h : v) {
        h = Unexpected_IRQHandler;
    }
    v[hw::nvic::TIMER_IRQ_0] = TIMER_IRQ_0_IRQHandler;
    v[hw::nvic::PWM_IRQ_WRAP] = PWM_IRQ_WRAP_IRQHandler;
    return v;
}

}  // namespace

constexpr VectorTable make_vector_table() {
    return VectorTable{
    __StackTop,
    Reset_Handler,
    {
        NMI_Handler,        // 2
        HardFault_Handler,  // 3
        nullptr,            // 4..10 reserved on ARMv6-M
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        SVC_Handler,        // 11
        nullptr,            // 12, 13 reserved
        nullptr,
        PendSV_Handler,     // 14
        SysTick_Handler,    // 15
    },
    irq_vectors(),
    };
}

// constexpr: the tables are fixed at link time, never built at run time.
extern "C" [[gnu::used, gnu::section(".vectors")]] constexpr VectorTable vector_table = make_vector_table();
// 256-byte aligned, as VTOR requires for 48 entries; copied to SRAM with .data.
extern "C" [[gnu::used, gnu::section(".ram_vectors"), gnu::aligned(256)]] const VectorTable ram_vector_table =
    make_vector_table();
