// The factories of the storage behind an array controller: its physical
// drives, the controller itself, SCSI backplanes and their drive slots.
#include <cstdio>
#include <cstring>
#include <string>

#include "scsi_array_device.h"
#include "scsi_library.h"
#include "scsi_roster.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

// Applied by numbered(), so titles are held to this length as well as keywords.
constexpr size_t kArrayKeywordLength = 79;
constexpr size_t kArrayDescriptionSize = 80;
constexpr size_t kArrayStatusLength = 255;

enum : uint32_t {
    kArrayQueryingText = 2005,
    kRaidDriveTitle = 2111,
    kArrayControllerTitle = 2112,
    kArrayEmulatorTitle = 2119,
    kBackplaneTitle = 2120,
    kRaidDriveKeyword = 7019,
    kArrayControllerKeyword = 7020,
    kArrayEmulatorKeyword = 7081,
    kBackplaneKeyword = 7083,
};

// The buffer starts zeroed, so a load that writes nothing yields an empty text instead of whatever
// was on the stack.
std::string array_text(const DiagnosticLibrary& lib, uint32_t id) {
    char text[256] = {};
    lib.LoadModuleString(id, text, sizeof text);
    return text;
}

// The cut falls on the end, where the number stands, so the text must leave room for it: 77
// characters still take a two-digit number, 79 take none. Callers that build a title add the space
// before the number themselves; keywords get the number straight after the text.
std::string numbered(const std::string& text, int n) { return (text + std::to_string(n)).substr(0, kArrayKeywordLength); }

// The unit's text fields, ended within their size.
struct UnitTexts {
    // Each array is one byte longer than its field and zero-filled before this body runs, so a
    // field that uses its full width still ends in a terminator.
    explicit UnitTexts(const DEVICE_DATA& u) {
        std::memcpy(product, u.product, sizeof u.product);
        std::memcpy(revision, u.revision, sizeof u.revision);
    }
    char product[sizeof(DEVICE_DATA::product) + 1] = {};
    char revision[sizeof(DEVICE_DATA::revision) + 1] = {};
};

// Eight zero bytes count as no address; a single non-zero byte among them is enough to make it
// one.
bool has_address(const uint8_t* a) {
    static const uint8_t zero[8] = {};
    return std::memcmp(a, zero, sizeof zero) != 0;
}

}  // namespace

// Makes the device for a physical drive or, with emulator set, a drive emulator; the flag picks
// the keyword, the title and the saved section's name, while class and test table stay the same.
// The entry must index a unit of the last discovery, as it is not checked here. False means no
// device id, no usable device, or a failed Identify.
bool SCSIDiagnosticLibrary::CreateArrayDriveDevice(int entry, int number, bool emulator) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const std::string keyword = numbered(array_text(*this, emulator ? kArrayEmulatorKeyword : kRaidDriveKeyword), number);
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const uint32_t kind_title = emulator ? kArrayEmulatorTitle : kRaidDriveTitle;
    const std::string title = numbered(array_text(*this, kind_title) + " ", number);
    char description[kArrayDescriptionSize];
    GetUnitDescription(unit, description, sizeof description);
    SendStatusMessage((array_text(*this, kArrayQueryingText) + description).substr(0, kArrayStatusLength).c_str(), -1);

    // root_index_ is passed to the constructor, which is why EnsureRootNode has to come first. The
    // object is then fetched back by its id, and a null or another class ends the factory before a
    // setter is called on it.
    SetDevice(new CissPhysicalDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                     kArrayMemberTests),
              id);
    auto* device = dynamic_cast<CissPhysicalDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(65);
    device->SetDeviceTypeCode(kDeviceDisk);
    device->SetNeedsMedia(0);
    // The order here is adapter, target, lun, bus, whereas the backplane's Bind takes the bus
    // second. The values are plain numbers, so a swapped pair would still compile.
    device->Bind(unit.adapter, unit.target, unit.lun, unit.bus, unit.peripheral_type, unit.ciss_address);

    const UnitTexts texts(unit);
    device->AddModelHeading(kind_title, kStorageCategory, description);
    device->AddCapacityInspectItem(kStorageCategory);
    device->AddFirmwareInspectItem(kStorageCategory, texts.revision);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // Drives and emulators use different section names, so drive 1 and emulator 1 do not write
    // over each other's saved items.
    std::snprintf(section, sizeof section, "%s %d", emulator ? "SCSI Drive Emulator" : "SCSI Hard Drive", number);
    device->SaveModel(section, texts.product);
    device->SaveFirmware(section, texts.revision);
    device->SaveSize(section);
    device->SaveDiskRpm(section);
    device->SaveBusItems(section, unit.bus, unit.target);

    device->AddFirmwareNode(texts.revision);
    device->AddCapacityNode();
    device->AddAddressNodes();
    // Identify comes last, when the binding, the inspect items and the nodes are in place, and its
    // result is the factory's.
    return device->Identify();
}

