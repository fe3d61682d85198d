// Why a run stops. SimError and its kinds mean the firmware did something the
// chip would not have tolerated (or the model does not cover); RunEnd is the
// ordinary end of the simulated time and deliberately not a SimError.
#pragma once
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "sim/core/clock_units.h"

namespace sim {

std::string hex32(uint32_t v);  // "0x4005000c"

class SimError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An address, or a register of a modelled block, the model does not know.
class UnmodelledAccess : public SimError {
public:
    UnmodelledAccess(uint32_t address, bool write, const std::string& detail = {});
    uint32_t address() const { return address_; }
    bool is_write() const { return write_; }

private:
    uint32_t address_;
    bool write_;
};

// An access to a peripheral that is held in reset (or not yet out of it).
class BlockInReset : public SimError {
public:
    BlockInReset(const std::string& block, uint32_t address, bool write);
    const std::string& block() const { return block_; }

private:
    std::string block_;
};

// The processor waits for an event that nothing can ever produce.
class Deadlock : public SimError {
public:
    using SimError::SimError;
};

// Two outputs drive one line to different levels (a short on the real board).
class DriveConflict : public SimError {
public:
    using SimError::SimError;
};

// The simulated run time is over; thrown from the access or wait that passes it.
class RunEnd : public std::exception {
public:
    explicit RunEnd(Picos at) : at_(at) {}
    Picos at() const { return at_; }
    const char* what() const noexcept override { return "end of the simulated run time"; }

private:
    Picos at_;
};

}  // namespace sim
