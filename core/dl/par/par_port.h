// The registers of the port under test, its claim for one test, and the
// board ports the tests reach beside it.
#pragma once
#include <cstdint>

#include "platform/parallel.h"

class LptAccess {
public:
    explicit LptAccess(uint16_t base) : base_(base) {}
    uint16_t Base() const { return base_; }
    uint8_t In(uint16_t offset) const;
    // False (and *value untouched) when the register cannot be reached.
    bool Read(uint16_t offset, uint8_t* value) const;
    void Out(uint16_t offset, uint8_t value) const;
    uint8_t Data() const { return In(plat::kLptData); }
    uint8_t Status() const { return In(plat::kLptStatus); }
    uint8_t Control() const { return In(plat::kLptControl); }
    void SetData(uint8_t v) const { Out(plat::kLptData, v); }
    void SetControl(uint8_t v) const { Out(plat::kLptControl, v); }
    // False where a control read answers a copy of what was written.
    bool ControlReadsHardware() const;

private:
    uint16_t base_;
};

// Holds the port for the life of the object; Busy when another driver or
// program holds it, or a print job runs on it.
class LptClaim {
public:
    explicit LptClaim(uint16_t base);
    ~LptClaim();
    LptClaim(const LptClaim&) = delete;
    LptClaim& operator=(const LptClaim&) = delete;
    bool Busy() const { return result_ == plat::ParallelClaim::busy; }
    // The machine lists the port but it cannot be opened (no permission).
    bool Unreachable() const { return listed_ && result_ == plat::ParallelClaim::absent; }

private:
    uint16_t base_;
    bool listed_ = false;
    plat::ParallelClaim result_ = plat::ParallelClaim::absent;
};

// Ports of the system board and the Super I/O chip are written only where
// the machine lets a test write (its models, or the user's allowance);
// elsewhere the write is skipped and logged.
void BoardOut(uint16_t port, uint8_t value);
uint8_t BoardIn(uint16_t port);
// Bit 7 of a board latch set or cleared, the others kept.
void BoardBit7(uint16_t port, bool set);
