#include "measure/freq_measure.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/parameter_set.h"
#include "core/system_main.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "measure/statistics.h"
#include "serial/uart_port.h"
#include "tdc/tdc_link.h"
#include "ui/keys_menus.h"

regression_64 F1_reg = {};
regression_64 Fx_reg = {};

volatile uint32_t PWM_CH2_event = 0;
volatile uint32_t dma_dummy = 0;
volatile uint32_t F1_mess_dauer = 0;
volatile uint32_t F1_timeout_counter = 0;
volatile uint32_t F1_ms_grob = 0;

uint32_t F1_start_ereignis = 0;
uint32_t F1_mess_ereignisse = 0;
uint64_t F1_start_zeit = 0;
uint64_t F1_mess_zeit = 0;
volatile uint8_t auto_vorteiler_aktiv = 0;

double eff_zeit1 = 0.0;
uint32_t reg_ereignisse = 0;
double F1_ergebnis = 0.0;

namespace {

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

// Slices 6 and 7 count clk_sys / 100.
constexpr uint32_t DIV_100 = 100u << hw::pwm::DIV_INT_LSB;
static_assert(DIV_100 == 1600);
// Slice 2: enabled, DIVMODE 2 (rising edges of the B input).
constexpr uint32_t CSR_FLANKEN_B = hw::pwm::CSR_EN | (hw::pwm::DIVMODE_RISE << hw::pwm::CSR_DIVMODE_LSB);
static_assert(CSR_FLANKEN_B == 0x21);

constexpr uint64_t ZEIT_MASKE = (uint64_t{1} << 40) - 1;  // time stamps wrap modulo 2^40
constexpr uint32_t ZAEHLER_MASKE = 0xFFFF;                // edge counts wrap modulo 2^16

// Event-bearing sub-intervals dropped after a prescaler switch, while the
// switch settles.
constexpr uint8_t VERWERFEN_NACH_UMSCHALTUNG = 3;

// The prescaler state last applied to GPIO 16; 0xFF = none yet, so the first
// sub-interval always applies it.
uint8_t F1_akt_vorteiler = 0xFF;
// Event-bearing sub-intervals still to be discarded.
uint8_t F1_discard_next = 0;

inline void pin_hoch(uint32_t n) { hw::write(hw::sio::GPIO_OUT_SET, 1u << n); }
inline void pin_tief(uint32_t n) { hw::write(hw::sio::GPIO_OUT_CLR, 1u << n); }

inline uint32_t wort_tief(uint64_t v) { return static_cast<uint32_t>(v); }
inline uint32_t wort_hoch(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// Exact 32 x 32 -> 64-bit product from four 16 x 16 -> 32-bit products. The
// shifted partial products are added as 64-bit values, which the M0+ does
// with ADDS/ADCS pairs, so no carry has to be tested.
inline uint64_t mul32x32to64(uint32_t a, uint32_t b) {
    const uint32_t al = static_cast<uint16_t>(a);
    const uint32_t ah = a >> 16;
    const uint32_t bl = static_cast<uint16_t>(b);
    const uint32_t bh = b >> 16;
    uint64_t p = (static_cast<uint64_t>(ah * bh) << 32) | (al * bl);
    p += static_cast<uint64_t>(ah * bl) << 16;
    p += static_cast<uint64_t>(al * bh) << 16;
    return p;
}

// a^2 from three 16 x 16 products (the two cross products are equal).
inline uint64_t quad32to64(uint32_t a) {
    const uint32_t al = static_cast<uint16_t>(a);
    const uint32_t ah = a >> 16;
    uint64_t p = (static_cast<uint64_t>(ah * ah) << 32) | (al * al);
    p += static_cast<uint64_t>(al * ah) << 17;
    return p;
}

// The high word of a time is small (below 2^16 for any gate under seven
// minutes): then two 16 x 16 products make the 32 x 32 product.
inline uint64_t mul_hochwort(uint32_t a1, uint32_t b) {
    if ((a1 >> 16) != 0) {
        return mul32x32to64(a1, b);
    }
    return static_cast<uint64_t>(a1 * static_cast<uint16_t>(b)) + (static_cast<uint64_t>(a1 * (b >> 16)) << 16);
}

// (high, low) + (oben << 64) + (mitte << 32) + w0, where mitte may hold
// carries above its 32 bits.
inline void addiere_spalten(uint64_t oben, uint64_t mitte, uint32_t w0, uint64_t* sum_high, uint64_t* sum_low) {
    const uint64_t unten = (static_cast<uint64_t>(wort_tief(mitte)) << 32) | w0;
    const uint64_t s = *sum_low + unten;
    *sum_high = *sum_high + oben + wort_hoch(mitte) + (s < unten ? 1u : 0u);
    *sum_low = s;
}

// a * b in 32-bit columns: a0*b0 at bit 0, a1*b0 and a0*b1 at bit 32, a1*b1
// at bit 64. The high words are mostly zero or small (y passes 2^32 only
// beyond 4.3e9 input periods in one gate, x passes 2^32 after 6.5 ms), so
// products of a zero high word are skipped.
__attribute__((always_inline)) inline void mul_addiere_128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low) {
    const uint32_t a0 = wort_tief(a);
    const uint32_t a1 = wort_hoch(a);
    const uint32_t b0 = wort_tief(b);
    const uint32_t b1 = wort_hoch(b);
    const uint64_t p00 = mul32x32to64(a0, b0);
    uint64_t mitte = wort_hoch(p00);
    uint64_t oben = 0;
    if (a1 != 0) {
        const uint64_t p10 = mul_hochwort(a1, b0);
        mitte += wort_tief(p10);
        oben += wort_hoch(p10);
        if (b1 != 0) {
            oben += mul32x32to64(a1, b1);
        }
    }
    if (b1 != 0) {
        const uint64_t p01 = mul_hochwort(b1, a0);
        mitte += wort_tief(p01);
        oben += wort_hoch(p01);
    }
    addiere_spalten(oben, mitte, wort_tief(p00), sum_high, sum_low);
}

// a * a: the cross product a1*a0 is formed once and counted twice.
__attribute__((always_inline)) inline void quad_addiere_128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low) {
    const uint32_t a0 = wort_tief(a);
    const uint32_t a1 = wort_hoch(a);
    const uint64_t p00 = quad32to64(a0);
    uint64_t mitte = wort_hoch(p00);
    uint64_t oben = 0;
    if (a1 != 0) {
        const uint64_t p10 = mul_hochwort(a1, a0);
        mitte += static_cast<uint64_t>(wort_tief(p10)) << 1;
        oben += static_cast<uint64_t>(wort_hoch(p10)) << 1;
        oben += (a1 >> 16) != 0 ? quad32to64(a1) : static_cast<uint64_t>(a1 * a1);
    }
    addiere_spalten(oben, mitte, wort_tief(p00), sum_high, sum_low);
}

}  // namespace

