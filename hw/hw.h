// The one place through which the firmware touches the chip.
//
// On the RP2040 every function is an inline volatile access or the real
// instruction. On the host the same calls go into the virtual chip (sim/),
// which advances its clock on every access, so that polling loops progress
// and pending interrupts are taken at access boundaries.
#pragma once
#include <cstdint>

#include "hw/regs.h"

namespace hw {

#if defined(HW_TARGET_RP2040)

inline uint32_t read(uint32_t addr) { return *reinterpret_cast<volatile uint32_t*>(addr); }
inline void write(uint32_t addr, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(addr) = value; }
// Polls until (register & mask) == value; returns the register's last value.
inline uint32_t wait_until(uint32_t addr, uint32_t mask, uint32_t value) {
    uint32_t v;
    do {
        v = read(addr);
    } while ((v & mask) != value);
    return v;
}
inline void wait_for_event() { __asm volatile("wfe" ::: "memory"); }
inline void data_sync_barrier() { __asm volatile("dsb" ::: "memory"); }
// DMA sees SRAM at the address the core sees it.
inline uint32_t bus_address(const volatile void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

#else

uint32_t read(uint32_t addr);
void write(uint32_t addr, uint32_t value);
// The same polling loop as on the chip, read for read; the virtual chip skips
// the polls whose value cannot differ (it knows when the bits next change).
uint32_t wait_until(uint32_t addr, uint32_t mask, uint32_t value);
void wait_for_event();
void data_sync_barrier();
// A host pointer does not fit a 32-bit DMA register: the virtual chip hands out
// a 32-bit bus address in its SRAM window that maps back to the variable.
uint32_t bus_address(const volatile void* p);

#endif

// Trace points: places in the firmware that a host-side observer (the virtual
// board's trace output, tests) wants to see. On the chip they cost nothing.
enum class TracePoint : uint8_t {
    result_discarded,  // a gate was evaluated and its result discarded
    result_shown,      // a gate was evaluated and its result is shown and sent
    // Places between the steps of a main-loop operation where an interrupt
    // may come on the chip; host tests land one there.
    evaluation_step,   // in the measurement cycle's evaluation of a gate
    statistics_step,   // in stat_new
};

#if defined(HW_TARGET_RP2040)
inline void trace_point(TracePoint) {}
#else
void trace_point(TracePoint point);
#endif

// Code on the sub-interval path runs from SRAM on the chip: a miss in the
// flash cache costs hundreds of cycles, and the main loop's floating-point
// work can evict the handler between two sub-intervals.
#if defined(HW_TARGET_RP2040)
#define HW_SRAM_CODE __attribute__((section(".time_critical.code"), noinline))
// Tables the interrupt path reads: copied to SRAM with the initialised data.
#define HW_SRAM_DATA __attribute__((section(".time_critical.rodata")))
#else
#define HW_SRAM_CODE
#define HW_SRAM_DATA
#endif

// Processor cycles spent in work that touches no register, such as a counting
// loop: on the chip the instructions take that time themselves; on the host
// the virtual chip lets it pass, so that a pause made of such a loop lasts
// there too.
#if defined(HW_TARGET_RP2040)
inline void cpu_cycles(uint32_t) {}
#else
void cpu_cycles(uint32_t n);
#endif

// Atomic alias writes: only the bits in mask change (not for SIO or PPB).
inline void set_bits(uint32_t addr, uint32_t mask) { write(addr + ALIAS_SET, mask); }
inline void clear_bits(uint32_t addr, uint32_t mask) { write(addr + ALIAS_CLR, mask); }
inline void xor_bits(uint32_t addr, uint32_t mask) { write(addr + ALIAS_XOR, mask); }

// Release peripherals from reset and wait until RESET_DONE shows all of them.
inline void unreset_and_wait(uint32_t mask) {
    clear_bits(resets::RESET, mask);
    wait_until(resets::RESET_DONE, mask, mask);
}

}  // namespace hw

// The interrupt handlers keep the names of the processor's vector table.
extern "C" void TIMER_IRQ_0_IRQHandler();
extern "C" void PWM_IRQ_WRAP_IRQHandler();
