// The memory inventory: how the installed memory is organised (the memory
// location map), the memory fields of the system information record, the
// inventory rows the user sees as inspect items of the Memory category, and
// the saved and configuration-verification items that record the memory
// configuration. Runs once in the memory module's Identify step.
#pragma once
#include <cstdint>
#include <vector>

#include "memory_fields.h"
#include "memory_location_map.h"
#include "memory_sources.h"
#include "spd_decode.h"

class DiagnosticLibrary;

// The memory status as the memory library reads it (RamTally when bound,
// else the system's), and RamTally's text figures.
class MemoryStatusSource {
public:
    struct Figures {
        uint64_t totalPhysical = 0;  // bytes
        uint64_t availablePhysical = 0;
        uint64_t totalVirtual = 0;
        uint64_t availableVirtual = 0;
    };
    enum class Figure { TotalPhysical, AvailablePhysical, TotalVirtual, AvailableVirtual };

    virtual ~MemoryStatusSource() = default;
    virtual Figures Read() = 0;
    virtual bool RamTallyBound() = 0;
    // RamTally's text of the figure (units of 1,024 bytes, right-aligned in
    // 10 places, a blank, the unit) into a buffer of kRamTallyTextSize; 0 on
    // success, else the buffer is left as it was.
    virtual int32_t RamTallyText(Figure figure, char* buffer, const char* unit) = 0;
};

inline constexpr int kMaxMemoryArrays = 4;
inline constexpr int kMaxArrayDevices = 16;
inline constexpr int kDdrDensityEntries = 8;
inline constexpr size_t kRowTextSize = 80;
inline constexpr size_t kSlotTextSize = 40;
inline constexpr size_t kRamTallyTextSize = 81;
inline constexpr uint16_t kMakerEisaCode = 0x745A;  // "VST" as port C80h reads it

struct SmbiosMemoryArray {
    const uint8_t* array = nullptr;  // type 16
    const uint8_t* devices[kMaxArrayDevices] = {};  // type 17, in table order
    int deviceCount = 0;
};

struct DdrDensityEntry {
    uint32_t valid = 0;
    uint8_t spd[128] = {};  // the first 80 bytes are read
    uint32_t densityMbit = 0;
};

struct InventoryRow {
    char label[kRowTextSize] = {};
    char value[kRowTextSize] = {};
    uint8_t memoryArray = 0;  // of the SMBIOS device behind the row, from 0
};

class MemoryInventory {
public:
    MemoryInventory(DiagnosticLibrary& library, MemorySources& sources, MemoryStatusSource& status);

    // Fills the map, the fields and the items from what the sources
    // describe. `fields` holds what Identify cleared; only the fields the
    // inventory names are written.
    void BuildMemoryInventory(const MachineIdentity& identity, MemoryInfoFields& fields);
    // The "Windows Memory Information" block; Identify adds it after the inventory.
    void AddWindowsMemoryItems();

    const MemoryLocationMap& LocationMap() const { return map_; }
    const std::vector<InventoryRow>& Rows() const { return rows_; }
    uint32_t LayoutResult() const { return layoutResult_; }
    const DdrDensityEntry& DdrDensity(int entry) const { return ddrDensity_[entry]; }
    const SmbiosMemoryArray& MemoryArray(int array) const { return arrays_[array]; }
    int MemoryArrayCount() const { return arrayCount_; }
    int MatchedDeviceCount() const { return matchedDevices_; }

    // The build steps.
    void BuildLocationMap();
    uint16_t ClearLocationMap(uint32_t conventionalKB);
    uint32_t MapFromSmbios();
    uint32_t MapFromSystemTable();
    uint8_t BuildInventoryRows();
    // text holds kSlotTextSize bytes.
    void FormatSlotLabel(char* text, uint32_t labelId, char letter, uint16_t number, uint32_t kindId, int32_t size,
                         uint8_t speed);
    void SetBoardName(BoardEntry& board, uint16_t id);
    ModuleEntry* AddModuleEntry(uint16_t value, uint8_t slotCount, uint8_t firstRow, uint16_t size, uint8_t rowCount);
    ModuleEntry* AddBankModule(BoardEntry& board, uint16_t value, uint8_t slotCount, uint8_t firstRow, uint16_t size,
                               uint8_t rowCount);
    ModuleEntry* AddSlotModule(BoardEntry& board, char letter, uint16_t number);
    ModuleEntry* AddBoardMemory(BoardEntry& board, uint16_t size, uint32_t& runningTotal);
    static void AssignRange(uint16_t size, ModuleEntry& module, uint32_t& runningTotal);
    bool IsOnboardDevice(const uint8_t* type17);
    bool IsOnboardSocket(const uint8_t* type6);
    void ReadTagRamItems();
    void ReadMemoryProtectionItems();

private:
    void Text(uint32_t id, char* buffer, size_t size) const;
    void SaveCfg(const char* section, const char* key, const char* value);
    void AddRow(const char* label, const char* value, uint8_t memoryArray);
    void RowsToItems();
    void SlotSpdDetails(int n, int k, int32_t size, uint16_t memoryTypeWord);
    bool IsSmbiosFamilyOnboard(const uint8_t* structure, uint8_t stringOffset);
    void DdrDensityProbe(int entry, uint8_t module);

    DiagnosticLibrary& library_;
    MemorySources& sources_;
    MemoryStatusSource& status_;

    MachineIdentity id_;
    MemoryInfoFields* fields_ = nullptr;
    MemoryInfoFields scratch_;

    MemoryLocationMap map_;
    uint32_t layoutResult_ = 0;
    SmbiosMemoryArray arrays_[kMaxMemoryArrays];
    int arrayCount_ = 0;
    uint32_t deviceSum_ = 0;
    int matchedDevices_ = 0;
    DdrDensityEntry ddrDensity_[kDdrDensityEntries];

    const uint8_t* sit6_ = nullptr;
    const uint8_t* sit8_ = nullptr;  // the type-129 record when the table path found no type 8
    const uint8_t* sit12_ = nullptr;
    const uint8_t* sit129_ = nullptr;
    const uint8_t* sit255_ = nullptr;
    // Table entries behind one module of the table path (2 or 4 for banks).
    uint32_t tableEntriesPerModule_ = 1;

    std::vector<InventoryRow> rows_;
    bool smbiosUsed_ = false;
    const uint8_t* type5_ = nullptr;
    bool spdEepromPresent_ = false;
};

// Identify's inventory step on the module's record, right after the
// processor identification filled its identity part.
template <class Record>
void RunMemoryInventory(MemoryInventory& inventory, Record& record) {
    MemoryInfoFields fields;
    inventory.BuildMemoryInventory(MachineIdentityOf(record), fields);
    StoreMemoryFields(fields, record);
}