// --- Regression record ------------------------------------------------------

void loesche_regression_64(regression_64* r) {
    r->n = 0;
    r->xi = 0;
    r->yi = 0;
    r->sum_xi = 0;
    r->sum_yi = 0;
    r->sum_xi2 = {0, 0};
    r->sum_xiyi = {0, 0};
}

void copy_regression_64(regression_64* ziel, const regression_64* quelle) {
    ziel->n = quelle->n;
    ziel->xi = quelle->xi;
    ziel->yi = quelle->yi;
    ziel->sum_xi = quelle->sum_xi;
    ziel->sum_yi = quelle->sum_yi;
    ziel->sum_xi2 = quelle->sum_xi2;
    ziel->sum_xiyi = quelle->sum_xiyi;
}

HW_SRAM_CODE void addiere_mul64to128(uint64_t a, uint64_t b, uint64_t* sum_high, uint64_t* sum_low) {
    mul_addiere_128(a, b, sum_high, sum_low);
}

HW_SRAM_CODE void addiere_quad64to128(uint64_t a, uint64_t* sum_high, uint64_t* sum_low) {
    quad_addiere_128(a, sum_high, sum_low);
}

void mul64to128(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
    *high = 0;
    *low = 0;
    addiere_mul64to128(a, b, high, low);
}

void add128to128(uint64_t add_high, uint64_t add_low, uint64_t* sum_high, uint64_t* sum_low) {
    const uint64_t lo = *sum_low + add_low;
    *sum_high = *sum_high + add_high + (lo < add_low ? 1u : 0u);
    *sum_low = lo;
}

double from128to64double(uint64_t high, uint64_t low) {
    if (high == 0) {
        return static_cast<double>(low) * 1.0;
    }
    unsigned k = 0;
    while (high != 0) {
        // (v + 1) >> 1 without forming v + 1, which would wrap to 0 for 2^128 - 1.
        const uint64_t auf = low & 1u;
        low = (low >> 1) | (high << 63);
        high >>= 1;
        low += auf;
        if (low < auf) {
            high += 1;
        }
        ++k;
    }
    // From about 2^127 on k reaches 64 or 65, and 2^k no longer fits 64 bits.
    double faktor = static_cast<double>(uint64_t{1} << (k < 64 ? k : 63));
    if (k > 63) {
        faktor *= static_cast<double>(uint64_t{1} << (k - 63));
    }
    return static_cast<double>(low) * faktor;
}

// --- Event acquisition --------------------------------------------------------

