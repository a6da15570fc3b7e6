// A span of the first MiB read with one driver request: the firmware-table
// copies read their tables through it instead of one peek per byte.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zvx::hw {

// The span mapped by the NT driver for as long as the object lives (a
// mapping kept longer would not see the memory change). Where the driver
// cannot map it (the 9x route, no driver, a refused range) nothing is held
// and the caller peeks as it did before.
class MemorySpan {
public:
    MemorySpan(uint32_t address, uint32_t length);
    ~MemorySpan();
    MemorySpan(const MemorySpan&) = delete;
    MemorySpan& operator=(const MemorySpan&) = delete;
    // Whether [address, address + length) lies in the span and was mapped.
    bool holds(uint32_t address, uint32_t length) const {
        return mapped_ && address >= address_ && length <= length_ && address - address_ <= length_ - length;
    }
    // Bytes at a physical address; only where holds() says so.
    const uint8_t* at(uint32_t address) const { return mapped_ + (address - address_); }

private:
    uint32_t address_;
    uint32_t length_;
    const uint8_t* mapped_ = nullptr;
};

}  // namespace zvx::hw
