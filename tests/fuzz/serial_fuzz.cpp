// libFuzzer target: arbitrary bytes through the serial command interpreter,
// with the UART, the display and the 24C02 of the virtual board around it.
//
// After every input: every setting is inside the range that its command
// allows (or still its default), the EEPROM holds what memory holds for
// every saved setting (the trim offsets unless an O changed them after their
// last save), the offset in use is the active reference's, and nothing
// crashed (address and undefined-behaviour sanitizers). Each input then ends
// in the idle state and the settings go back to their defaults, so that an
// input's effect does not depend on the inputs before it. The board is kept
// across inputs without the logs that would grow with them (the terminal's
// history, the display's logs, ADC levels; the EEPROM's log stops at its
// cap), so a long run's memory stays flat.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/system_main.h"
#include "core/clocks.h"
#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "display/char_display.h"
#include "measure/statistics.h"
#include "serial/scpi_commands.h"
#include "serial/scpi_parser.h"
#include "serial/serial_commands.h"
#include "serial/uart_port.h"
#include "sim/board/board.h"
#include "sim/devices/eeprom_24c02.h"
#include "sim/devices/hd44780.h"
#include "sim/devices/serial_terminal.h"
#include "sim/rp2040/uart.h"
#include "storage/eeprom_bus.h"
#include "storage/param_store.h"

namespace {

constexpr std::size_t kMaxInput = 512;
constexpr uint32_t kDc3 = 0x13;  // saves both trim offsets

struct Defaults {
    uint32_t messzeit = 1000, timeout = 1500, faktor = 1, divisor = 1;
    int32_t stellen = 12;
    uint8_t vorteiler = 0, kontrast = 20, breite = 16, kanal = 1, format = 0, reg_modus = 1, umschaltung = 1;
    uint16_t led = 50;
};
const Defaults kDefaults;

[[noreturn]] void fail(const char* what, long long value) {
    std::fprintf(stderr, "invariant broken: %s (value %lld)\n", what, value);
    std::abort();
}

void in_range(const char* what, long long value, long long lo, long long hi, long long standard) {
    if ((value < lo || value > hi) && value != standard) fail(what, value);
}

struct Harness {
    Harness()
        : board(options()), eeprom(*board.find_device<sim::Eeprom24c02>()), lcd(*board.find_device<sim::Hd44780>()) {
        // Nothing reads the replies: keeping them would grow without bound.
        board.find_device<sim::SerialTerminal>()->keep_history(false);
        board.chip().make_current();
        board.chip().set_run_end(sim::kNever);
        reset_io();
        init_clock();
        // As at start-up: the ADC samples the trim input. Left at its reset
        // input, GPIO 26, it would keep a level for every edge of SDA.
        init_adc0();
        lcd_init();
        init_uart1();
        set_baudrate1(256000);  // the shortest byte time: a reply costs the least simulated time
        lade_parametersatz();
        eeprom.finish_write_cycle();
    }
    static sim::BoardOptions options() {
        sim::BoardOptions o;
        o.measurement.tdc_fitted = false;
        return o;
    }

    uint64_t stored(unsigned address, unsigned bytes) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= uint64_t{eeprom.byte(address + i)} << (8 * i);
        return v;
    }
    void same(const char* what, uint64_t value, unsigned address, unsigned bytes) const {
        if (stored(address, bytes) != value) fail(what, static_cast<long long>(stored(address, bytes)));
    }

    // The bytes at the line's rate, each served by one call as the main loop does:
    // a byte is sent once the one before it has been taken, so the call that
    // follows its arrival in the receive ring takes exactly that byte.
    // An offset that a call changes (O) is unsaved until a DC3 after a prefix
    // has been taken.
    void feed(const uint8_t* data, std::size_t size) {
        sim::Uart& uart = board.chip().uart();
        for (std::size_t i = 0; i < size; ++i) {
            uart.send_to_rx(std::string(1, static_cast<char>(data[i])));
            while (uart.rx_line_pending() != 0 || uart.rx_fifo_level() != 0) {
                board.chip().idle_for(5 * sim::kPsPerUs);
            }
            const int32_t intern = Fintern_offset, extern_ = Fextern_offset;
            const bool saves_offsets = data[i] == kDc3 && (ser_status & 1u) != 0;
            handle_ser_input();
            scpi_bearbeiten();  // as the key reader does after every byte
            if (saves_offsets) intern_unsaved = extern_unsaved = false;
            if (Fintern_offset != intern) intern_unsaved = true;
            if (Fextern_offset != extern_) extern_unsaved = true;
        }
    }