void init_F1_io() {
    hw::write(hw::io_bank0::gpio_ctrl(PIN_VORTEILER), hw::io_bank0::FUNC_SIO);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_REG_AKTIV), hw::io_bank0::FUNC_SIO);
    hw::write(hw::sio::GPIO_OE_SET, (1u << PIN_VORTEILER) | (1u << PIN_REG_AKTIV));
}

void init_F1_timer() {
    hw::unreset_and_wait(hw::resets::PWM);

    hw::write(hw::io_bank0::gpio_ctrl(PIN_LED), hw::io_bank0::FUNC_SIO);
    hw::write(hw::io_bank0::gpio_ctrl(PIN_LED2), hw::io_bank0::FUNC_SIO);
    hw::write(hw::sio::GPIO_OE_SET, LED_MASK);

    // Slice 7: the 1 ms tick, (TOP + 1) x 100 cycles.
    hw::write(hw::pwm::div(SLICE_MS), DIV_100);
    hw::write(hw::pwm::top(SLICE_MS), SystemCoreClock / 100000 - 1);
    hw::write(hw::pwm::csr(SLICE_MS), hw::pwm::CSR_EN);  // free-running
    hw::set_bits(hw::pwm::INTE, hw::pwm::slice_bit(SLICE_MS));

    // Slice 6: the sub-interval of about 20 us.
    hw::write(hw::pwm::div(SLICE_TEILINTERVALL), DIV_100);
    hw::write(hw::pwm::top(SLICE_TEILINTERVALL), SystemCoreClock / 5000000 - 1);
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), hw::pwm::CSR_EN);
    hw::set_bits(hw::pwm::INTE, hw::pwm::slice_bit(SLICE_TEILINTERVALL));

    hw::write(hw::nvic::ISER, 1u << hw::nvic::PWM_IRQ_WRAP);
    // The PPB takes word accesses only: read-modify-write the priority byte.
    const uint32_t ipr = hw::nvic::ipr(hw::nvic::PWM_IRQ_WRAP);
    const uint32_t shift = hw::nvic::ipr_shift(hw::nvic::PWM_IRQ_WRAP);
    hw::write(ipr, (hw::read(ipr) & ~(0xffu << shift)) | (hw::nvic::PRIORITY_LOWEST << shift));

    // Slice 2 counts the input edges; DIV 1 and TOP 0xFFFF stay at reset.
    hw::write(hw::io_bank0::gpio_ctrl(PIN_SIGNAL), hw::io_bank0::FUNC_PWM);
    hw::write(hw::pwm::csr(SLICE_ZAEHLER), CSR_FLANKEN_B);
}

void init_dma_pio0() {
    hw::unreset_and_wait(hw::resets::BUSCTRL | hw::resets::DMA);
    hw::write(hw::busctrl::BUS_PRIORITY, hw::busctrl::PRIORITY_DMA_R | hw::busctrl::PRIORITY_DMA_W);

    // Channel 0: at each word the PIO pushes, copy the edge counter.
    constexpr uint32_t ctrl0 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (1u << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_PIO0_RX0 << hw::dma::CTRL_TREQ_SEL_LSB);
    static_assert(ctrl0 == 0x20809);
    hw::write(hw::dma::read_addr(0), hw::pwm::ctr(SLICE_ZAEHLER));
    hw::write(hw::dma::write_addr(0), hw::bus_address(&PWM_CH2_event));
    hw::write(hw::dma::trans_count(0), 1);
    hw::write(hw::dma::ctrl_trig(0), ctrl0);

    // Channel 1, unpaced: pop that word so the FIFO stays empty, re-arm channel 0.
    constexpr uint32_t ctrl1 = hw::dma::CTRL_EN | hw::dma::CTRL_DATA_SIZE_WORD | (0u << hw::dma::CTRL_CHAIN_TO_LSB) |
                               (hw::dma::TREQ_PERMANENT << hw::dma::CTRL_TREQ_SEL_LSB);
    static_assert(ctrl1 == 0x1F8009);
    hw::write(hw::dma::read_addr(1), hw::pio0::RXF0);
    hw::write(hw::dma::write_addr(1), hw::bus_address(&dma_dummy));
    hw::write(hw::dma::trans_count(1), 1);
    hw::write(hw::dma::ctrl_trig(1), ctrl1);
}

