// The AS6501 time-to-digital converter and the board around it.
//
// SPI mode 1 (clock idle low, data taken on the second edge), 8-bit frames,
// chip select on GPIO 13 (active low), at most 50 MHz; another mode, frame
// size or a faster clock garbles every frame by a bit. Opcodes: 0x30 resets
// the chip (configuration and results cleared, not measuring); 0x80 + a
// writes configuration registers from a on; 0x40 + a reads them back; 0x18
// starts the measurement: the reference index counts periods of the 10 MHz
// reference from that moment; 0x60 + a reads result registers from a on
// (8..10 reference index of channel A, 11..13 its stop result, most
// significant byte first). The chip acts on an opcode when its byte ends.
//
// While it measures and no result is pending, the next edge at the stop
// input (the signal after the prescaler) is stamped: the board pulses GPIO 17
// high at that edge (for 50 ns) and the chip drives GPIO 14 low; registers 8
// and 11 then hold the edge's time, plus the white timing noise of the given
// rms: the reference index (24 bits) and the time since the last reference
// edge in 1/D of a reference period, D from configuration registers 3..5.
// When the firmware has read results and raised chip select, GPIO 14 goes
// high and the next edge after that can be stamped. The edge is found from
// the waveform, so a 50 MHz input costs one event per stamp, not per edge.
//
// Chip select must stay high at least kMinSsnHigh between two commands
// (t_pwssn); a shorter high phase stops the run (SimError), as the chip
// could take the two commands for one.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "sim/core/device_port.h"
#include "sim/core/edge_source.h"
#include "sim/core/event_queue.h"
#include "sim/devices/reference_clock.h"
#include "sim/rp2040/pins.h"
#include "sim/rp2040/spi.h"

namespace sim {

class As6501 : public Device, public SpiPeer, private PinListener, private EdgeSource::Listener {
public:
    static constexpr unsigned kCs = 13;
    static constexpr unsigned kInt = 14;
    static constexpr unsigned kStrobe = 17;
    static constexpr unsigned kSck = 10;
    static constexpr unsigned kMosi = 11;
    static constexpr unsigned kMiso = 12;
    static constexpr Picos kStrobeWidth = 50 * kPsPerNs;
    static constexpr uint64_t kMaxSckHz = 50'000'000;
    static constexpr unsigned kConfigRegs = 17;
    static constexpr Picos kMinSsnHigh = 20 * kPsPerNs;

    As6501(DevicePort& port, EdgeSource& stop_input, const ReferenceClock& reference, double jitter_ps, uint64_t seed);
    // The next n configuration read-backs (0x40 + a) answer a wrong first
    // byte, as after a glitch on the link or with a supply not yet up.
    void fail_readbacks(unsigned n) { bad_readbacks_ = n; }
    ~As6501() override;
    const char* name() const override { return "AS6501"; }

    bool measuring() const { return started_; }
    bool result_pending() const { return pending_; }
    uint64_t stamps() const { return stamps_; }
    uint64_t result_reads() const { return result_reads_; }
    uint64_t configurations() const { return configurations_; }  // 0x80 writes received
    uint64_t garbled_frames() const { return garbled_; }
    const std::array<uint8_t, 32>& config() const { return config_; }
    // The latest stamped edge as it happened (without the noise) and its time stamp.
    Instant last_edge() const { return last_edge_; }
    uint64_t last_stamp() const { return last_stamp_; }
    // Reference periods per TDC unit of the stop result (configuration registers 3..5).
    uint32_t divisions() const { return divisions_; }

    std::optional<uint16_t> spi_frame(const Frame& frame) override;
    uint32_t spi_frames(const Batch& batch, uint16_t* miso) override;

private:
    // The frames of a batch one by one, while selected.
    [[gnu::noinline]] uint32_t exchange_frames(const Batch& batch, uint16_t* miso);
    void pin_changed(unsigned gpio) override;
    void waveform_changed(Picos from) override;
    uint8_t exchange(uint8_t mosi, Picos at);
    void power_on_reset();
    void set_config(unsigned address, uint8_t value);  // keeps divisions_
    void start(Picos at);
    void arm(Picos after);
    void on_stamp();
    void on_strobe_end(Picos when);

    DevicePort& port_;
    EdgeSource& input_;
    const ReferenceClock& reference_;
    PinDriver driver_;
    std::mt19937_64 random_;
    std::normal_distribution<double> noise_;
    double jitter_ps_;

    std::array<uint8_t, 32> config_{};
    uint32_t divisions_ = 0;  // from registers 3..5
    std::array<uint8_t, 32> results_{};
    bool selected_ = false;
    Picos deselected_at_ = kNever;  // the last rise of chip select; kNever before the first
    unsigned byte_index_ = 0;
    uint8_t opcode_ = 0;
    unsigned bad_readbacks_ = 0;
    bool results_read_ = false;
    bool started_ = false;
    bool pending_ = false;
    ReferenceClock::Periods start_periods_;
    Picos armed_after_ = 0;
    Instant planned_edge_;
    Instant last_edge_;
    uint64_t last_stamp_ = 0;
    uint64_t stamps_ = 0;
    uint64_t result_reads_ = 0;
    uint64_t configurations_ = 0;
    uint64_t garbled_ = 0;
    Event stamp_event_;
    Event strobe_event_;
};

}  // namespace sim
