#include "storage/eeprom_bus.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core/clocks.h"
#include "hw/hw.h"

uint8_t ee_base_adr = 0xA0;
uint8_t multi_byte = 8;
uint8_t iic_scl_fehler = 0;

namespace {

constexpr uint32_t SDA = 1u << IIC_SDA_PIN;
constexpr uint32_t SCL = 1u << IIC_SCL_PIN;
static_assert(IIC_PAD == (hw::pads_bank0::IE | hw::pads_bank0::PUE | hw::pads_bank0::SCHMITT),
              "input, pull-up, Schmitt trigger, drive field 0 = 2 mA");

// Open drain: the driver enable pulls low, releasing lets the pull-ups win.
void ziehe_tief(uint32_t linie) { hw::write(hw::sio::GPIO_OE_SET, linie); }
void gib_frei(uint32_t linie) { hw::write(hw::sio::GPIO_OE_CLR, linie); }
uint8_t pegel(uint32_t linie) { return (hw::read(hw::sio::GPIO_IN) & linie) ? 1 : 0; }

}  // namespace

// --- Bus delay and line primitives -------------------------------------------

void IIC_warten() { delay_us(2); }

void scl_0() {
    ziehe_tief(SCL);
    IIC_warten();
}

void sda_0() {
    ziehe_tief(SDA);
    IIC_warten();
}

void sda_1() {
    gib_frei(SDA);
    IIC_warten();
}

// A device may hold the clock low while it prepares (clock stretching); the
// wait is bounded, so a line held low for good cannot hang the instrument.
void scl_1() {
    gib_frei(SCL);
    // Once the clock was found stuck in this access, the rest of it runs
    // through without waiting again; the access then reports the failure.
    uint16_t wartezeit = iic_scl_fehler != 0 ? IIC_SCL_WARTEN_MAX : 0;
    while (wartezeit < IIC_SCL_WARTEN_MAX) {
        IIC_warten();
        if (pegel(SCL)) {
            break;
        }
        ++wartezeit;
    }
    if (wartezeit >= IIC_SCL_WARTEN_MAX) {
        iic_scl_fehler = 1;
    }
    IIC_warten();
}

uint8_t read_scl() {
    IIC_warten();
    return pegel(SCL);
}

uint8_t read_sda() {
    IIC_warten();
    return pegel(SDA);
}

// --- Bus operations -------------------------------------------------------------

// Leaves SCL high and SDA low: a start condition, or a repeated start.
void iic_start() {
    static uint8_t init = 0;
    if (init == 0) {
        hw::unreset_and_wait(hw::resets::IO_BANK0 | hw::resets::PADS_BANK0);
        for (uint32_t n : {IIC_SDA_PIN, IIC_SCL_PIN}) {
            hw::write(hw::io_bank0::gpio_ctrl(n), hw::io_bank0::FUNC_SIO);
            hw::write(hw::pads_bank0::gpio(n), IIC_PAD);
        }
        // Output latches 0, drivers off: both lines released.
        hw::write(hw::sio::GPIO_OE_CLR, SDA | SCL);
        hw::write(hw::sio::GPIO_OUT_CLR, SDA | SCL);
        init = 1;
    }
    scl_0();
    sda_1();
    scl_1();
    sda_0();
    // Start hold time: a 100 kHz part needs 4.0 us before the clock falls.
    IIC_warten();
}

// Expects SCL low; leaves both lines released.
void iic_stop() {
    sda_0();
    scl_1();
    sda_1();
}

uint8_t iic_write(uint8_t byte) {
    for (uint8_t maske = 0x80; maske != 0; maske = static_cast<uint8_t>(maske >> 1)) {
        scl_0();
        if (byte & maske) {
            sda_1();
        } else {
            sda_0();
        }
        scl_1();
    }
    return get_ack();
}

uint8_t get_ack() {
    scl_0();
    sda_1();
    scl_1();
    IIC_warten();
    const uint8_t sda = pegel(SDA);
    scl_0();
    return sda == 0 ? 1 : 0;
}

namespace {

uint8_t lese_byte() {
    scl_0();
    sda_1();
    uint8_t byte = 0;
    for (uint8_t i = 0; i < 8; ++i) {
        scl_1();
        IIC_warten();
        byte = static_cast<uint8_t>((byte << 1) | pegel(SDA));
        scl_0();
        IIC_warten();  // 4.7 us low for a 100 kHz part
    }
    return byte;
}

}  // namespace

uint8_t iic_read_ack(uint8_t* byte) {
    *byte = lese_byte();
    set_ack();
    return 0;
}

uint8_t iic_read_nack(uint8_t* byte) {
    *byte = lese_byte();
    set_nack();
    return 0;
}

void set_ack() {
    scl_0();
    sda_0();
    scl_1();
    scl_0();
    sda_1();
}

void set_nack() {
    scl_0();
    sda_1();
    scl_1();
    scl_0();
}

// --- Memory operations ------------------------------------------------------------

