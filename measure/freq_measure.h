// Frequency measurement: event acquisition, regression sums, evaluation of a
// gate time, the measurement cycle and its display functions, result text.
//
// Road of one measurement: PWM slice 2 counts the input edges; at each TDC
// stop event PIO0 and two DMA channels copy the count into PWM_CH2_event; at
// the next slice-6 wrap (about every 20 us) the interrupt reads the TDC time
// stamp of that event and adds the point to F1_reg in exact integer
// arithmetic; at the end of the gate the main loop takes a snapshot of the
// sums and computes the frequency as the least-squares slope.
#pragma once
#include <array>
#include <cstdint>

// --- Regression record ------------------------------------------------------

// Unsigned 128-bit value as two 64-bit words, the high word first.
struct zahl128 {
    uint64_t high;
    uint64_t low;
};

// Sums over the points (xi = time since the gate began in TDC units, yi =
// input periods since the gate began).
struct regression_64 {
    uint64_t n;        // points since the record was cleared
    uint64_t xi;       // x of the newest point
    uint64_t yi;       // y of the newest point
    uint64_t sum_xi;
    uint64_t sum_yi;
    zahl128 sum_xi2;
    zahl128 sum_xiyi;
};

extern regression_64 F1_reg;  // written by the sub-interval interrupt only
extern regression_64 Fx_reg;  // snapshot of the evaluated gate

void loesche_regression_64(regression_64* r);
void copy_regression_64(regression_64* ziel, const regression_64* quelle);

// Exact a * b into (high, low), built from 16 x 16 -> 32-bit products (the
// M0+ multiplies only 32 x 32 -> 32).
void mul64to128(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low);
// (sum_high, sum_low) += (add_high, add_low), modulo 2^128.
void add128to128(uint64_t add_high, uint64_t add_low, uint64_t* sum_high, uint64_t* sum_low);
// The same two steps fused, as the accumulator uses them: (sum) += a * b and
// (sum) += a * a, modulo 2^128.
void addiere_mul64to128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low);
void addiere_quad64to128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low);
// The 128-bit value as a double: halved with rounding up until it fits 64
// bits, converted, and scaled back by the number of halvings.
double from128to64double(uint64_t high, uint64_t low);

// --- Event acquisition --------------------------------------------------------

extern volatile uint32_t PWM_CH2_event;       // edge count captured by DMA at the latest strobe
extern volatile uint32_t dma_dummy;           // sink of the word popped from the PIO FIFO
extern volatile uint32_t F1_mess_dauer;       // ms in the current gate
extern volatile uint32_t F1_timeout_counter;  // ms since the last TDC result was taken
extern volatile uint32_t F1_ms_grob;          // edges counted in the last ms, modulo 65 536

void init_F1_io();
void init_F1_timer();
void init_dma_pio0();
void init_PIO0_SM0();

// The five PIO instructions of the strobe watcher, loaded at address 0.
constexpr std::array<uint16_t, 5> PIO0_SM0_PROGRAMM = {{
    0x00C2,  // 0: jmp pin, 2   (inverted pin 1 = GPIO 17 low)
    0x0000,  // 1: jmp 0        wait while GPIO 17 is high
    0x00C2,  // 2: jmp pin, 2   wait while GPIO 17 is low
    0x8000,  // 3: push noblock GPIO 17 has risen; wrap to 0
    0xC000,  // 4: irq set 0    outside the wrap, never reached
}};

// --- Regression accumulator ---------------------------------------------------

extern uint32_t F1_start_ereignis;   // edge count at the start of the current sub-interval
extern uint32_t F1_mess_ereignisse;  // events of the latest sub-interval (x4 with the prescaler)
extern uint64_t F1_start_zeit;       // time stamp at the start of the current sub-interval
extern uint64_t F1_mess_zeit;        // duration of the latest sub-interval, TDC units
extern volatile uint8_t auto_vorteiler_aktiv;  // 1 = the /4 input prescaler is wanted (main loop writes)

// One sub-interval, from the sub-interval interrupt: prescaler change, the
// point of the captured count and the TDC stamp.
void handle_F1_reg_64();
// Its parts: applying a change of auto_vorteiler_aktiv to GPIO 16 ...
void F1_vorteiler_pruefen();
// ... and the point of edge count e and time stamp t (wrap-safe differences,
// dropping and discarding, prescaler scaling, the sums).
void F1_punkt_64(uint32_t e, uint64_t t);

// A fresh measurement: the running gate ends at once, its result is not
// shown, time-out and statistics start again, the offset of the reference
// in use is selected.
void F1_neustart();

// --- Evaluation ---------------------------------------------------------------

constexpr double F1_takt = 655360000000.0;  // TDC units per second (2^16 per 100 ns)

extern double eff_zeit1;          // effective time of the evaluated gate, s
extern uint32_t reg_ereignisse;   // points of the evaluated gate
extern double F1_ergebnis;        // the latest result, Hz

// Snapshot and clear of F1_reg, then the raw frequency in Hz (0, negative or
// not a number when the gate holds no usable points).
double bewerte_F1_messung_64();
// The reference corrections applied to a positive raw result r.
double korrigiere_F1_ergebnis(double r);

// --- Measurement cycle --------------------------------------------------------

// --- Result text ----------------------------------------------------------------

// Every caller hands wandel_Fx and Fx_str_mittig a buffer of this many
// characters; neither ever writes more (terminator included).
constexpr uint8_t FX_PUFFER_LAENGE = 50;

// Unit texts (row 0) and exponent texts (row 1). f_dim: 0-4 frequencies
// (GHz ... mHz, start 3), 5-9 times (sek ... ps, start 5). u_dim: Grpm ... mrpm
// (start 3).
extern const char f_dim[2][10][5];
extern const char u_dim[2][5][6];

// rundung[i] = 5 * 10^-i: half a unit of the last digit of a value in
// [1, 10) shown with i digits.
extern const double rundung[16];

// Writes prefix and value as text into out (FX_PUFFER_LAENGE characters).
// modus 0 = frequency in Hz, 1 = period of the frequency wert, 2 = speed in
// rpm; stellen = significant digits (more than 15 count as 15).
void wandel_Fx(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen);

// The same text, centred in a blank-filled line of exactly lcd_breite
// characters (at most FX_PUFFER_LAENGE - 1); a longer text is cut.
void Fx_str_mittig(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen);

// Digits for a gate of effective time t seconds with n regression points:
// 5, 9, 10, 11, 12 or 13, with hysteresis between neighbouring counts.
uint8_t berechne_stellen(double t, uint32_t n);


// One step of the measurement cycle; with init = 1 the acquisition is set up.
void F1_messung(uint8_t init);

// Edges per ms above which the prescaler goes in, and at or below which it goes out.
constexpr uint32_t VORTEILER_EIN_AB = 15000;
constexpr uint32_t VORTEILER_AUS_BIS = 2749;
