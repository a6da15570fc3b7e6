/*
 * Implements the devices behind a drive-array controller: the controller, the backplane and a
 * physical drive or drive slot. Each Bind creates the command object that the other methods use,
 * so it has to run first; inventory and tests then depend on whether that unit reports ready. The
 * controller's inventory is decoded from raw information blocks at fixed offsets, once for display
 * and once for the saved configuration. A drive and a slot share one class and are told apart by
 * the bound type, while writes and buffer commands are blocked for both.
 */
#include "scsi_array_device.h"

#include <cstdio>
#include <cstring>

#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr uint8_t kBackplaneType = 3;
constexpr unsigned char kStatusPage = 0x81;

enum : uint32_t {
    kFirmwareRevisionText = 2041,
    kAdapterText = 2922,
    kCreationErrorText = 7506,
};

// Joins two bytes with the low one first: 70 00 gives 112.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// --- shared helpers ---------------------------------------------------------

AddressedUnit::AddressedUnit(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, uint8_t type,
                             const uint8_t* address)
    : VslSCSI(adapter, bus, target, lun, type) {
    // The address is copied and the pointer set to the object's own copy, so the caller's array
    // need not outlive the call. With null the pointer stays as the base constructor left it.
    if (address) {
        std::memcpy(ciss_address_, address, sizeof ciss_address_);
        ciss_address_ptr_ = ciss_address_;
    }
}

// Doubles from 4 until the total fits: 100 gives 128, and 512 stays 512. The limit in the first
// line also keeps the doubling from running on for a very large value.
uint32_t scsimod::InstalledMemoryMb(uint32_t total) {
    if (total <= 2 || total > 512) return total;
    uint32_t size = 4;
    while (size < total) size *= 2;
    return size;
}

// Each status word holds one bit for each battery: with 04 00 at offset 42, battery 2 is OK. That
// word is tested first, so it wins if both bits are set, and LOW means that neither is. The
// battery number must be below 16.
const char* scsimod::BatteryStatus(const unsigned char* info, unsigned battery) {
    if (le16(info + 42) >> battery & 1) return "OK";
    if (le16(info + 208) >> battery & 1) return "FAILED";
    return "LOW";
}

// --- the array controller -----------------------------------------------------

ArrayControllerDevice::~ArrayControllerDevice() = default;

void ArrayControllerDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, 0);
    controller_ = std::make_unique<VslArrayController>(adapter, target, lun);
    if (!IsReady()) AddAccessWarningNodes();
}

// Adds no tests and returns true even when the controller is not ready.
bool ArrayControllerDevice::Identify() {
    DiagnosticDevice::Identify();
    return true;
}

void ArrayControllerDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsReady()) return;
    DiagnosticLibrary* lib = GetLibrary();
    auto line = [&](const char* label, const std::string& value) {
        lib->AddInspectItemTexts(mask, detail, label, value.c_str(), kIndent);
    };
    char text[32];
    std::snprintf(text, sizeof text, "%d", adapter_);
    lib->AddInspectItemIdText(mask, detail, kAdapterText, text, kIndent);
    lib->AddInspectItemIdText(mask, detail, kFirmwareRevisionText, controller_->GetFirmwareString(), kIndent);
    if (const unsigned char* info = controller_->GetControllerInfo()) {
        static const char* const kBoards[] = {"NONE", "SCSI", "FIBRE"};
        // The bound check keeps the byte from indexing past the three names.
        line("Daughterboard Type", info[113] < 3 ? kBoards[info[113]] : "UNKNOWN");
    }
    const unsigned char* cache = controller_->GetCacheInfo();
    // Without cache information the items added so far stay and the rest are left out.
    if (!cache) return;
    // Returns a copy, since text is overwritten by the next call.
    auto mb = [&](uint32_t v) {
        std::snprintf(text, sizeof text, "%uMB", v);
        return std::string(text);
    };
    // Installed and total come from the same word: 112 shows as 128MB installed and 112MB of
    // cache.
    line("Installed Memory", mb(InstalledMemoryMb(le16(cache + 38))));
    line("Total Cache", mb(le16(cache + 38)));
    line("Read Cache Size", mb(le16(cache + 4)));
    line("Write Cache Size", mb(le16(cache + 6)));
    line("Battery Count", std::to_string(le16(cache + 40)));
}

// Reads the same offsets as AddDriveInspectItems, so a change of layout has to be made in both. It
// also saves the state of each battery, which the display leaves out.
void ArrayControllerDevice::SaveControllerItems(const char* section) {
    if (!IsReady()) return;
    SaveCfgVerificationItemEx(section, "Model", controller_->GetModelString());
    SaveCfgVerificationItemEx(section, "Adapter", std::to_string(adapter_).c_str());
    SaveCfgVerificationItemEx(section, "Firmware", controller_->GetFirmwareString());
    if (const unsigned char* info = controller_->GetControllerInfo()) {
        static const char* const kBoards[] = {"NONE", "SCSI", "FIBRE"};
        SaveCfgVerificationItemEx(section, "DaughterboardType", info[113] < 3 ? kBoards[info[113]] : "UNKNOWN");
    }
    const unsigned char* cache = controller_->GetCacheInfo();
    if (!cache) return;
    char text[32];
    auto mb = [&](const char* key, uint32_t v) {
        std::snprintf(text, sizeof text, "%uMB", v);
        SaveCfgVerificationItemEx(section, key, text);
    };
    mb("InstalledMemory", InstalledMemoryMb(le16(cache + 38)));
    mb("TotalCache", le16(cache + 38));
    mb("ReadCacheSize", le16(cache + 4));
    mb("WriteCacheSize", le16(cache + 6));
    const unsigned batteries = le16(cache + 40);
    SaveCfgVerificationItemEx(section, "BatteryCount", std::to_string(batteries).c_str());
    // The masks hold 16 batteries.
    for (unsigned i = 0; i < batteries && i < 16; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%u", "BatteryStatus", i);
        SaveCfgVerificationItemEx(section, key, BatteryStatus(cache, i));
    }
}

