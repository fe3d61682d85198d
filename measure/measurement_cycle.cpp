#include "measure/measurement_cycle.h"

#include <cstring>

#include "core/parameter_set.h"
#include "core/reference_trim.h"
#include "display/char_display.h"
#include "hw/hw.h"
#include "measure/acquisition.h"
#include "measure/evaluation.h"
#include "measure/regression.h"
#include "measure/result_text.h"
#include "measure/statistics.h"
#include "serial/scpi_commands.h"
#include "serial/uart_port.h"
#include "tdc/tdc_link.h"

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
void F1_zaehlzeile(char* s, const char* text, int32_t n) {
    std::strncpy(s, text, FX_PUFFER_LAENGE - 1);
    s[FX_PUFFER_LAENGE - 1] = '\0';
    long2a(n, s + ZAEHL_SPALTE, 0);
    LCD_str_einmitten(s, lcd_breite);
}

double F1_drehzahl(double f) { return f * 60.0 / static_cast<double>(F1_upm_divisor); }

// The result's serial line: every result, as soon as it is there.
void F1_ergebnis_senden(uint8_t stellen) {
    char* const s = F1_messung_s;
    // Under remote control no result line may come between the SCPI replies.
    const uint8_t kanal = scpi_fernbedienung != 0 ? 0 : ser_ausgabe_kanal;

    if (kanal == 2) {
        wandel_Fx("", F1_ergebnis, 1, s, stellen);
        sende_str1(s);
    }
    if (kanal == 3) {
        wandel_Fx("", F1_drehzahl(F1_ergebnis), 2, s, stellen);
        sende_str1(s);
    }
    wandel_Fx("", F1_ergebnis, 0, s, stellen);
    if (kanal == 1) {
        sende_str1(s);
    }
}

// The result lines are drawn at most once in this time, the newest result
// then. Two lines hold the display bus for a few ms, and the key scan waits
// while it is held: at gates of a few ms, lines drawn for every result would
// hold it for good, faster than anyone reads them. Every gate of 100 ms or
// more still shows every result; the serial line gets every result at once.
constexpr uint32_t ANZEIGE_ABSTAND_US = 100000;

// The newest result not yet drawn, and when result lines were last drawn.
uint8_t anzeige_offen = 0;
double anzeige_wert = 0.0;
uint8_t anzeige_stellen = 0;
uint32_t anzeige_zuletzt_us = 0;

// The display lines of the current function for the result f.
void F1_ergebnis_zeigen(double f, uint8_t stellen) {
    char* const s = F1_messung_s;
    char* const p = F1_messung_p_str;

    switch (anzeige_funktion) {
        case 0:
            Fx_str_mittig("F ", f, 0, p, stellen);
            messwert_lcd1(p);
            Fx_str_mittig("P ", f, 1, p, stellen);
            messwert_lcd2(p);
            break;
        case 1:
            Fx_str_mittig("", f, 0, p, stellen);
            messwert_lcd2(p);
            break;
        case 2:
            Fx_str_mittig("", f, 1, p, stellen);
            messwert_lcd2(p);
            break;
        case 3:
            Fx_str_mittig("", F1_drehzahl(f), 2, s, stellen);
            messwert_lcd2(s);
            break;
        case 4: {
            const stat_werte stat = stat_lesen();
            F1_zaehlzeile(s, "Fmean: n=     ", stat.n);
            messwert_lcd1(s);
            Fx_str_mittig("\x01 ", stat.mean, 0, s, stellen);
            messwert_lcd2(s);
            break;
        }
        case 5: {
            const stat_werte stat = stat_lesen();
            Fx_str_mittig("\x02 ", stat.max, 0, p, stellen);
            messwert_lcd1(p);
            Fx_str_mittig("\x03 ", stat.min, 0, p, stellen);
            messwert_lcd2(p);
            break;
        }
        case 6: {
            const stat_werte stat = stat_lesen();
            F1_zaehlzeile(s, "S-dev: n=     ", stat.n);
            messwert_lcd1(s);
            // Exponent form for this one text; the setting itself stays as it is.
            const uint8_t format = anzeige_format;
            anzeige_format = static_cast<uint8_t>(format | 1u);
            Fx_str_mittig("\xe5 ", stat.sdev, 0, s, stellen <= SDEV_MAX_STELLEN ? stellen : SDEV_MAX_STELLEN);
            anzeige_format = format;
            messwert_lcd2(s);
            break;
        }
        default:
            break;  // a damaged function number shows nothing until the next title redraw
    }
}

