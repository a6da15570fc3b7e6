/*
 * Brings the memory module up and down: it opens the memory driver and checks its version, sizes
 * the memory and allocates the coverage maps, and at identification runs the inventory and
 * registers the memory device with its tests. These steps share one MemoryModuleState, which is
 * also handed to the device. Initialize has to come first, as it sets the platform id that picks
 * the NT or the 9x path and opens the handle that FreeTestResources closes. The inventory objects
 * are made at the first identification and reused afterwards.
 */
#include "mem_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dl_text.h"
#include "inventory/memory_inventory.h"
#include "mem_device.h"
#include "mem_driver.h"
#include "mem_ids.h"
#include "mem_location.h"
#include "mem_roster.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "ramtally.h"

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000;
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kDeleteOnClose = 0x04000000;
constexpr uint32_t kMbSystemModal = 0x1000;
constexpr uint64_t kTitleRounding = 0xA0000;  // 640 KB before dividing by 1 MB

// The bytes come zero-filled, so no page starts out marked. A request for 0 bytes and a failed
// allocation both give the empty map, so callers test the map itself.
PageBitmap allocate_bitmap(uint64_t bytes) {
    PageBitmap map;
    if (bytes == 0) return map;
    map.bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (map.bits) map.length = bytes;
    return map;
}

// Putting the map back to its empty state drops the freed pointer, so later tests of the map see
// that it is gone and a second call has nothing to free.
void free_bitmap(PageBitmap& map) {
    std::free(map.bits);
    map = PageBitmap{};
}

// The memory status and RamTally's figures as the inventory reads them.
class LibraryMemoryStatus : public MemoryStatusSource {
public:
    // Keeps a reference, so each read sees the state as it is then. The library declares state_
    // ahead of this object, so the state is destroyed after it.
    explicit LibraryMemoryStatus(const MemoryModuleState& state) : state_(state) {}
    Figures Read() override {
        plat::MemoryStatus status;
        state_.GetMemoryStatus(&status);
        Figures f;
        f.totalPhysical = status.total_physical;
        f.availablePhysical = status.available_physical;
        f.totalVirtual = status.total_virtual;
        f.availableVirtual = status.available_virtual;
        return f;
    }
    bool RamTallyBound() override { return state_.ramTally.IsBound(); }
    // Returns 0 with the text in buffer, -1 when RamTally or the wanted function is not there, or
    // else RamTally's own non-zero result. On failure buffer stays as it was; it needs room for
    // kRamTallyTextSize characters.
    int32_t RamTallyText(Figure figure, char* buffer, const char* unit) override {
        RamTallyEntry entry = kRamTallyTotalPhysical;
        switch (figure) {
        case Figure::TotalPhysical: entry = kRamTallyTotalPhysical; break;
        case Figure::AvailablePhysical: entry = kRamTallyAvailablePhysical; break;
        case Figure::TotalVirtual: entry = kRamTallyTotalVirtual; break;
        case Figure::AvailableVirtual: entry = kRamTallyAvailableVirtual; break;
        }
        void* function = state_.ramTally.Entry(entry);
        if (!state_.ramTally.IsBound() || !function) return -1;
        // RamTally writes into a buffer of 81 characters; the caller's may
        // hold old text that stays when the call fails.
        char text[kRamTallyTextSize] = {};
        const uint32_t result = reinterpret_cast<RamTallyTextFn>(function)(text, unit);
        if (result != 0) return static_cast<int32_t>(result);
        dlfw::copy_text(buffer, kRamTallyTextSize, text);
        return 0;
    }

private:
    const MemoryModuleState& state_;
};

}  // namespace

MemoryDiagnosticLibrary::MemoryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                 DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kMemAreaUnits) {}

MemoryDiagnosticLibrary::~MemoryDiagnosticLibrary() = default;

void MemoryDiagnosticLibrary::ShowDriverError(const char* text) {
    char caption[kMemTextSize];
    LoadModuleString(IDS_ERROR_CAPTION, caption, sizeof caption);
    plat::message_box(0, text, caption, plat::kMbOk | plat::kMbIconError | kMbSystemModal);
    LogMessage(text, kMaskAll);
}

