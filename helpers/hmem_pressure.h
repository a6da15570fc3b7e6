// The memory pressure run of Vsl_hmem: large blocks committed in turn,
// zero-filled and freed at once, for about 15 seconds at most.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint64_t kHmemSmallestBlock = 0x800000;  // 8 MB
inline constexpr uint32_t kHmemRunMs = 15000;
// The environment variable by which a caller bounds a run (bytes).
inline constexpr const char* kHmemLimitVariable = "VSL_HMEM_LIMIT";

// What the run uses of the system; tests replace it.
class PressureSystem {
public:
    virtual ~PressureSystem() = default;
    // A committed read-write block, or null.
    virtual void* commit(size_t size) = 0;
    virtual void release(void* block, size_t size) = 0;
    // Writes zero into every byte.
    virtual void touch(void* block, size_t size) = 0;
    virtual uint64_t ticks() = 0;
    virtual void sleep(uint32_t ms) = 0;
};

// Half the total, but no more than 64 MB below 256 MB of memory and 128 MB
// from there; never more than half of what is available, so that the
// run cannot push the machine into swapping heavily.
uint64_t HmemSizeLimit(uint64_t totalPhysical, uint64_t availablePhysical);

// The growing (doubling from 8 MB) or the shrinking (halving from the limit)
// run. Returns the number of blocks touched.
int RunMemoryPressure(PressureSystem& system, uint64_t limit, bool growing);
