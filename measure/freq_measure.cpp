#include "measure/freq_measure.h"

#include "hw/hw.h"

// The acquisition and the cycle are not built yet: no result is produced.
void F1_messung(uint8_t init) { (void)init; }

extern "C" void PWM_IRQ_WRAP_IRQHandler() {}
