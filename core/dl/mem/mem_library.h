// The memory module's library object: it owns the module's state (the
// memory driver, RamTally, the bitmaps and the memory sizes), runs the
// memory inventory at identification and makes the memory device with its
// table of tests.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_framework.h"
#include "mem_state.h"

class MemoryInventory;
class MemorySources;
class MemoryStatusSource;

inline constexpr uint32_t kMemAreaUnits = 16;  // 32 KB of test parameters

class MemoryDiagnosticLibrary : public DiagnosticLibrary {
public:
    MemoryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                            DLReply* reply);
    ~MemoryDiagnosticLibrary() override;

    bool Initialize() override;
    // Request 1: the module gives its test resources back.
    bool Uninitialize() override { return FreeTestResources(); }
    bool Identify() override;

    // Releases the bitmaps and their locks and closes the driver; the result
    // of closing the driver handle.
    bool FreeTestResources();

    MemoryModuleState& State() { return state_; }
    // The inventory of the last Identify; null before it.
    const MemoryInventory* Inventory() const { return inventory_.get(); }
    // Identify's inventory step on a record the processor identification
    // filled: the memory part of the record, the module's location map, the
    // inventory's items and the Windows memory items.
    void RunInventory(SystemInfoRecord& record);

private:
    void ShowDriverError(const char* text);

    MemoryModuleState state_;
    plat::Instance vxdModule_ = 0;  // 9x: the loaded virtual device
    // The inventory reads through these for as long as the library lives.
    std::unique_ptr<MemorySources> memorySources_;
    std::unique_ptr<MemoryStatusSource> memoryStatus_;
    std::unique_ptr<MemoryInventory> inventory_;
};
