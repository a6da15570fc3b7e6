// The memory module's state, owned by its library and handed to the memory
// device, through which every memory test reaches it: the memory sizes, the
// page bitmaps and their locks, the memory driver and RamTally, the module's
// system information record, the location map and the pattern tests' run
// state.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "mem_location.h"
#include "mem_page_bitmap.h"
#include "mem_pattern_run.h"
#include "mem_ramtally.h"
#include "platform/memstatus.h"
#include "platform/sync.h"
#include "system_info.h"

class PatternHardware;

inline constexpr uint64_t kLowMemoryReserve = 0x400000;  // the 4 MB below the bitmaps

// One copy per library: made with it, filled by Initialize, given back by
// request 1; every run of every test shares it.
struct MemoryModuleState {
    int32_t windowsPlatformId = 0;  // 2: the NT family, any other value 9x
    uint64_t totalPhysicalMemory = 0;
    uint64_t testableMemorySize = 0;  // total - 4 MB: what coverage is measured against
    uint64_t physicalCeiling = 0;     // the top of RAM; no block ends above it
    uint64_t coverageMapSize = 0;     // bytes of each bitmap
    PageBitmap passCoverageMap;
    PageBitmap runCoverageMap;
    PageBitmap claimMap;  // NT only
    std::unique_ptr<plat::CriticalSection> runStateLock;
    std::unique_ptr<plat::CriticalSection> memoryLock;
    std::unique_ptr<plat::CriticalSection> claimMapLock;  // NT only
    uint32_t memoryState = 0;  // feeds the debug item "MemoryState"
    SystemInfoRecord moduleSystemInfo{};
    MemoryLocationMap locationMap;
    // The memory driver, open from Initialize to request 1 (invalid without it).
    plat::Handle driver = plat::kInvalidHandle;
    RamTallyExports ramTally;
    // One per pattern test class, shared by its workers and their twins.
    PatternRunState patternRuns[kPatternRunStates];
    // What the pattern runs ask of the machine's memory model; null: the
    // model's own implementation (tests install others).
    std::shared_ptr<PatternHardware> patternHardware;
    // At most this many pattern workers (0: one per processor the process
    // may use); tests and the benchmark fix the count with it.
    std::atomic<uint32_t> patternWorkerLimit{0};

    bool IsNt() const { return windowsPlatformId == 2; }
    // The memory status, from RamTally when it is bound and answers, else
    // from the system.
    void GetMemoryStatus(plat::MemoryStatus* status) const { ramTally.GetMemoryStatus(status); }
};

// One of the state's locks held for a scope; nothing when the lock was
// never made.
class StateLock {
public:
    explicit StateLock(const std::unique_ptr<plat::CriticalSection>& lock) : lock_(lock.get()) {
        if (lock_) lock_->enter();
    }
    ~StateLock() {
        if (lock_) lock_->leave();
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    plat::CriticalSection* lock_;
};