// A driver failure does not cut this short: the result turns false, but the sizes, maps and locks
// are still set up, and a handle with the wrong version stays open until FreeTestResources.
bool MemoryDiagnosticLibrary::Initialize() {
    bool result = DiagnosticLibrary::Initialize();
    MemoryModuleState& s = state_;
    s.windowsPlatformId = GetWindowsVersion();
    if (s.IsNt()) {
        PrepareDriver(kMemDriverService, kMemDriverDisplayName, kMemDriverNtDevice);
        s.driver = plat::device_open(kMemDriverNtDevice, kGenericReadWrite, kShareRead, kOpenExisting, 0);
    } else {
        s.driver = plat::device_open(kMemDriver9xDevice, 0, 0, kOpenExisting, kDeleteOnClose);
        // The 9x family loads a virtual device at its first open and keeps it
        // while the handle is open.
        if (s.driver == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound) {
            // Second try, made only when the device was not found: the driver file is loaded as a
            // module and the open repeated. If that fails too the module is freed at once, so
            // vxdModule_ stays non-zero only along with an open handle.
            vxdModule_ = plat::module_load(kMemDriver9xFile);
            if (vxdModule_) s.driver = plat::device_open(kMemDriver9xDevice, 0, 0, kOpenExisting, kDeleteOnClose);
            if (s.driver == plat::kInvalidHandle && vxdModule_) {
                plat::module_free(vxdModule_);
                vxdModule_ = 0;
            }
        }
    }
    if (s.driver == plat::kInvalidHandle) {
        char text[kMemTextSize];
        LoadModuleString(IDS_CANNOT_LOAD_DRIVER, text, sizeof text);
        ShowDriverError(text);
        result = false;
    }
    // Reading the version needs an open handle, so the check is passed over once a step before it
    // has failed.
    if (result) {
        const uint32_t version = ReadDriverVersion(s.driver, s.IsNt());
        if (version != kMemDrvVersion) {
            char wrong[kMemTextSize], expected[kMemTextSize], text[3 * kMemTextSize], tail[2 * kMemTextSize];
            LoadModuleString(IDS_WRONG_DRIVER_VERSION, wrong, sizeof wrong);
            LoadModuleString(IDS_EXPECTED_DRIVER_VERSION, expected, sizeof expected);
            // The major number sits in the high 16 bits and the minor in the low 16: 0x00010005 is
            // shown as 1.5.
            std::snprintf(text, sizeof text, "%s (%d.%d)", wrong, static_cast<int>(version >> 16),
                          static_cast<int>(version & 0xFFFF));
            std::snprintf(tail, sizeof tail, ", %s %d.%d", expected, 2, 0);
            // strncat adds its terminator beyond the count it is given, hence the - 1; a tail that
            // does not fit is cut.
            std::strncat(text, tail, sizeof text - std::strlen(text) - 1);
            ShowDriverError(text);
            result = false;
        }
    }

    plat::MemoryStatus status;
    s.GetMemoryStatus(&status);
    s.totalPhysicalMemory = status.total_physical;
    // The comparison keeps the subtraction from going below zero; with no more memory than the
    // reserve, nothing is testable.
    s.testableMemorySize = status.total_physical > kLowMemoryReserve ? status.total_physical - kLowMemoryReserve : 0;
    // The bitmaps cover the whole physical range up to the top of RAM, which
    // lies above the total where the machine has holes below 4 GB.
    const uint64_t top = plat::top_of_ram();
    // With 4 GB of RAM and a 1 GB hole below 4 GB the top is 5 GB, and maps sized by the total
    // would miss the last gigabyte. Taking the larger value also covers a top reported below the
    // total.
    s.physicalCeiling = top > s.totalPhysicalMemory ? top : s.totalPhysicalMemory;
    // One byte stands for 32 KB, so 1 GB above the reserve takes 32768 bytes.
    s.coverageMapSize = s.physicalCeiling > kLowMemoryReserve ? (s.physicalCeiling - kLowMemoryReserve) >> 15 : 0;

    s.passCoverageMap = allocate_bitmap(s.coverageMapSize);
    if (s.passCoverageMap) {
        s.runCoverageMap = allocate_bitmap(s.coverageMapSize);
        // The pass and run maps exist together or not at all.
        if (!s.runCoverageMap) free_bitmap(s.passCoverageMap);
    }
    s.runStateLock = std::make_unique<plat::CriticalSection>();
    s.memoryLock = std::make_unique<plat::CriticalSection>();
    // The claim map and its lock belong to the NT path alone; FreeTestResources repeats this
    // condition.
    if (s.IsNt()) {
        s.claimMap = allocate_bitmap(s.coverageMapSize);
        s.claimMapLock = std::make_unique<plat::CriticalSection>();
    }
    return result;
}