    void check() {
        // A page still in its write cycle counts as written.
        eeprom.finish_write_cycle();
        in_range("F1_messzeit", F1_messzeit, 0, SER_F1_MESSZEIT_MAX, kDefaults.messzeit);
        in_range("F1_timeout", F1_timeout, 0, SER_F1_TIMEOUT_MAX, kDefaults.timeout);
        if (F1_stellen != 0) in_range("F1_stellen", F1_stellen, 5, 15, kDefaults.stellen);
        in_range("F1_vorteiler_aktiv", F1_vorteiler_aktiv, 0, 1, kDefaults.vorteiler);
        in_range("F1_faktor", F1_faktor, 0, SER_F1_FAKTOR_MAX, kDefaults.faktor);
        in_range("lcd_kontrast", lcd_kontrast, 0, LCD_KONTRAST_MAX, kDefaults.kontrast);
        in_range("led_ein_zeit", led_ein_zeit, 1, SER_LED_EIN_ZEIT_MAX, kDefaults.led);
        in_range("F1_upm_divisor", F1_upm_divisor, 1, F1_UPM_DIVISOR_MAX, kDefaults.divisor);
        in_range("ser_ausgabe_kanal", ser_ausgabe_kanal, 0, SER_AUSGABE_KANAL_MAX, kDefaults.kanal);
        if (lcd_breite != 16 && lcd_breite != 20) fail("lcd_breite", lcd_breite);
        in_range("anzeige_format", anzeige_format, 0, ANZEIGE_FORMAT_MAX, kDefaults.format);
        in_range("F1_reg_modus", F1_reg_modus, 0, 1, kDefaults.reg_modus);
        in_range("auto_vorteiler_umschaltung", auto_vorteiler_umschaltung, 0, 1, kDefaults.umschaltung);
        if (anzeige_format > ANZEIGE_FORMAT_MAX) fail("anzeige_format after #", anzeige_format);
        if (F1_offset != (ex_ref_aktiv ? Fextern_offset : Fintern_offset)) fail("F1_offset", F1_offset);

        same("EEPROM F1_messzeit", F1_messzeit, EE_F1_MESSZEIT_ADR, 4);
        same("EEPROM F1_timeout", F1_timeout, EE_F1_TIMEOUT_ADR, 4);
        same("EEPROM F1_stellen", static_cast<uint32_t>(F1_stellen), EE_F1_STELLEN_ADR, 4);
        same("EEPROM F1_faktor", F1_faktor, EE_F1_FAKTOR_ADR, 4);
        same("EEPROM F1_upm_divisor", F1_upm_divisor, EE_F1_UPM_DIVISOR_ADR, 4);
        same("EEPROM F1_vorteiler_aktiv", F1_vorteiler_aktiv, EE_F1_VORTEILER_AKTIV_ADR, 1);
        same("EEPROM lcd_kontrast", lcd_kontrast, EE_LCD_KONTRAST_ADR, 1);
        same("EEPROM led_ein_zeit", led_ein_zeit, EE_LED_EIN_ZEIT_ADR, 2);
        same("EEPROM lcd_breite", lcd_breite, EE_LCD_BREITE_ADR, 1);
        same("EEPROM ser_ausgabe_kanal", ser_ausgabe_kanal, EE_SER_AUSGABE_KANAL_ADR, 1);
        same("EEPROM anzeige_format", anzeige_format, EE_ANZEIGE_FORMAT_ADR, 1);
        same("EEPROM F1_reg_modus", F1_reg_modus, EE_F1_REG_MODUS_ADR, 1);
        same("EEPROM auto_vorteiler_umschaltung", auto_vorteiler_umschaltung, EE_AUTO_VORTEILER_UMSCHALTUNG_ADR, 1);
        // No command sets these; they must still be what was loaded.
        uint64_t taktfrequenz = 0;
        static_assert(sizeof F1_taktfrequenz == sizeof taktfrequenz);
        std::memcpy(&taktfrequenz, &F1_taktfrequenz, sizeof taktfrequenz);
        same("EEPROM F1_taktfrequenz", taktfrequenz, EE_F1_TAKTFREQUENZ_ADR, 8);
        same("EEPROM baudraten_index", baudraten_index, EE_BAUDRATEN_INDEX_ADR, 1);
        same("EEPROM anzeige_funktion", anzeige_funktion, EE_ANZEIGE_FUNKTION_ADR, 1);
        same("EEPROM nur_MHz", nur_MHz, EE_NUR_MHZ_ADR, 1);
        if (!intern_unsaved) same("EEPROM Fintern_offset", static_cast<uint32_t>(Fintern_offset), EE_FINTERN_OFFSET_ADR, 4);
        if (!extern_unsaved) same("EEPROM Fextern_offset", static_cast<uint32_t>(Fextern_offset), EE_FEXTERN_OFFSET_ADR, 4);
    }

