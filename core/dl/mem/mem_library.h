// The memory module's library object and its module-wide state: the memory
// driver, the RamTally binding, the memory status, the page bitmaps and
// their locks, and the module's system information record.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_framework.h"
#include "mem_location.h"
#include "page_bitmap.h"
#include "platform/memstatus.h"
#include "platform/sync.h"
#include "system_info.h"

class MemoryInventory;
class MemorySources;
class MemoryStatusSource;

inline constexpr uint32_t kMemAreaUnits = 16;  // 32 KB of test parameters
inline constexpr int kRamTallyEntryCount = 8;
inline constexpr uint64_t kLowMemoryReserve = 0x400000;  // the 4 MB below the bitmaps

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

class MemoryDiagnosticLibrary : public DiagnosticLibrary {
public:
    MemoryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                            DLReply* reply);
    ~MemoryDiagnosticLibrary() override;

    bool Initialize() override;
    // Request 1: the module gives its test resources back.
    bool Uninitialize() override { return FreeTestResources(); }
    bool Identify() override;

    // The memory status, from RamTally when it is bound and answers, else
    // from the system.
    void GetMemoryStatus(plat::MemoryStatus* status) const;
    // Releases the bitmaps and their locks and closes the driver; the result
    // of closing the driver handle.
    bool FreeTestResources();

    plat::Handle GetDriverHandle() const { return driverHandle_; }
    bool IsRamTallyBound() const { return ramTallyModule_ != 0; }
    void* GetRamTallyEntry(RamTallyEntry entry) const { return ramTallyEntries_[entry]; }

    static MemoryDiagnosticLibrary* Get() { return current_; }
    // The inventory of the last Identify; null before it.
    const MemoryInventory* Inventory() const { return inventory_.get(); }
    // Identify's inventory step on a record the processor identification
    // filled: the memory part of the record, the module's location map, the
    // inventory's items and the Windows memory items.
    void RunInventory(SystemInfoRecord& record);

private:
    void ShowDriverError(const char* text);

    plat::Handle driverHandle_ = plat::kInvalidHandle;
    void* ramTallyEntries_[kRamTallyEntryCount] = {};
    plat::Instance ramTallyModule_ = 0;
    plat::Instance vxdModule_ = 0;  // 9x: the loaded virtual device
    // The inventory reads through these for as long as the library lives.
    std::unique_ptr<MemorySources> memorySources_;
    std::unique_ptr<MemoryStatusSource> memoryStatus_;
    std::unique_ptr<MemoryInventory> inventory_;
    static MemoryDiagnosticLibrary* current_;
};

// A copy of the map whose references point into the copy.
void CopyLocationMap(const MemoryLocationMap& from, MemoryLocationMap& to);

// The device title split at its first byte that is not a letter, a blank or
// a Japanese character: name (cut at its first pair of blanks) and the
// description from that byte on. At most the first 81 bytes are scanned.
void SplitDeviceTitle(const char* title, char* name, size_t nameSize, char* description, size_t descriptionSize);
