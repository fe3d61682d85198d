// SPI1, an ARM PrimeCell PL022, as a master in the Motorola SPI format.
//
// Transmit and receive FIFOs of eight frames; a frame starts when the port is
// enabled and the transmit FIFO holds data, lasts DSS+1 bit clocks of
// clk_peri / (CPSDVSR x (1 + SCR)), and frames follow each other without a
// gap. Frames are completed lazily at each look (a register access, or a
// device on the wires asking with sync()), each with the instant it ended,
// so a device sees every frame at its own time without an event per frame.
// Loopback (LBM) returns the transmitted frame. Not modelled (the run stops):
// slave mode, the TI and Microwire formats.
//
// A received frame crosses from the serial side (SSPCLK = clk_peri) into the
// register side (PCLK = clk_sys) on its own path: BSY falls as the last frame
// ends, but the frame enters the receive FIFO only later. The PL022 promises
// no more than that its serial-side signals reach the register side within
// one frame (with SSPCLK no faster than PCLK); the model takes the latest
// that allows, one PCLK cycle short of a frame after the frame's end (31
// cycles at 33.15 MHz from 132.6 MHz, 47 at 44.2 MHz from 265.2 MHz). So
// every frame is in the FIFO before the next one ends, but a reader that
// takes BSY = 0 for "all answers are in" misses the last one.
//
// The wires: a device (SpiPeer) attached with its SCK, MOSI and MISO pins
// sees a frame only while its SCK and MOSI pins have the SPI function; the
// port receives what the device drives on MISO, or, where nothing drives the
// RX pin, the pad's pull (all ones with the pull-up, zeros with the
// pull-down); with no RX pin selected it receives zeros.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"

namespace sim {

class SpiPeer {
public:
    struct Frame {
        uint16_t mosi = 0;
        unsigned bits = 8;
        bool cpol = false;   // SPO
        bool cpha = false;   // SPH
        uint64_t sck_hz = 0;
        Picos end = 0;       // the instant the frame's last bit was shifted
    };
    // Frames back to back in one format, count of them: frame k carries
    // mosi(k) and ends at first_end + k * length. The data stay where the
    // port queued them: the first frame's, then the transmit FIFO's ring.
    struct Batch {
        static constexpr unsigned kRing = 8;
        uint16_t first = 0;
        const uint16_t* ring = nullptr;
        unsigned head = 0;           // where frame 1's data lies in the ring
        uint16_t mask = 0xff;        // the frame's bits
        unsigned count = 0;
        unsigned bits = 8;
        bool cpol = false;
        bool cpha = false;
        uint64_t sck_hz = 0;
        Picos first_end = 0;
        Picos length = 0;
        uint16_t mosi(unsigned k) const {
            return (k == 0 ? first : ring[(head + k - 1) % kRing]) & mask;
        }
        Frame frame(unsigned k) const { return Frame{mosi(k), bits, cpol, cpha, sck_hz, first_end + k * length}; }
    };
    virtual ~SpiPeer() = default;
    // One frame on the wires; returns what the device drove on MISO during
    // it, or nothing when it left the line alone (not selected, absent).
    virtual std::optional<uint16_t> spi_frame(const Frame& frame) = 0;
    // The frames of a batch in order: what the device drove on MISO during
    // frame k, cut to the frame's bits, goes to miso[k], and bit k of the
    // result says that it drove it. The port reads the data line's level
    // (where nothing drives it) after the whole batch.
    virtual uint32_t spi_frames(const Batch& batch, uint16_t* miso) {
        uint32_t driven = 0;
        for (unsigned k = 0; k < batch.count; ++k) {
            if (const std::optional<uint16_t> v = spi_frame(batch.frame(k))) {
                miso[k] = *v & batch.mask;
                driven |= 1u << k;
            }
        }
        return driven;
    }
};

class Pins;

class Spi final : public Block {
public:
    static constexpr unsigned kFifoDepth = SpiPeer::Batch::kRing;
    static constexpr unsigned kIrq = 19;  // SPI1_IRQ