void init_PIO0_SM0() {
    hw::unreset_and_wait(hw::resets::PIO0);
    for (unsigned i = 0; i < PIO0_SM0_PROGRAMM.size(); ++i) {
        hw::write(hw::pio0::instr_mem(i), PIO0_SM0_PROGRAMM[i]);
    }
    // GPIO 17: SIO function, input inverted towards the peripherals.
    hw::write(hw::io_bank0::gpio_ctrl(PIN_STROBE), hw::io_bank0::CTRL_INOVER_INVERT | hw::io_bank0::FUNC_SIO);
    constexpr uint32_t execctrl = (PIN_STROBE << hw::pio0::EXECCTRL_JMP_PIN_LSB) |
                                  (3u << hw::pio0::EXECCTRL_WRAP_TOP_LSB) | (0u << hw::pio0::EXECCTRL_WRAP_BOTTOM_LSB);
    static_assert(execctrl == 0x11003000);
    hw::write(hw::pio0::SM0_EXECCTRL, execctrl);
    hw::write(hw::pio0::SM0_INSTR, 0x0000);  // jmp 0: start at the top
    hw::write(hw::pio0::SM0_CLKDIV, hw::pio0::CLKDIV_RESET_VALUE);  // INT 1: one instruction per cycle
    hw::set_bits(hw::pio0::CTRL, hw::pio0::CTRL_SM0_ENABLE);
}

extern "C" HW_SRAM_CODE void PWM_IRQ_WRAP_IRQHandler() {
    static uint32_t F1_ms_alt = 0;

    if (hw::read(hw::pwm::INTS) & hw::pwm::slice_bit(SLICE_TEILINTERVALL)) {
        hw::write(hw::pwm::INTR, hw::pwm::slice_bit(SLICE_TEILINTERVALL));
        if (!(hw::read(hw::sio::GPIO_IN) & (1u << PIN_TDC_INT))) {
            F1_timeout_counter = 0;
            handle_F1_reg_64();
        }
    }

    if (hw::read(hw::pwm::INTS) & hw::pwm::slice_bit(SLICE_MS)) {
        hw::write(hw::pwm::INTR, hw::pwm::slice_bit(SLICE_MS));
        F1_mess_dauer = F1_mess_dauer + 1;
        F1_timeout_counter = F1_timeout_counter + 1;

        const uint32_t c = hw::read(hw::pwm::ctr(SLICE_ZAEHLER));
        F1_ms_grob = (c - F1_ms_alt) & ZAEHLER_MASKE;
        F1_ms_alt = c;

        // Every change of the reference input restarts, so that no result mixes two references.
        const uint8_t r = static_cast<uint8_t>((hw::read(hw::sio::GPIO_IN) >> PIN_EXT_REF) & 1u);
        if (r != ex_ref_aktiv) {
            ex_ref_aktiv = r;
            F1_neustart();
        }

        dekodiere_tasten();

        if (led_count != 0) {
            hw::write(hw::sio::GPIO_OUT_SET, LED_MASK);
            led_count = static_cast<uint16_t>(led_count - 1);
        } else {
            hw::write(hw::sio::GPIO_OUT_CLR, LED_MASK);
        }
    }

    hw::data_sync_barrier();
}

// --- Regression accumulator ---------------------------------------------------

void F1_neustart() {
    F1_mess_dauer = F1_messzeit;
    F1_messwert_vorhanden = 0;
    F1_timeout_counter = 0;
    // Reached from the interrupt: the main loop performs the reset before it
    // next uses the statistics, so a stat_new in progress is never cut.
    stat_reset_anfordern();
    F1_offset = ex_ref_aktiv != 0 ? Fextern_offset : Fintern_offset;
}

HW_SRAM_CODE void F1_vorteiler_pruefen() {
    const uint8_t soll = auto_vorteiler_aktiv;
    if (F1_akt_vorteiler == soll) {
        return;
    }
    F1_akt_vorteiler = soll;
    if (soll != 0) {
        pin_hoch(PIN_VORTEILER);
    } else {
        pin_tief(PIN_VORTEILER);
    }
    F1_discard_next = VERWERFEN_NACH_UMSCHALTUNG;
    if (auto_vorteiler_umschaltung != 0) {
        F1_neustart();
    }
}

HW_SRAM_CODE void F1_punkt_64(uint32_t e, uint64_t t) {
    // The start values always advance, also for a dropped point, so that
    // sub-intervals and gates follow each other without a gap.
    uint32_t ereignisse = (e - F1_start_ereignis) & ZAEHLER_MASKE;
    F1_start_ereignis = e;
    const uint64_t dauer = (t - F1_start_zeit) & ZEIT_MASKE;
    F1_mess_zeit = dauer;
    F1_start_zeit = t;
    F1_mess_ereignisse = ereignisse;

    if (ereignisse == 0) {
        return;
    }
    // Only sub-intervals with events count down the discard.
    if (F1_discard_next != 0) {
        F1_discard_next = static_cast<uint8_t>(F1_discard_next - 1);
        return;
    }
    if (F1_akt_vorteiler != 0) {
        ereignisse *= 4;  // each counted edge stands for four input periods
        F1_mess_ereignisse = ereignisse;
    }

    regression_64& r = F1_reg;
    r.n = r.n + 1;
    const uint64_t xi = r.xi + dauer;
    const uint64_t yi = r.yi + ereignisse;
    r.xi = xi;
    r.yi = yi;
    r.sum_xi = r.sum_xi + xi;
    r.sum_yi = r.sum_yi + yi;
    // Product and 128-bit addition in one pass each (same results as
    // mul64to128 followed by add128to128).
    quad_addiere_128(xi, &r.sum_xi2.high, &r.sum_xi2.low);
    mul_addiere_128(xi, yi, &r.sum_xiyi.high, &r.sum_xiyi.low);
}