bool MemoryDiagnosticLibrary::FreeTestResources() {
    MemoryModuleState& s = state_;
    free_bitmap(s.passCoverageMap);
    free_bitmap(s.runCoverageMap);
    s.runStateLock.reset();
    s.memoryLock.reset();
    if (s.IsNt()) {
        free_bitmap(s.claimMap);
        s.claimMapLock.reset();
    }
    // The handle is closed before the virtual device's module is freed, since the device serves
    // that handle. The close alone decides the result.
    const bool closed = plat::device_close(s.driver);
    s.driver = plat::kInvalidHandle;
    if (vxdModule_) plat::module_free(vxdModule_);
    vxdModule_ = 0;
    return closed;
}

void MemoryDiagnosticLibrary::RunInventory(SystemInfoRecord& record) {
    // The sources and the status object must exist before the inventory, which keeps using them;
    // being declared ahead of it in the class, they also outlive it.
    if (!inventory_) {
        memorySources_ = MakeUtilMemorySources();
        memoryStatus_ = std::make_unique<LibraryMemoryStatus>(state_);
        inventory_ = std::make_unique<MemoryInventory>(*this, *memorySources_, *memoryStatus_);
    }
    RunMemoryInventory(*inventory_, record);
    inventory_->AddWindowsMemoryItems();
    CopyLocationMap(inventory_->LocationMap(), state_.locationMap);
}

bool MemoryDiagnosticLibrary::Identify() {
    const bool base = DiagnosticLibrary::Identify();
    bool result = base;
    MemoryModuleState& s = state_;
    SystemInfoRecord& record = s.moduleSystemInfo;
    std::memset(&record, 0, sizeof record);
    LoadModuleString(IDS_UNIT_AT, record.AtText, sizeof record.AtText);
    LoadModuleString(IDS_UNIT_MHZ, record.MhzText, sizeof record.MhzText);
    LoadModuleString(IDS_UNIT_GHZ, record.GhzText, sizeof record.GhzText);
    GetProcessorInfo(&record);
    s.locationMap = MemoryLocationMap{};
    RunInventory(record);

    // A failed lock leaves nothing to undo; past this point each return is preceded by the unlock.
    if (!LockTestParameterArea()) return false;
    if (!base) {
        // A failed base step ends the identification; the area is not left locked.
        UnlockTestParameterArea();
        return false;
    }
    const int32_t id = GetNextDeviceId();
    // With a negative id no device is made and the result stays that of the base step.
    if (id >= 0) {
        char title[2 * kMemTextSize];
        dlfw::copy_text(title, kMemTextSize, record.MemoryDescription);
        if (title[0] == '\0') {
            char total[kMemTextSize];
            LoadModuleString(IDS_TOTAL_SYSTEM_MEMORY, total, sizeof total);
            plat::MemoryStatus status;
            s.GetMemoryStatus(&status);
            // The added 640 KB makes up for a total that falls a little short of a whole MB:
            // 1023.5 MB becomes 1024.125 and shows as 1024MB, where the bare shift would give
            // 1023MB.
            std::snprintf(title, sizeof title, "%s %dMB", total,
                          static_cast<int>((status.total_physical + kTitleRounding) >> 20));
        }
        char name[kMemTextSize], description[kMemTextSize], keyword[kMemTextSize];
        SplitDeviceTitle(title, name, sizeof name, description, sizeof description);
        // The split keeps the blank before the description ("Total System
        // Memory "), which every line naming the device and a test would show.
        for (size_t end = std::strlen(name); end > 0 && name[end - 1] == ' ';) name[--end] = '\0';
        LoadModuleString(IDS_KEY_DEVICE, keyword, sizeof keyword);
        auto* device = new MemoryDevice(name, description, keyword, id, this, -1, state_, kMemoryTests);
        SetDevice(device, id);
        // The device is identified only if the library now holds one under this id; its result
        // then replaces the base one.
        if (GetDevice(id)) result = device->Identify();
    }
    UnlockTestParameterArea();
    return result;
}
