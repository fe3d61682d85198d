#include "ui/key_input.h"

#include "core/clocks.h"
#include "core/parameter_set.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "measure/measurement_cycle.h"
#include "serial/scpi_commands.h"
#include "serial/serial_commands.h"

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

constexpr unsigned ERSTE_TASTENLEITUNG = 6;  // GPIO 6, 7, 8 = display D4, D5, D6
constexpr uint32_t TASTEN_MASKE = 0x7u << ERSTE_TASTENLEITUNG;
static_assert(TASTEN_MASKE == 0x1C0);
// Input enabled, pull-up, Schmitt trigger, 2 mA, slow slew.
constexpr uint32_t PAD_TASTE = hw::pads_bank0::IE | hw::pads_bank0::PUE | hw::pads_bank0::SCHMITT;
static_assert(PAD_TASTE == 0x4A);

constexpr uint8_t ABTAST_TEILER = 10;     // a sample every tenth tick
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
    const uint8_t neu = static_cast<uint8_t>(b & ~entprellte_tasten);
    entprellte_tasten = b;

    if (neu != 0) {
        rep_ctr = ERSTE_WIEDERHOLUNG;
        letzte_aenderung = neu;
        rep_flag = 0;
        const char k = tast_tab[niedrigstes_bit(neu)];
        if (k != ' ') {
            rep_flag = 1;
            taste = static_cast<uint8_t>(k);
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
    if (lcd_busy != 0) {
        return;  // the display owns the lines; this tick does not count
    }
    delay = static_cast<uint8_t>(delay + 1);
    if (delay < ABTAST_TEILER) {
        return;
    }
    delay = 0;
    werte_tastenprobe_aus(lese_tastenleitungen());
}

uint8_t hole_taste() {
    static uint8_t temp_taste = 0;
    const uint8_t k = taste;
    taste = 0;
    if (k == 'D') {
        temp_taste = 'D';
        return 0;
    }
    if (k == 'X') {
        rep_flag = 0;  // one long press gives one 'X'
        temp_taste = 0;
        return 'X';
    }
    if (temp_taste != 'D') {
        return k;
    }
    if (entprellte_tasten & TASTE_D_BIT) {
        return 0;
    }
    temp_taste = 0;
    return 'D';
}

uint8_t lese_taste() {
    handle_ser_input();
    scpi_bearbeiten();
    F1_messung(0);
    const uint8_t k = hole_taste();
    if (k != 0) {
        scpi_lokal();  // the operator takes over: results go out on the line again
    }
    return k;
}