HW_SRAM_CODE void handle_F1_reg_64() {
    F1_vorteiler_pruefen();
    pin_hoch(PIN_REG_AKTIV);  // marks the time spent here, on every path
    trigger_AS6501_64();      // the SPI transfer runs while the count is read
    // Read before the stamp is collected: once the read ends, the TDC may
    // stamp the next edge and the DMA overwrite the count.
    const uint32_t e = PWM_CH2_event;
    const uint64_t t = read_AS6501_64();
    F1_punkt_64(e, t);
    pin_tief(PIN_REG_AKTIV);
}

// --- Evaluation ---------------------------------------------------------------

double bewerte_F1_messung_64() {
    // Slice 6 stopped, the accumulator cannot run: the copy is consistent.
    // The read-back makes sure the stop has reached the slice and that a wrap
    // just before it has been served before the copy begins.
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), 0);
    (void)hw::read(hw::pwm::csr(SLICE_TEILINTERVALL));
    hw::data_sync_barrier();
    copy_regression_64(&Fx_reg, &F1_reg);
    loesche_regression_64(&F1_reg);
    hw::data_sync_barrier();
    hw::write(hw::pwm::csr(SLICE_TEILINTERVALL), hw::pwm::CSR_EN);  // free-running, no other options

    const regression_64& r = Fx_reg;
    const double N = static_cast<double>(r.n);
    const double SX = static_cast<double>(r.sum_xi);
    const double SXX2 = from128to64double(r.sum_xi2.high, r.sum_xi2.low);
    const double SXY2 = from128to64double(r.sum_xiyi.high, r.sum_xiyi.low);
    const double MX = SX / N;
    const double Sxx = SXX2 - ((MX * MX) * N);

    double steigung;
    if (F1_reg_modus != 0 && r.n >= 2 && Sxx != 0.0) {
        const double MY = static_cast<double>(r.sum_yi) / N;
        const double Sxy = SXY2 - ((MY * MX) * N);
        steigung = Sxy / Sxx;
    } else {
        // The events of the whole gate over its whole time.
        steigung = static_cast<double>(r.yi) / static_cast<double>(r.xi);
    }
    reg_ereignisse = static_cast<uint32_t>(r.n);
    eff_zeit1 = static_cast<double>(r.xi) / F1_takt;
    return steigung * F1_takt;
}

// The external reference counts as exact apart from its own offset; the
// internal one is also corrected by the live trim.
double korrigiere_F1_ergebnis(double r) {
    const double k = ex_ref_aktiv != 0 ? 1.0 : f_ref_korrektur;
    const double f1 = r * k;
    return ((static_cast<double>(F1_offset) * 1e-12) * f1) + f1;
}

// --- Result text ------------------------------------------------------------------

constexpr char f_dim[2][10][5] = {
    {" GHz", " MHz", " kHz", " Hz ", " mHz", " sek", " ms ", " us ", " ns ", " ps "},
    {"E+9", "E+6", "E+3", "E+0", "E-3", "E+0", "E-3", "E-6", "E-9", "E-12"},
};

constexpr char u_dim[2][5][6] = {
    {" Grpm", " Mrpm", " krpm", " rpm", " mrpm"},
    {"E+9", "E+6", "E+3", "E+0", "E-3"},
};

// Written out rather than computed, so that each entry is the double nearest
// to its decimal value.
constexpr double rundung[16] = {5.0,   0.5,   0.05,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,
                                5e-8,  5e-9,  5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15};

