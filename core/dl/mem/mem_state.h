// The memory module's state, apart from its library object: the memory
// sizes, the page bitmaps and their locks, the module's system information
// record and the location map.
#pragma once
#include <cstdint>
#include <memory>

#include "mem_location.h"
#include "page_bitmap.h"
#include "platform/sync.h"
#include "system_info.h"

// Module-wide state: one copy per loaded module. Made by Initialize, given
// back by request 1; every run of every test shares it.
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

    bool IsNt() const { return windowsPlatformId == 2; }
};
MemoryModuleState& MemoryState();