// Draws the waiting result once its lines may be drawn again. A restart
// (here or in the interrupt) or a title redraw drops it: what stood before
// is not shown after. The statistics functions show the statistics as they
// stand, which are those of the waiting result, the newest one counted.
void F1_anzeige_nachholen() {
    if (anzeige_offen == 0 || ausgabe_sperre != 0) {
        return;
    }
    if (F1_messwert_vorhanden == 0) {
        anzeige_offen = 0;
        return;
    }
    const uint32_t jetzt = hw::read(hw::timer::TIMERAWL);  // us; no latch, unlike TIMELR
    if (jetzt - anzeige_zuletzt_us < ANZEIGE_ABSTAND_US) {
        return;
    }
    anzeige_offen = 0;
    anzeige_zuletzt_us = jetzt;
    F1_ergebnis_zeigen(anzeige_wert, anzeige_stellen);
}

}  // namespace

void F1_messung(uint8_t init) {
    static uint8_t F1_messung_init = 0;              // 0 = restart due
    static uint8_t F1_messung_alte_funktion = 0xFF;  // function whose titles are shown
    static uint8_t F1_messung_tdc_bereit = 0;        // the TDC took its configuration

    if (init != 0) {
        F1_messung_init = 0;
        F1_messung_tdc_bereit = init_AS6501();
        init_F1_io();
        init_F1_timer();
        init_dma_pio0();
        init_PIO0_SM0();
        setze_F1_offset();
        init_F1_interrupt();  // the handler finds everything it relies on running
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
        anzeige_offen = 0;
    }

    if (ausgabe_sperre == 0 && (anzeige_funktion != F1_messung_alte_funktion || update_LCD != 0)) {
        update_LCD = 0;
        if (anzeige_funktion >= ANZAHL_ANZEIGE_FUNKTIONEN) {
            anzeige_funktion = 0;
        }
        F1_messung_alte_funktion = anzeige_funktion;
        F1_titel_zeigen(anzeige_funktion);
        anzeige_offen = 0;
    }
    F1_anzeige_nachholen();

    // No TDC result for too long: the next call restarts. This one goes on.
    // A TDC that did not take its configuration (a slow supply at power-up,
    // a glitch on the link) is set up again at every time-out until it does;
    // one that runs is never set up twice. It stays silent until started, so
    // the interrupt does not touch SPI1 meanwhile.
    if (F1_timeout_counter >= F1_timeout) {
        F1_messung_init = 0;
        if (F1_messung_tdc_bereit == 0) {
            F1_messung_tdc_bereit = init_AS6501();
        }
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

    // A restart from the interrupt (reference change, prescaler switch) may
    // come at any point of the evaluation; the stores below would undo part
    // of it (the gate it ended, the discard it asked for), so a restart seen
    // by the count after the last store discards this gate and is repeated.
    const uint32_t neustarts = F1_neustarts;
    hw::trace_point(hw::TracePoint::evaluation_step);
    const double r = bewerte_F1_messung_64();
    F1_ergebnis = r;
    hw::trace_point(hw::TracePoint::evaluation_step);
    // Also false for not-a-number: the gate stays over and the next call evaluates again.
    if (!(r > 0.0)) {
        return;
    }
    F1_mess_dauer = 0;
    scpi_tor_beginnt();
    hw::trace_point(hw::TracePoint::evaluation_step);
    F1_ergebnis = korrigiere_F1_ergebnis(r);
    hw::trace_point(hw::TracePoint::evaluation_step);
    const uint8_t verwerfen = F1_messwert_vorhanden == 0 ? 1 : 0;
    hw::trace_point(hw::TracePoint::evaluation_step);
    F1_messwert_vorhanden = 1;
    hw::trace_point(hw::TracePoint::evaluation_step);
    if (F1_neustarts != neustarts) {
        F1_mess_dauer = F1_messzeit;
        F1_messwert_vorhanden = 0;
        hw::trace_point(hw::TracePoint::result_discarded);
        return;
    }

    // The first result after a restart is neither shown, nor sent, nor counted.
    if (verwerfen != 0) {
        hw::trace_point(hw::TracePoint::result_discarded);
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
    const uint8_t stellen = static_cast<uint8_t>(d);  // the low byte is the digit count
    F1_ergebnis_senden(stellen);
    scpi_messwert(F1_ergebnis, d);
    anzeige_wert = F1_ergebnis;
    anzeige_stellen = stellen;
    anzeige_offen = 1;
    F1_anzeige_nachholen();
}