namespace {

constexpr uint8_t MAX_STELLEN = 15;
static_assert(sizeof(rundung) / sizeof(rundung[0]) == MAX_STELLEN + 1u,
              "one rounding step per digit count 0 ... MAX_STELLEN");

// Unit indices: frequencies and speeds run from 0 (giga) to 4 (milli), times
// from 5 (seconds) to 9 (pico). A value is never moved past the end of its
// own range: beyond it the integer part simply grows.
constexpr int U_FREQ_START = 3;
constexpr int U_FREQ_MIN = 0;
constexpr int U_FREQ_MAX = 4;
constexpr int U_ZEIT_START = 5;
constexpr int U_ZEIT_MIN = 5;
constexpr int U_ZEIT_MAX = 9;

// Values outside [WERT_MIN, WERT_MAX), infinities and NaN are written as zero.
// Below WERT_MAX a value has at most 15 integer places in the largest unit
// (16 after a rounding carry), which bounds the text.
constexpr double WERT_MIN = 0.001;
constexpr double WERT_MAX = 1e24;
constexpr std::size_t ZAHL_MAX = 16;     // digits and separator, or integer places
constexpr std::size_t EINHEIT_MAX = 5;   // longest unit text
constexpr std::size_t PRAEFIX_MAX = FX_PUFFER_LAENGE - 1u - ZAHL_MAX - EINHEIT_MAX;
static_assert(PRAEFIX_MAX >= 2, "room for the display prefixes");
static_assert(sizeof(u_dim[0][0]) == EINHEIT_MAX + 1 && sizeof(f_dim[0][0]) <= EINHEIT_MAX + 1,
              "unit texts fit EINHEIT_MAX");

constexpr double MHZ_SCHWELLEN[] = {1e6, 1e7, 1e8, 1e9};

}  // namespace

void wandel_Fx(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen) {
    if (stellen > MAX_STELLEN) {
        stellen = MAX_STELLEN;
    }

    if (modus == 0 && nur_MHz != 0) {
        // Fixed MHz form: at least 1 MHz keeps `stellen` significant digits,
        // a smaller value shows `stellen` decimals after a blank.
        int k = 0;
        for (double schwelle : MHZ_SCHWELLEN) {
            if (wert >= schwelle) {
                ++k;
            }
        }
        int nachkomma = stellen - k;
        if (nachkomma < 0) {
            nachkomma = 0;  // a negative precision would mean the default of 6
        }
        std::snprintf(out, FX_PUFFER_LAENGE, "%.*f MHz", nachkomma, wert * 1e-6);
        if (out[0] == '0') {
            out[0] = ' ';
        }
        return;
    }

    std::size_t pos = 0;
    while (pos < PRAEFIX_MAX && praefix[pos] != '\0') {
        out[pos] = praefix[pos];
        ++pos;
    }

    const bool zeit = modus == 1;
    const int u_min = zeit ? U_ZEIT_MIN : U_FREQ_MIN;
    const int u_max = zeit ? U_ZEIT_MAX : U_FREQ_MAX;
    int u = zeit ? U_ZEIT_START : U_FREQ_START;
    double x = 0.0;
    int r = 0;  // integer places still to come before the separator, minus one

    if (wert >= WERT_MIN && wert < WERT_MAX) {
        x = zeit ? 1.0 / wert : wert;
        while (x < 1.0 && u < u_max) {
            x = x * 1000.0;
            ++u;
        }
        while (x >= 1000.0 && u > u_min) {
            x = x * 0.001;
            --u;
        }
        int e = 0;
        while (x >= 10.0) {
            x = x * 0.1;
            ++e;
        }
        // The scaling by 0.1 can itself round a value just below 1000
        // (999.9999999999999) up to exactly 1000: that is the carry into the
        // next larger unit, which the rounding below would no longer see.
        if (e > 2 && u > u_min) {
            --u;
            e = 0;
        }
        x = x + rundung[stellen];
        if (x >= 10.0) {
            // The carry reached a new leading digit: 999.9996 becomes 1.000 of
            // the next larger unit, 9.9996 becomes 10.00.
            x = x * 0.1;
            if (e > 1 && u > u_min) {
                --u;
                r = 0;
            } else {
                r = e + 1;
            }
        } else {
            r = e;
        }
    }

    const char trenner = (anzeige_format & 2u) ? ',' : '.';
    for (uint8_t i = 0; i < stellen; ++i) {
        int d = static_cast<int>(x);
        if (d > 9) {
            d = 9;  // (x - d) * 10 can round up to 10.0 in the last bit
        }
        out[pos++] = static_cast<char>('0' + d);
        if (r == 0) {
            out[pos++] = trenner;
        }
        x = (x - d) * 10.0;
        --r;
    }
    // More integer places than digits: the places after the last significant
    // digit are zeros, so that the number keeps its magnitude.
    while (stellen > 0 && r >= 0) {
        out[pos++] = '0';
        --r;
    }

    const char* einheit = (modus == 2) ? u_dim[anzeige_format & 1u][u] : f_dim[anzeige_format & 1u][u];
    while (*einheit != '\0') {
        out[pos++] = *einheit++;
    }
    out[pos] = '\0';
}

