#include "display/key_scan.h"

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"

// Read by the key scan in the 1 ms tick: in SRAM, as its code.
HW_SRAM_DATA const std::array<uint8_t, 9> deko_tab = {0, 1, 2, 4, 8, 16, 32, 64, 128};
HW_SRAM_DATA const std::array<char, 9> tast_tab = {'A', 'B', 'C', 'D', ' ', ' ', ' ', ' ', ' '};
HW_SRAM_DATA const std::array<char, 9> rep_tast_tab = {'a', 'b', ' ', 'X', ' ', ' ', ' ', ' ', ' '};

volatile uint8_t taste = 0;
volatile uint8_t akt_tasten = 0;
volatile uint8_t temp_tasten = 0;
volatile int8_t entprell_ctr = 0;
volatile uint8_t entprellte_tasten = 0;
volatile uint8_t letzte_aenderung = 0;
volatile uint8_t rep_ctr = 0;
volatile uint8_t rep_flag = 0;

namespace {

volatile uint8_t D_gemeldet = 0;  // 1 = the press of D now down has given its 'D'

constexpr unsigned ERSTE_TASTENLEITUNG = 6;  // GPIO 6, 7, 8 = display D4, D5, D6
constexpr uint32_t TASTEN_MASKE = 0x7u << ERSTE_TASTENLEITUNG;
static_assert(TASTEN_MASKE == 0x1C0);
// Input enabled, pull-up, Schmitt trigger, 2 mA, slow slew.
constexpr uint32_t PAD_TASTE = hw::pads_bank0::IE | hw::pads_bank0::PUE | hw::pads_bank0::SCHMITT;
static_assert(PAD_TASTE == 0x4A);

constexpr uint8_t ABTAST_TEILER = 10;     // a sample every tenth tick
constexpr uint8_t NACHHOLEN_MAX = ABTAST_TEILER / 2;  // ticks a sample may be late and keep the grid
constexpr int8_t ENTPRELL_PROBEN = 5;     // equal samples after a change: 50 ms
constexpr uint8_t ERSTE_WIEDERHOLUNG = 70;  // samples from the press to the first repeat
constexpr uint8_t WIEDERHOL_ABSTAND = 10;   // samples between repeats

HW_SRAM_CODE unsigned niedrigstes_bit(uint8_t bits) {
    unsigned i = 0;
    while ((bits & 1u) == 0) {
        bits = static_cast<uint8_t>(bits >> 1);
        ++i;
    }
    return i;
}

}  // namespace

HW_SRAM_CODE uint8_t lese_tastenleitungen() {
    hw::write(hw::sio::GPIO_OE_CLR, TASTEN_MASKE);
    for (unsigned n = ERSTE_TASTENLEITUNG; n < ERSTE_TASTENLEITUNG + 3; ++n) {
        hw::write(hw::pads_bank0::gpio(n), PAD_TASTE);
    }
    delay_us(1);  // the pull-ups lift the released lines
    const uint32_t ein = hw::read(hw::sio::GPIO_IN);
    hw::write(hw::sio::GPIO_OE_SET, TASTEN_MASKE);
    return static_cast<uint8_t>((~ein & TASTEN_MASKE) >> ERSTE_TASTENLEITUNG);
}

HW_SRAM_CODE void werte_tastenprobe_aus(uint8_t code) {
    akt_tasten = code;
    const uint8_t b = deko_tab[code & 7u];

    if (rep_ctr != 0) {
        rep_ctr = static_cast<uint8_t>(rep_ctr - 1);
    }
    const uint8_t r = rep_ctr;

    entprell_ctr = static_cast<int8_t>(entprell_ctr + 1);
    if (b != temp_tasten) {
        temp_tasten = b;
        entprell_ctr = 0;
        return;
    }
    if (entprell_ctr < ENTPRELL_PROBEN) {
        return;
    }
    // Seen unchanged long enough: accepted.
    entprell_ctr = 0;
    uint8_t neu = static_cast<uint8_t>(b & ~entprellte_tasten);
    entprellte_tasten = b;
    // D's line stays down from D with another key back to D alone: a press
    // of D already reported is not pressed anew, so one press gives one 'D'.
    if ((b & TASTE_D_UNTEN) == 0) {
        D_gemeldet = 0;
    } else if (D_gemeldet != 0) {
        neu = static_cast<uint8_t>(neu & ~TASTE_D_BIT);
    }

    if (neu != 0) {
        rep_ctr = ERSTE_WIEDERHOLUNG;
        letzte_aenderung = neu;
        rep_flag = 0;
        const char k = tast_tab[niedrigstes_bit(neu)];
        if (k != ' ') {
            rep_flag = 1;
            taste = static_cast<uint8_t>(k);
            if (k == 'D') {
                D_gemeldet = 1;
            }
        }
        return;
    }
    if (r == 0 && rep_flag == 1) {
        rep_ctr = WIEDERHOL_ABSTAND;
        const uint8_t gehalten = static_cast<uint8_t>(letzte_aenderung & b);
        if (gehalten != 0) {
            const char k = rep_tast_tab[niedrigstes_bit(gehalten)];
            if (k == ' ') {
                rep_flag = 0;
            } else {
                taste = static_cast<uint8_t>(k);
            }
        }
    }
}

HW_SRAM_CODE void dekodiere_tasten() {
    static uint8_t delay = 0;
    // Every tick counts, also one on which the display owns the lines. A
    // sample due then is taken at the first free tick and the next one is
    // due on the 10 ms grid again, so transfers do not stretch the timing.
    // Past NACHHOLEN_MAX ticks late the grid moves on instead: samples stay
    // at least 5 ms apart.
    if (delay < ABTAST_TEILER + NACHHOLEN_MAX) {
        delay = static_cast<uint8_t>(delay + 1);
    }
    if (delay < ABTAST_TEILER || lcd_busy != 0) {
        return;
    }
    delay = static_cast<uint8_t>(delay - ABTAST_TEILER);
    werte_tastenprobe_aus(lese_tastenleitungen());
}