    // Idle again ("." then a byte that ends the command with no effect), and
    // every setting back at its default in memory and in the EEPROM.
    void restore() {
        static const uint8_t idle[] = {'.', ' '};
        feed(idle, sizeof idle);
        // Each write's cycle is finished at once: the next poll need not wait it out.
        sim::Eeprom24c02& e = eeprom;
        auto back32 = [&e](uint32_t& v, uint32_t d, uint16_t a) {
            if (v != d) {
                v = d;
                ee_write_uint32(a, d);
                e.finish_write_cycle();
            }
        };
        auto back8 = [&e](uint8_t& v, uint8_t d, uint16_t a) {
            if (v != d) {
                v = d;
                ee_write_uint8(a, d);
                e.finish_write_cycle();
            }
        };
        back32(F1_messzeit, kDefaults.messzeit, EE_F1_MESSZEIT_ADR);
        back32(F1_timeout, kDefaults.timeout, EE_F1_TIMEOUT_ADR);
        back32(F1_faktor, kDefaults.faktor, EE_F1_FAKTOR_ADR);
        back32(F1_upm_divisor, kDefaults.divisor, EE_F1_UPM_DIVISOR_ADR);
        uint32_t stellen = static_cast<uint32_t>(F1_stellen);
        back32(stellen, static_cast<uint32_t>(kDefaults.stellen), EE_F1_STELLEN_ADR);
        F1_stellen = static_cast<int32_t>(stellen);
        back8(F1_vorteiler_aktiv, kDefaults.vorteiler, EE_F1_VORTEILER_AKTIV_ADR);
        back8(ser_ausgabe_kanal, kDefaults.kanal, EE_SER_AUSGABE_KANAL_ADR);
        back8(anzeige_format, kDefaults.format, EE_ANZEIGE_FORMAT_ADR);
        back8(F1_reg_modus, kDefaults.reg_modus, EE_F1_REG_MODUS_ADR);
        back8(auto_vorteiler_umschaltung, kDefaults.umschaltung, EE_AUTO_VORTEILER_UMSCHALTUNG_ADR);
        if (lcd_kontrast != kDefaults.kontrast) {
            schreibe_kontrast(kDefaults.kontrast);
            e.finish_write_cycle();
        }
        if (led_ein_zeit != kDefaults.led) {
            led_ein_zeit = kDefaults.led;
            schreibe_led_zeit();
            e.finish_write_cycle();
        }
        if (lcd_breite != kDefaults.breite) {
            init_zeilen_breite(kDefaults.breite);
            ee_write_uint8(EE_LCD_BREITE_ADR, kDefaults.breite);
            e.finish_write_cycle();
        }
        // The offsets in memory may be unsaved (O), the stored ones saved by DC3.
        auto back_offset = [this](int32_t& v, uint16_t a) {
            v = 0;
            if (stored(a, 4) != 0) {
                ee_write_uint32(a, 0);
                eeprom.finish_write_cycle();
            }
        };
        back_offset(Fintern_offset, EE_FINTERN_OFFSET_ADR);
        back_offset(Fextern_offset, EE_FEXTERN_OFFSET_ADR);
        intern_unsaved = extern_unsaved = false;
        setze_F1_offset();
        init_stat();
    }

    // The same bytes also reach the SCPI side (whatever arrives outside a dot
    // command): its error queue never holds more than its storage.
    // Then local again with an empty queue and no query waiting, so that the
    // next input starts from the same state.
    void check_and_restore_scpi() {
        if (scpi_fehler_anzahl() > SCPI_FEHLER_TIEFE) fail("SCPI error queue", scpi_fehler_anzahl());
        static const char reset[] = "\n*CLS;:ABOR;:SYST:LOC\n";
        feed(reinterpret_cast<const uint8_t*>(reset), sizeof reset - 1);
        if (scpi_fehler_anzahl() != 0) fail("SCPI error queue after *CLS", scpi_fehler_anzahl());
        if (scpi_fernbedienung != 0) fail("remote after SYSTem:LOCal", scpi_fernbedienung);
    }

    sim::Board board;
    sim::Eeprom24c02& eeprom;
    sim::Hd44780& lcd;
    bool intern_unsaved = false, extern_unsaved = false;
};

}  // namespace

// Each input frees a kilobyte or so in small blocks. The address sanitizer
// keeps freed blocks out of use up to its quarantine, 256 MB of them by
// default, which with their redzones grows the run by several hundred MB
// before it levels off; 16 MB still holds what the last ten thousand inputs
// freed. ASAN_OPTIONS given at the run take precedence.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size > kMaxInput) return -1;  // not added to the corpus
    // Some statistics for '#' to format, derived from the input.
    if (size > 0) {
        stat_new(1e7 * (1.0 + data[0] / 256.0), data[0] % 16);
        stat_new(1e7 * (1.0 + data[size - 1] / 256.0), data[0] % 16);
    }
    harness.feed(data, size);
    harness.check();
    harness.check_and_restore_scpi();
    harness.restore();
    harness.check();
    harness.lcd.clear_logs();  // nothing reads them
    return 0;
}