void Fx_str_mittig(const char* praefix, double wert, uint8_t modus, char* out, uint8_t stellen) {
    // A width the buffer cannot hold (a damaged setting) is cut to the buffer.
    std::size_t breite = lcd_breite;
    if (breite > FX_PUFFER_LAENGE - 1u) {
        breite = FX_PUFFER_LAENGE - 1u;
    }
    std::memset(out, ' ', breite);
    out[breite] = '\0';

    char text[FX_PUFFER_LAENGE];
    wandel_Fx(praefix, wert, modus, text, stellen);
    const std::size_t laenge = std::strlen(text);
    const std::size_t start = laenge < breite ? (breite - laenge) / 2u : 0u;
    const std::size_t anzahl = laenge < breite - start ? laenge : breite - start;
    std::memcpy(out + start, text, anzahl);
}

uint8_t berechne_stellen(double t, uint32_t n) {
    struct Stufe {
        double schwelle;
        uint8_t stellen;
        double offset;  // added to the next measure: leaving takes a 10 % drop
    };
    static constexpr Stufe STUFEN[] = {
        {990.0, 13, 100.0}, {99.0, 12, 10.0}, {9.9, 11, 1.0}, {0.99, 10, 0.1}, {0.099, 9, 0.01},
    };
    static double offset = 0.0;

    // More points average more of the time-stamp noise: a decade each.
    if (n > 50u) {
        t = t * 10.0;
    }
    if (n > 5000u) {
        t = t * 10.0;
    }
    if (n > 500000u) {
        t = t * 10.0;
    }
    const double x = t + offset;
    for (const Stufe& stufe : STUFEN) {
        if (x >= stufe.schwelle) {
            offset = stufe.offset;
            return stufe.stellen;
        }
    }
    offset = 0.0;
    return 5;
}

// --- Measurement cycle --------------------------------------------------------

namespace {

// Title lines of the display functions, 16 characters each.
constexpr const char* F1_TITEL[ANZAHL_ANZEIGE_FUNKTIONEN][2] = {
    {"   Signal F?    ", "   Signal P?    "},
    {"    Frequenz    ", "    Signal?     "},
    {"    Periode     ", "    Signal?     "},
    {"    Drehzahl    ", "    Signal?     "},
    {"  Fmean: n=     ", "    Signal?     "},
    {"   Fmax-Fmin    ", "    Signal?     "},
    {"  S-dev: n =    ", "    Signal?     "},
};

// Where the count is written into a count line: after "Fmean: n= ".
constexpr unsigned ZAEHL_SPALTE = 10;
// The standard deviation is shown with at most this many digits.
constexpr uint8_t SDEV_MAX_STELLEN = 10;

// Working lines of the cycle: the serial text and the two display lines.
static_assert(LCD_TEXT_LAENGE == FX_PUFFER_LAENGE, "the cycle's lines are the formatting's buffers");
char F1_messung_s[FX_PUFFER_LAENGE];
char F1_messung_p_str[FX_PUFFER_LAENGE];

void messwert_lcd1(const char* text) {
    if (ausgabe_sperre == 0) {
        lcd_messwert_zeile1(text);
    }
}

void messwert_lcd2(const char* text) {
    if (ausgabe_sperre == 0) {
        lcd_messwert_zeile2(text);
    }
}

// The caller has checked ausgabe_sperre and the range of the function.
void F1_titel_zeigen(uint8_t funktion) {
    loesche_lcd_zeile12();
    lcd_zeile1(F1_TITEL[funktion][0]);
    lcd_zeile2(F1_TITEL[funktion][1]);
}

// "Fmean: n= 3", trimmed and centred in the display width.
void F1_zaehlzeile(char* s, const char* text) {
    std::strncpy(s, text, FX_PUFFER_LAENGE - 1);
    s[FX_PUFFER_LAENGE - 1] = '\0';
    long2a(stat_n, s + ZAEHL_SPALTE, 0);
    LCD_str_einmitten(s, lcd_breite);
}

double F1_drehzahl() { return F1_ergebnis * 60.0 / static_cast<double>(F1_upm_divisor); }

// The result's serial line and the display lines of the current function.
void F1_ergebnis_ausgeben(int32_t d) {
    const uint8_t stellen = static_cast<uint8_t>(d);  // the low byte is the digit count
    char* const s = F1_messung_s;
    char* const p = F1_messung_p_str;

    if (ser_ausgabe_kanal == 2) {
        wandel_Fx("", F1_ergebnis, 1, s, stellen);
        sende_str1(s);
    }
    if (ser_ausgabe_kanal == 3) {
        wandel_Fx("", F1_drehzahl(), 2, s, stellen);
        sende_str1(s);
    }
    wandel_Fx("", F1_ergebnis, 0, s, stellen);
    if (ser_ausgabe_kanal == 1) {
        sende_str1(s);
    }

    switch (anzeige_funktion) {
        case 0:
            Fx_str_mittig("F ", F1_ergebnis, 0, p, stellen);
            messwert_lcd1(p);
            Fx_str_mittig("P ", F1_ergebnis, 1, p, stellen);
            messwert_lcd2(p);
            break;
        case 1:
            Fx_str_mittig("", F1_ergebnis, 0, p, stellen);
            messwert_lcd2(p);
            break;
        case 2:
            Fx_str_mittig("", F1_ergebnis, 1, p, stellen);
            messwert_lcd2(p);
            break;
        case 3:
            Fx_str_mittig("", F1_drehzahl(), 2, s, stellen);
            messwert_lcd2(s);
            break;
        case 4:
            F1_zaehlzeile(s, "Fmean: n=     ");
            messwert_lcd1(s);
            Fx_str_mittig("\x01 ", stat_mean, 0, s, stellen);
            messwert_lcd2(s);
            break;
        case 5:
            Fx_str_mittig("\x02 ", stat_max, 0, p, stellen);
            messwert_lcd1(p);
            Fx_str_mittig("\x03 ", stat_min, 0, p, stellen);
            messwert_lcd2(p);
            break;
        case 6: {
            F1_zaehlzeile(s, "S-dev: n=     ");
            messwert_lcd1(s);
            // Exponent form for this one text; the setting itself stays as it is.
            const uint8_t format = anzeige_format;
            anzeige_format = static_cast<uint8_t>(format | 1u);
            Fx_str_mittig("\xe5 ", stat_sdev(), 0, s, stellen <= SDEV_MAX_STELLEN ? stellen : SDEV_MAX_STELLEN);
            anzeige_format = format;
            messwert_lcd2(s);
            break;
        }
        default:
            break;  // a damaged function number shows nothing until the next title redraw
    }
}

}  // namespace