// Addresses above 255 select the next blocks in the device byte (24C04..24C16).
uint8_t ee_geraete_byte(uint16_t a) {
    return static_cast<uint8_t>((ee_base_adr + 2u * (a / 256u)) & 0xFEu);
}

// A device busy with its write cycle does not acknowledge its address. A
// clock held low is a fault that further attempts would not mend.
uint8_t ee_bereit(uint8_t geraete_byte) {
    for (uint16_t versuch = 0; versuch < EE_BEREIT_VERSUCHE; ++versuch) {
        iic_start();
        const uint8_t ack = iic_write(geraete_byte);
        iic_stop();
        if (iic_scl_fehler != 0) {
            return 1;
        }
        if (ack != 0) {
            return 0;
        }
    }
    return 1;
}

// One page write per chunk, each after its own ready poll; the write cycle of
// the last page is waited out by the next access's poll.
uint8_t ee_write_n(uint16_t a, const uint8_t* src, uint16_t n) {
    iic_scl_fehler = 0;
    while (n > 0) {
        uint16_t stueck = static_cast<uint16_t>(multi_byte - (a % multi_byte));
        if (stueck > n) {
            stueck = n;
        }
        const uint8_t geraet = ee_geraete_byte(a);
        if (ee_bereit(geraet) != 0) {
            return 1;
        }
        iic_start();
        iic_write(geraet);
        iic_write(static_cast<uint8_t>(a % 256u));
        for (uint16_t i = 0; i < stueck; ++i) {
            iic_write(src[i]);
        }
        iic_stop();
        if (iic_scl_fehler != 0) {
            return 1;
        }
        a = static_cast<uint16_t>(a + stueck);
        src += stueck;
        n = static_cast<uint16_t>(n - stueck);
    }
    return 0;
}

// Random read: the address in a write phase, a repeated start, then the bytes
// in sequence, each acknowledged but the last.
uint8_t ee_read_n(uint16_t a, uint8_t* dst, uint16_t n) {
    iic_scl_fehler = 0;
    const uint8_t geraet = ee_geraete_byte(a);
    if (n == 0 || ee_bereit(geraet) != 0) {
        return 1;
    }
    iic_start();
    iic_write(geraet);
    iic_write(static_cast<uint8_t>(a % 256u));
    iic_start();
    iic_write(static_cast<uint8_t>(geraet | 1u));
    for (uint16_t i = 0; i + 1u < n; ++i) {
        iic_read_ack(&dst[i]);
    }
    iic_read_nack(&dst[n - 1u]);
    iic_stop();
    return iic_scl_fehler != 0 ? 1 : 0;
}

// --- Typed access, least significant byte first -------------------------------------

namespace {

template <unsigned N>
uint8_t schreibe_bytes(uint16_t adr, uint64_t wert) {
    uint8_t b[N];
    for (unsigned i = 0; i < N; ++i) {
        b[i] = static_cast<uint8_t>(wert >> (8u * i));
    }
    return ee_write_n(adr, b, N);
}

// The variable changes only when the whole read succeeded.
template <unsigned N>
uint8_t lese_bytes(uint16_t adr, uint64_t* wert) {
    uint8_t b[N];
    if (ee_read_n(adr, b, N) != 0) {
        return 1;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < N; ++i) {
        v |= static_cast<uint64_t>(b[i]) << (8u * i);
    }
    *wert = v;
    return 0;
}

}  // namespace

uint8_t ee_write_uint8(uint16_t adr, uint8_t wert) { return schreibe_bytes<1>(adr, wert); }
uint8_t ee_write_uint16(uint16_t adr, uint16_t wert) { return schreibe_bytes<2>(adr, wert); }
uint8_t ee_write_uint32(uint16_t adr, uint32_t wert) { return schreibe_bytes<4>(adr, wert); }

uint8_t ee_write_double(uint16_t adr, double wert) {
    static_assert(sizeof(double) == 8, "IEEE 754 double");
    uint64_t bits = 0;
    std::memcpy(&bits, &wert, sizeof bits);
    return schreibe_bytes<8>(adr, bits);
}

// The typed reads: the value is stored least significant byte first; a
// double as its IEEE 754 bits.
template <class T>
uint8_t lese_wert(uint16_t adr, T* ziel) {
    uint64_t v = 0;
    if (lese_bytes<sizeof(T)>(adr, &v) != 0) {
        return 1;
    }
    if constexpr (std::is_same_v<T, double>) {
        std::memcpy(ziel, &v, sizeof v);
    } else {
        *ziel = static_cast<T>(v);
    }
    return 0;
}

uint8_t ee_read_uint8(uint16_t adr, uint8_t* ziel) { return lese_wert(adr, ziel); }
uint8_t ee_read_uint16(uint16_t adr, uint16_t* ziel) { return lese_wert(adr, ziel); }
uint8_t ee_read_uint32(uint16_t adr, uint32_t* ziel) { return lese_wert(adr, ziel); }
uint8_t ee_read_double(uint16_t adr, double* ziel) { return lese_wert(adr, ziel); }