    explicit Spi(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    uint32_t peek(uint32_t offset) override;
    void reset() override;
    void clocks_changing() override;
    void clocks_changed() override;

    void attach(SpiPeer* peer, unsigned sck_gpio, unsigned mosi_gpio, unsigned miso_gpio);
    // Completes the frames that have ended by the acting instant.
    void sync() {
        if (active()) sync_active();
    }
    // SSPSR changes only when a frame ends.
    Picos stable_until(uint32_t offset, uint32_t mask) override;
    uint64_t frames() const { return frames_; }
    uint64_t sck_hz() const;

private:
    struct Fifo {
        std::array<uint16_t, kFifoDepth> data{};
        unsigned head = 0;
        unsigned count = 0;
        bool full() const { return count == kFifoDepth; }
        void push(uint16_t v) {
            data[(head + count) % kFifoDepth] = v;
            ++count;
        }
        uint16_t pop() {
            const uint16_t v = data[head];
            head = (head + 1) % kFifoDepth;
            --count;
            return v;
        }
        void drop(unsigned n) {
            head = (head + n) % kFifoDepth;
            count -= n;
        }
    };

    // What the frames' timing follows from: CR0, CPSR and clk_peri, worked
    // out again only after one of them has changed (each frame asks; the
    // writes of CR0 and CPSR, a reset and every clock change mark it stale).
    struct Timing {
        uint32_t cr0 = ~0u, cpsr = ~0u;
        uint64_t peri_hz = ~uint64_t{0};
        Picos frame_ps = kNever;  // kNever without a bit clock
        Picos receive_ps = 0;     // from a frame's end to its entry into the receive FIFO
        uint64_t sck_hz = 0;
    };

    bool enabled() const { return (cr1_ & 2u) != 0; }
    unsigned bits() const { return (cr0_ & 0xfu) + 1; }
    const Timing& timing();
    [[gnu::noinline]] void refresh_timing(uint64_t peri_hz);
    void start_frame(Picos at);
    Picos frame_ps() { return timing().frame_ps; }  // the length of one frame, kNever without a bit clock
    // Busy, a received frame on its way into the FIFO, or a frame to start:
    // what a look has to bring up to its instant (after a look the last never
    // holds without the first).
    bool active() const { return busy_ || late_ || (tx_.count != 0 && enabled()); }
    // The frame on its way enters the receive FIFO (its instant has come).
    void land_late_frame();
    void sync_active();
    void sync_at(Picos t);  // t: the acting instant
    // Completes the frames that have ended by t (the first one has).
    void complete_frames(Picos t);
    // The frame formats and modes that are modelled: master, Motorola SPI.
    bool format_modelled() const { return (cr1_ & 4u) == 0 && ((cr0_ >> 4) & 3u) == 0; }
    [[noreturn, gnu::noinline]] void unmodelled_format() const;  // stops the run on the others
    [[gnu::noinline]] void set_batch_format(uint64_t sck_hz);
    // The frames of a batch outside the usual case (loopback, answers that
    // do not go straight to the receive FIFO, the device not on the wires).
    [[gnu::noinline]] void deliver(const SpiPeer::Batch& batch);
    int rx_gpio(const Pins& pins) const;  // the first GPIO with the SPI1 RX function, -1 for none
    uint16_t line_idle_value(unsigned gpio, unsigned nbits) const;
    uint32_t raw_interrupts() const;
    // The interrupt line after a look; nothing to do while no source is
    // unmasked and the line is low.
    void update_irq();
    [[gnu::noinline]] void update_irq_line();
    uint32_t status() const;  // SSPSR
    // A received frame to the FIFO, or lost (RORRIS) when it is full.
    void receive(uint16_t in);
    // read() and write() past their fast paths, out of line so that those
    // set up no frame.
    [[gnu::noinline]] uint32_t read_looked(uint32_t offset);
    [[gnu::noinline]] void write_looked(uint32_t offset, uint32_t value);
    [[gnu::noinline]] void write_other(uint32_t offset, uint32_t value);
    [[gnu::noinline]] uint32_t read_status();
    bool nothing_due() const;

    uint32_t cr0_ = 0, cr1_ = 0, cpsr_ = 0, imsc_ = 0, dmacr_ = 0;
    bool irq_level_ = false;  // SPI1_IRQ as the port drives it (nothing else does)
    bool irq_quiet_ = true;   // IMSC 0 and the line low
    bool overrun_ = false;
    Fifo tx_, rx_;
    bool busy_ = false;
    // The latest received frame while it is still on its way into the FIFO.
    bool late_ = false;
    uint16_t late_data_ = 0;
    Picos late_at_ = 0;  // the instant it enters
    uint16_t frame_data_ = 0;
    Picos frame_end_ = 0;
    uint64_t frames_ = 0;
    Timing timing_;
    bool timing_valid_ = false;
    // The batch to the device: its format fields stay as long as the format does.
    SpiPeer::Batch batch_;
    uint32_t batch_cr0_ = ~0u;  // the DSS, SPO and SPH the format fields were set for
    // The answers of one batch where they cannot go to the receive FIFO at once.
    std::array<uint16_t, kFifoDepth + 1> miso_{};
    SpiPeer* peer_ = nullptr;
    unsigned sck_gpio_ = 0, mosi_gpio_ = 0, miso_gpio_ = 0;
};

}  // namespace sim