void F1_messung(uint8_t init) {
    static uint8_t F1_messung_init = 0;              // 0 = restart due
    static uint8_t F1_messung_alte_funktion = 0xFF;  // function whose titles are shown

    if (init != 0) {
        F1_messung_init = 0;
        init_AS6501();
        init_F1_io();
        init_F1_timer();
        init_dma_pio0();
        init_PIO0_SM0();
        setze_F1_offset();
    }

    // A reset asked for by a restart in the interrupt is done before any use.
    stat_reset_pruefen();

    if (F1_messung_init == 0) {
        F1_mess_dauer = F1_messzeit;  // the gate counts as over
        F1_messwert_vorhanden = 0;
        F1_messung_init = 1;
        update_LCD = 1;
        F1_timeout_counter = 0;
        init_stat();
    }

    if (ausgabe_sperre == 0 && (anzeige_funktion != F1_messung_alte_funktion || update_LCD != 0)) {
        update_LCD = 0;
        if (anzeige_funktion >= ANZAHL_ANZEIGE_FUNKTIONEN) {
            anzeige_funktion = 0;
        }
        F1_messung_alte_funktion = anzeige_funktion;
        F1_titel_zeigen(anzeige_funktion);
    }

    // No TDC result for too long: the next call restarts. This one goes on.
    if (F1_timeout_counter >= F1_timeout) {
        F1_messung_init = 0;
    }

    // Automatic prescaler, applied by the accumulator at its next sub-interval.
    const uint32_t g = F1_ms_grob;
    if (auto_vorteiler_aktiv == 0 && g > VORTEILER_EIN_AB) {
        auto_vorteiler_aktiv = 1;
    } else if (auto_vorteiler_aktiv == 1 && g <= VORTEILER_AUS_BIS) {
        auto_vorteiler_aktiv = 0;
    }

    if (F1_mess_dauer < F1_messzeit) {
        return;
    }

    const double r = bewerte_F1_messung_64();
    F1_ergebnis = r;
    // Also false for not-a-number: the gate stays over and the next call evaluates again.
    if (!(r > 0.0)) {
        return;
    }
    F1_mess_dauer = 0;
    F1_ergebnis = korrigiere_F1_ergebnis(r);

    // The first result after a restart is neither shown, nor sent, nor counted.
    if (F1_messwert_vorhanden == 0) {
        hw::trace_point(hw::TracePoint::result_discarded);
        F1_messwert_vorhanden = 1;
        return;
    }
    hw::trace_point(hw::TracePoint::result_shown);

    int32_t d = F1_stellen;
    if (d == 0) {
        d = berechne_stellen(eff_zeit1, reg_ereignisse);
    }
    if (F1_vorteiler_aktiv != 0) {
        F1_ergebnis = F1_ergebnis * static_cast<double>(F1_faktor);
    }
    stat_new(F1_ergebnis, d);
    led_count = led_ein_zeit;
    F1_ergebnis_ausgeben(d);
}