// --- the backplane ----------------------------------------------------------------

BackplaneDevice::~BackplaneDevice() = default;

void BackplaneDevice::Bind(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t* address) {
    SetAddress(adapter, target, lun, bus);
    unit_ = std::make_unique<AddressedUnit>(adapter, bus, target, lun, kBackplaneType, address);
    if (!unit_) AddAccessWarningNodes();
}

// A backplane that does not answer gets no tests, but this still counts as success.
bool BackplaneDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsReady()) return true;
    return AddTests(TestTable());
}

void BackplaneDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    // Asks only for a unit object and not for a ready one, so the address is listed even when the
    // backplane does not answer.
    if (unit_) AddAddressInspectItems(mask, detail);
}

int BackplaneDevice::GetFanCount() {
    if (!unit_) return 0;
    unsigned char page[512] = {};
    SENSE_AREA sense{};
    if (unit_->ReceivePage(kStatusPage, page, sizeof page, &sense) != ZVX_SCSI_DONE) return 0;
    // Only one bit is used, so the result is 0 or 1.
    return page[7] & 1;
}

// --- the array drive and the drive slot ---------------------------------------------

CissPhysicalDevice::~CissPhysicalDevice() = default;

// The cast holds because Bind adopts nothing but SlotDrive objects; adopting another type would
// make it invalid.
CissPhysicalDevice::SlotDrive* CissPhysicalDevice::Slot() const { return static_cast<SlotDrive*>(Drive()); }

bool CissPhysicalDevice::IsReady() const { return Drive() && Slot()->Ready(); }

// Does not test for a missing drive, so Bind must have run.
uint8_t CissPhysicalDevice::DriveType() const { return Slot()->Type(); }

// For a slot, target is the slot number and lun the target of its backplane: slot 3 on backplane 6
// is bound as target 3, lun 6. For a drive the lun passed in is ignored and 0 is used.
void CissPhysicalDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus, uint8_t type,
                              const uint8_t* address) {
    SetAddress(adapter, target, 0, bus);
    type_ = type;
    uint8_t copy[8] = {};
    if (address) std::memcpy(copy, address, sizeof copy);
    if (type == kSlotType) {
        AdoptDrive(std::make_unique<SlotDrive>(adapter, bus, target, lun, type, address ? copy : nullptr));
        // SetAddress above stored lun 0, so the backplane's target is put back for a slot.
        lun_ = lun;
    } else {
        AdoptDrive(std::make_unique<SlotDrive>(adapter, bus, target, 0, type, address ? copy : nullptr));
        // Only a drive has its geometry read here; a slot may be empty at this point.
        if (IsReady()) SetMediaGeometry(Drive()->GetTotalBlocks(nullptr), Drive()->GetBlockSize(nullptr));
    }
    if (!IsReady()) AddAccessWarningNodes();
}

bool CissPhysicalDevice::Shutdown(DLRequest* request, DLReply* reply) {
    if (IsSlot()) return DiagnosticDevice::Shutdown(request, reply);
    return HardDiskDevice::Shutdown(request, reply);
}

// Calls the base identification directly and not the one of HardDiskDevice. An unready unit is
// logged and gets no tests, yet the result is true.
bool CissPhysicalDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsReady()) {
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    return AddTests(TestTable());
}

// Sends nothing and leaves the sense and retry records untouched, unlike the three methods below,
// which report not supported through the sense area.
int CissPhysicalDevice::WriteBlocksRetry(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA*, RetryRecord*) {
    return 0;
}
int CissPhysicalDevice::WriteBuffer(unsigned char*, uint32_t, unsigned char, uint32_t, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
int CissPhysicalDevice::ReadBuffer(unsigned char*, uint32_t, unsigned char, uint32_t, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
int CissPhysicalDevice::ReadDefectData(unsigned char*, unsigned short, unsigned char, bool, bool, SENSE_AREA* s) {
    return NotSupported(s);
}

void CissPhysicalDevice::SetDriveAddress(const uint8_t* address) {
    // Null keeps the address stored before; it does not clear it.
    if (address) std::memcpy(drive_address_, address, sizeof drive_address_);
}

void CissPhysicalDevice::SaveBusItems(const char* section, uint8_t bus, uint8_t target) {
    SaveCfgVerificationItemEx(section, "ScsiBus", std::to_string(bus).c_str());
    SaveCfgVerificationItemEx(section, "ScsiDeviceId", std::to_string(target).c_str());
}

void CissPhysicalDevice::SaveDiskRpm(const char* section) {
    if (!IsReady()) return;
    // A rate of 0 saves no item.
    if (const unsigned short rpm = Drive()->GetRotationalRate())
        SaveCfgVerificationItemEx(section, "DiskRPM", std::to_string(rpm).c_str());
}