// Follows the same steps as the drive factory, but also reads a serial number and numbers its
// saved section from a separate count.
bool SCSIDiagnosticLibrary::CreateBackplaneDevice(int entry, int number) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const std::string keyword = numbered(array_text(*this, kBackplaneKeyword), number);
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const std::string title = numbered(array_text(*this, kBackplaneTitle) + " ", number);
    char description[kArrayDescriptionSize];
    GetUnitDescription(unit, description, sizeof description);
    SendStatusMessage((array_text(*this, kArrayQueryingText) + description).substr(0, kArrayStatusLength).c_str(), -1);

    SetDevice(new BackplaneDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                  kBackplaneTests),
              id);
    auto* device = dynamic_cast<BackplaneDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(71);
    device->SetDeviceTypeCode(kDeviceBackplane);
    // An all-zero address is handed on as null, so the device is not given a pointer to eight
    // empty bytes as if they addressed something.
    device->Bind(unit.adapter, unit.bus, unit.target, unit.lun, has_address(unit.ciss_address) ? unit.ciss_address : nullptr);

    // Zeroed first, so that the inspect item and the node below get an empty string if the call
    // writes no serial number.
    char serial[64] = {};
    GetDriveSerialNumber(unit.adapter, unit.target, unit.lun, serial, sizeof serial, unit.bus);
    const UnitTexts texts(unit);
    device->AddModelHeading(kBackplaneTitle, kStorageCategory, description);
    device->AddSerialInspectItem(kStorageCategory, serial);
    device->AddFirmwareInspectItem(kStorageCategory, texts.revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // The section's number comes from the shared backplane count and not from the number argument:
    // with a count of 2 it is "Harddrive Backplane 3". The count must be read before
    // IncrementBackplanes is called, or the name would be based on the changed count.
    std::snprintf(section, sizeof section, "%s %d", "Harddrive Backplane", static_cast<int>(GetNumberOfBackplanes()) + 1);
    IncrementBackplanes();
    device->SaveModel(section, texts.product);
    device->SaveFirmware(section, texts.revision);
    SaveCfgVerificationItemEx(section, "FanCount", std::to_string(device->GetFanCount()).c_str());

    device->AddSerialNode(serial);
    device->AddFirmwareNode(texts.revision);
    device->AddAddressNodes();
    // This backplane has no tests of its own.
    if (std::strstr(description, "GEM318P")) return true;
    // The early return above skips just this call. That unit keeps the items and nodes added so
    // far and counts as a success.
    return device->Identify();
}

// The controller gets an empty test table and no nodes for firmware or address; what it
// contributes is its inspect items and the saved section.
bool SCSIDiagnosticLibrary::CreateArrayControllerDevice(int entry, int number) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const std::string keyword = numbered(array_text(*this, kArrayControllerKeyword), number);
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const std::string title = numbered(array_text(*this, kArrayControllerTitle) + " ", number);
    char description[kArrayDescriptionSize];
    GetUnitDescription(unit, description, sizeof description);
    SendStatusMessage((array_text(*this, kArrayQueryingText) + description).substr(0, kArrayStatusLength).c_str(), -1);

    // The controller itself is inventory only: no tests.
    SetDevice(new ArrayControllerDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_, {}),
              id);
    auto* device = dynamic_cast<ArrayControllerDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(66);
    device->SetDeviceTypeCode(kDeviceOptical);
    device->Bind(unit.adapter, unit.target, unit.lun);

    const UnitTexts texts(unit);
    device->AddModelHeading(kArrayControllerTitle, kStorageCategory, description);
    device->AddFirmwareInspectItem(0, texts.revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    std::snprintf(section, sizeof section, "%s %d", "Array Controller", number);
    // One call saves the section's items here, in place of the separate model and firmware calls
    // of the drive and backplane factories.
    device->SaveControllerItems(section);
    return device->Identify();
}

// Makes a device for a drive slot, occupied or empty. The unit at entry supplies adapter, bus and
// lun, while the slot number stands in for the target and the address comes from the caller. That
// address must not be null and must have at least seven bytes, since byte 6 is read below.
bool SCSIDiagnosticLibrary::CreateSlotDevice(int entry, int slot, const uint8_t* address) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    char title[32];
    std::snprintf(title, sizeof title, "Slot %d", slot);
    // The slot's title takes the place of a vendor and product description, in this line and in
    // the model heading; the device's own description says whether the slot is occupied.
    SendStatusMessage((array_text(*this, kArrayQueryingText) + title).substr(0, kArrayStatusLength).c_str(), -1);

    // Each slot its own keyword ("Slot0", ...), or they would share one
    // section of VN_REM.INI and a remote list could name none of them.
    const std::string keyword = NumberedKeyword("Slot", slot);
    SetDevice(new CissPhysicalDevice(title, unit.array_drive ? "occupied" : "empty", keyword.c_str(), id, this,
                                     root_index_, state_, kArrayMemberTests),
              id);
    auto* device = dynamic_cast<CissPhysicalDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(65);
    device->SetDeviceTypeCode(kDeviceDisk);
    device->SetNeedsMedia(0);
    // The slot is narrowed to eight bits, so slot numbers have to stay within 0 to 255 to remain
    // distinct.
    device->Bind(unit.adapter, static_cast<uint8_t>(slot), unit.lun, unit.bus, CissPhysicalDevice::kSlotType, address);
    device->SetDriveAddress(address);
    device->AddModelHeading(kRaidDriveTitle, kStorageCategory, title);
    AddInspectBlankLines(kStorageCategory, false, 1);
    device->AddAddressNodes();
    // The result is held back because the addressable flag is set after Identify, whether that
    // succeeded or not. The flag is 1 when byte 6 of the address is not zero.
    const bool result = device->Identify();
    device->SetSlotAddressable(address[6] != 0 ? 1 : 0);
    return result;
}
