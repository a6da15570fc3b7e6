// A processor of the simulated machine as its processor driver reaches it:
// model-specific registers with the machine-check banks, the control
// registers CR0 and CR4, cache control and the cycle counter. Faults come
// from the description: pending bank errors, cache errors that a flush with
// the caches disabled brings out, registers whose access faults, a clock
// other than the one the firmware states.
#pragma once
#include <cstdint>
#include <map>

#include "sim/description.h"

namespace sim {

// Model-specific registers the model has besides the banks.
enum : uint32_t {
    kMsrTimeStampCounter = 0x10,
    kMsrMcgCap = 0x179,
    kMsrMcgStatus = 0x17A,
    kMsrMcgCtl = 0x17B,
    kMsrMcBankBase = 0x400,  // bank i: CTL, STATUS, ADDR, MISC at 400h + 4i
};
inline constexpr uint32_t kCr0CacheDisable = 1u << 30;

class ProcessorModel {
public:
    explicit ProcessorModel(const ProcessorDesc& d);

    // NT statuses (platform/hardware.h): success, or unsuccessful for a
    // register the processor does not have, a faulting one, a write to a
    // read-only register or a non-zero write to a bank status (as the
    // processor raises a protection fault).
    uint32_t msr_read(uint32_t index, uint64_t* value, uint64_t ticks_ms) const;
    uint32_t msr_write(uint32_t index, uint64_t value);
    uint32_t control_read(unsigned reg, uint32_t* value) const;
    uint32_t control_write(unsigned reg, uint32_t value);
    // A flush while CR0 has caches disabled latches the description's cache
    // errors into their banks.
    uint32_t cache_flush();
    // The cycle count and the 100 ns time base at a time of the platform clock.
    void speed_counters(uint64_t ticks_ms, uint64_t* cycles, uint64_t* time100ns) const;

    bool active() const { return d_.active; }
    unsigned flushes() const { return flushes_; }
    // Tests inject errors while the machine runs.
    void set_bank_status(unsigned bank, uint64_t status);
    uint64_t bank_status(unsigned bank) const;
    uint64_t bank_control(unsigned bank) const;

private:
    bool is_bank_register(uint32_t index) const {
        return index >= kMsrMcBankBase && index < kMsrMcBankBase + 4u * d_.mca_banks;
    }

    ProcessorDesc d_;
    std::map<uint32_t, uint64_t> msrs_;
    uint32_t cr0_, cr4_;
    unsigned flushes_ = 0;
};

}  // namespace sim
