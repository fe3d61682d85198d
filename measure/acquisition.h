// Event acquisition: PWM slice 2 counts the input edges; at each TDC stop
// event PIO0 and two DMA channels copy the count into PWM_CH2_event; PWM
// slice 6 ends a sub-interval of about 20 us, at whose wrap the interrupt
// takes the point, and slice 7 gives the 1 ms tick of the gate, the time-out,
// the prescaler's edge rate, the reference input, the key scan and the LED.
#pragma once
#include <array>
#include <cstdint>

// Pins of the acquisition.
constexpr uint32_t PIN_TDC_INT = 14;    // low = the TDC holds a new result
constexpr uint32_t PIN_LED = 15;        // with GPIO 25
constexpr uint32_t PIN_VORTEILER = 16;  // high = /4 prescaler in
constexpr uint32_t PIN_STROBE = 17;     // rises at the TDC stop event
constexpr uint32_t PIN_REG_AKTIV = 18;  // high while a point is processed
constexpr uint32_t PIN_EXT_REF = 20;    // high = external reference
constexpr uint32_t PIN_SIGNAL = 21;     // input edges, slice 2 channel B
constexpr uint32_t PIN_LED2 = 25;
constexpr uint32_t LED_MASK = (1u << PIN_LED) | (1u << PIN_LED2);
static_assert(LED_MASK == 0x2008000);

constexpr unsigned SLICE_ZAEHLER = 2;   // edge counter
constexpr unsigned SLICE_TEILINTERVALL = 6;
constexpr unsigned SLICE_MS = 7;
constexpr uint32_t ZAEHLER_MASKE = 0xFFFF;  // edge counts wrap modulo 2^16

extern volatile uint32_t PWM_CH2_event;       // edge count captured by DMA at the latest strobe
extern volatile uint32_t dma_dummy;           // sink of the word popped from the PIO FIFO
extern volatile uint32_t F1_mess_dauer;       // ms in the current gate
extern volatile uint32_t F1_timeout_counter;  // ms since the last TDC result was taken
extern volatile uint32_t F1_ms_grob;          // edges counted in the last ms, modulo 65 536

void init_F1_io();
void init_F1_timer();
void init_dma_pio0();
void init_PIO0_SM0();
// Enables PWM_IRQ_WRAP; called once everything the handler relies on runs.
void init_F1_interrupt();

// The five PIO instructions of the strobe watcher, loaded at address 0.
constexpr std::array<uint16_t, 5> PIO0_SM0_PROGRAMM = {{
    0x00C2,  // 0: jmp pin, 2   (inverted pin 1 = GPIO 17 low)
    0x0000,  // 1: jmp 0        wait while GPIO 17 is high
    0x00C2,  // 2: jmp pin, 2   wait while GPIO 17 is low
    0x8000,  // 3: push noblock GPIO 17 has risen; wrap to 0
    0xC000,  // 4: irq set 0    outside the wrap, never reached
}};

