// RESETS: peripherals held in reset, RESET_DONE a short time after release.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/block.h"
#include "sim/core/clock_units.h"
#include "sim/core/event_queue.h"

namespace sim {

class Resets : public Block {
public:
    static constexpr uint32_t kAll = 0x01ffffff;
    // From the release of a block until its RESET_DONE bit: long enough that
    // an access straight after the release, without waiting, is caught.
    static constexpr Picos kDoneDelay = 100 * kPsPerNs;

    explicit Resets(Chip& chip);
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;

    uint32_t held() const { return reset_; }  // RESET
    uint32_t done() const { return done_; }   // RESET_DONE

private:
    void apply(uint32_t new_reset);
    void on_done(Picos when);
    void schedule_done();

    uint32_t reset_ = kAll;
    uint32_t wdsel_ = 0;
    uint32_t done_ = 0;
    std::array<Picos, 25> done_at_{};
    Event done_event_;
};

}  // namespace sim
