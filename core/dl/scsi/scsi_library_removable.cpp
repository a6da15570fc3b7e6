// The library's factories of the removable-disk drives, the 1394 hard
// drive and the array volume.
#include <cstdio>
#include <cstring>
#include <string>

#include "scsi_library.h"
#include "scsi_removable_device.h"
#include "scsi_roster.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr size_t kKeywordLength = 79;
constexpr size_t kDescriptionSize = 80;
constexpr size_t kStatusLength = 255;
constexpr uint32_t kQueryingText = 2005;
constexpr uint32_t k1394ControllerText = 7234;

// A load that writes nothing leaves the zeroed buffer, so the caller gets an empty text.
std::string library_text(const DiagnosticLibrary& lib, uint32_t id) {
    char text[256] = {};
    lib.LoadModuleString(id, text, sizeof text);
    return text;
}

// The number is at the end and is what the cut removes first, so the text has to stay a few
// characters short of the limit.
std::string numbered(const std::string& text, int n) { return (text + std::to_string(n)).substr(0, kKeywordLength); }

// A constructor has no address to store in a table, so this wraps that of D in a plain function.
// All instances share one signature, which lets a DiskUnitKind row name the class to create.
template <class D>
DiskUnitDevice* make_unit_device(const char* t, const char* d, const char* k, int32_t id, DiagnosticLibrary* l,
                                 int32_t p, ScsiState& state, DLTestTable tests) {
    return new D(t, d, k, id, l, p, state, tests);
}

}  // namespace

// One row describes a kind of unit to CreateDiskUnitDevice. The rows below are filled by position,
// so a member added or moved here must be matched in each of them; the last two have defaults and
// may be left out.
struct SCSIDiagnosticLibrary::DiskUnitKind {
    uint32_t keyword, title;
    const char* section;
    const char* led_key;  // none when null
    uint16_t family;
    int16_t type_code;
    // Besides clearing the needs-media setting, true makes the factory show, save and add a node
    // for the capacity.
    bool clear_needs_media;
    DiskUnitDevice* (*make)(const char*, const char*, const char*, int32_t, DiagnosticLibrary*, int32_t, ScsiState&,
                            DLTestTable);
    const DLTestTable* tests;
    // The heading carries the title text; the section's number is always 1.
    bool heading_kind = true;
    bool section_one = false;
};

bool SCSIDiagnosticLibrary::CreateZipDevice(int entry, int number) {
    static const DiskUnitKind kind{7006, 2056, "Zip Drive", "ZipDrive", 16, kDeviceZip, false,
                                   make_unit_device<ZipDevice>, &kZipTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreatejazDevice(int entry, int number) {
    static const DiskUnitKind kind{7010, 2055, "Jaz Drive", "JazDrive", 16, kDeviceJaz, false,
                                   make_unit_device<jazDevice>, &kJazTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

// The last two values depart from the defaults: the heading gets id 0 instead of the title's, and
// the section is "Floppy Drive 1" whatever the number. Keyword and title still carry the real
// number.
bool SCSIDiagnosticLibrary::CreateLS120Device(int entry, int number) {
    static const DiskUnitKind kind{7002, 2021, "Floppy Drive", "LS120", 65, kDeviceDisk, false,
                                   make_unit_device<LS120Device>, &kLs120Tests, false, true};
    return CreateDiskUnitDevice(entry, number, kind);
}

// The null means that no LED test address is saved for this kind.
bool SCSIDiagnosticLibrary::CreateHardDisk1394Device(int entry, int number) {
    static const DiskUnitKind kind{7014, 2107, "1394 Hard Drive", nullptr, 65, kDeviceDisk, true,
                                   make_unit_device<HardDisk1394Device>, &kHardDisk1394Tests};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDiskArrayDevice(int entry, int number) {
    static const DiskUnitKind kind{7011, 2097, "Disk Array", nullptr, 65, kDeviceDisk, true,
                                   make_unit_device<DiskArrayDevice>, &kDiskArrayTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

// Builds the device from the row and the unit: keyword, id and title first, then the object, its
// settings and binding, the inspect items, the saved section and the nodes, with Identify last.
// False when there is no id, no usable device, or Identify fails.
bool SCSIDiagnosticLibrary::CreateDiskUnitDevice(int entry, int number, const DiskUnitKind& kind) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const std::string keyword = numbered(library_text(*this, kind.keyword), number);
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const std::string title = numbered(library_text(*this, kind.title) + " ", number);
    char description[kDescriptionSize];
    GetUnitDescription(unit, description, sizeof description);
    SendStatusMessage((library_text(*this, kQueryingText) + description).substr(0, kStatusLength).c_str(), -1);

    // The object is created through the row's function and read back by id, so the rest works on
    // what the library holds under that id.
    SetDevice(kind.make(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_, *kind.tests), id);
    auto* device = dynamic_cast<DiskUnitDevice*>(GetDevice(id));
    if (!device) return false;
    if (kind.led_key) {
        char address[48];
        // Adapter 1, target 5, lun 0 is saved as "1,5,0". Three ints of full length and two commas
        // still fit the buffer.
        std::snprintf(address, sizeof address, "%d,%d,%d", unit.adapter, unit.target, unit.lun);
        SaveZVXItemEx("Super LED Test", kind.led_key, address);
    }
    device->SetErrorFamily(kind.family);
    device->SetDeviceTypeCode(kind.type_code);
    if (kind.clear_needs_media) device->SetNeedsMedia(0);
    // The array volume is bound with its bus as well, through a four-value Bind that is called on
    // its own class; the other kinds take three values.
    auto* array = dynamic_cast<DiskArrayDevice*>(device);
    if (array) array->Bind(unit.adapter, unit.bus, unit.target, unit.lun);
    else device->Bind(unit.adapter, unit.target, unit.lun);

    // One byte more than the fields, zero-filled, so that the copies end in a terminator even when
    // a field is full.
    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    const bool capacity = kind.clear_needs_media;  // the fixed units show their size
    device->AddModelHeading(kind.heading_kind ? kind.title : 0, kStorageCategory, description);
    if (capacity) device->AddCapacityInspectItem(kStorageCategory);
    device->AddFirmwareInspectItem(kStorageCategory, revision);
    if (!dynamic_cast<HardDisk1394Device*>(device)) device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // For number 2 a Zip drive gets "Zip Drive 2".
    std::snprintf(section, sizeof section, "%s %d", kind.section, kind.section_one ? 1 : number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    if (capacity) device->SaveSize(section);
    // These extras go by the object's class and not by the row, so a new kind gets none of them
    // until it is added here. A Zip drive gets two: the SCSI id it shares with the Jaz drive, and
    // the controller position.
    if (auto* ls120 = dynamic_cast<LS120Device*>(device)) ls120->SaveTriModeItem(section);
    if (dynamic_cast<HardDisk1394Device*>(device)) device->SaveController(section, k1394ControllerText);
    if (dynamic_cast<ZipDevice*>(device) || dynamic_cast<jazDevice*>(device)) device->SaveScsiDeviceId(section);
    if (dynamic_cast<ZipDevice*>(device)) device->SaveControllerPosition(section);

    device->AddFirmwareNode(revision);
    if (capacity) device->AddCapacityNode();
    device->AddAddressNodes();
    return device->Identify();
}
