// The memory module's library object: the memory driver, the RamTally
// binding and the memory status; the module-wide state it makes is in
// mem_state.h.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_framework.h"
#include "mem_state.h"
#include "platform/memstatus.h"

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
