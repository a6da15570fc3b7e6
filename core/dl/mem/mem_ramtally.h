// RamTally, the memory statistics library, as the memory module binds it:
// its eight exports all or none, and the memory status read through them.
#pragma once
#include "platform/memstatus.h"
#include "platform/modules.h"

inline constexpr int kRamTallyEntryCount = 8;

enum RamTallyEntry {
    kRamTallyTotalPhysical,
    kRamTallyAvailablePhysical,
    kRamTallyTotalPageFile,
    kRamTallyAvailablePageFile,
    kRamTallyTotalVirtual,
    kRamTallyAvailableVirtual,
    kRamTallyAvailableExtendedVirtual,
    kRamTallyGetStatsStruct,
};
extern const char* const kRamTallyEntryNames[kRamTallyEntryCount];

class RamTallyExports {
public:
    // Loads "RamTally.dll" and binds its exports; a library that lacks one
    // is let go again.
    RamTallyExports();
    ~RamTallyExports();
    RamTallyExports(const RamTallyExports&) = delete;
    RamTallyExports& operator=(const RamTallyExports&) = delete;

    bool IsBound() const { return module_ != 0; }
    void* Entry(RamTallyEntry entry) const { return entries_[entry]; }
    // The memory status, from RamTally when it is bound and answers, else
    // from the system.
    void GetMemoryStatus(plat::MemoryStatus* status) const;

private:
    plat::Instance module_ = 0;
    void* entries_[kRamTallyEntryCount] = {};
};
