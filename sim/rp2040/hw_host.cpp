// The register layer's host backend: every call goes to the current virtual chip.
#include "hw/hw.h"
#include "sim/rp2040/chip.h"

namespace {

[[noreturn]] __attribute__((cold, noinline)) void no_chip() {
    throw sim::SimError("register access with no virtual chip (Chip::make_current was not called)");
}

inline sim::Chip& chip() {
    sim::Chip* c = sim::Chip::current();
    if (__builtin_expect(c == nullptr, 0)) {
        no_chip();
    }
    return *c;
}

}  // namespace

namespace hw {

uint32_t read(uint32_t addr) { return chip().read(addr); }
void write(uint32_t addr, uint32_t value) { chip().write(addr, value); }
uint32_t wait_until(uint32_t addr, uint32_t mask, uint32_t value) { return chip().wait_until(addr, mask, value); }
void wait_for_event() { chip().wait_for_event(); }
void data_sync_barrier() { chip().data_sync_barrier(); }
uint32_t bus_address(const volatile void* p) { return chip().bus_address(p); }
void cpu_cycles(uint32_t n) { chip().spend_cycles(n); }
// Without a chip there is nobody to observe the point.
void trace_point(TracePoint point) {
    if (sim::Chip* c = sim::Chip::current()) {
        c->trace(static_cast<unsigned>(point));
    }
}

}  // namespace hw
