#include "scsi_storage_units.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/resources.h"
#include "zvx_util.h"

namespace scsimod {
namespace {

constexpr const char* kDriveIni = ".\\drive.ini";
// Section of each list, in the order of DriveList.
constexpr const char* kDriveSections[kDriveListCount] = {"CD-RWM Drive",   "DVD ROM",        "DVD-RW Drive",
                                                         "DVD-RAM",        "DVDplusR Drive", "Combo Drive"};

// Product identifications of the built-in kinds, as module strings.
constexpr uint32_t kArrayVolumeIds[] = {7410, 7409};
constexpr uint32_t kLS120Ids[] = {7402};
constexpr uint32_t kZipIds[] = {7403, 7419};
constexpr uint32_t kJazIds[] = {7408};
constexpr uint32_t k1394Ids[] = {7411, 7427};
constexpr uint32_t kCardReaderIds[] = {7428, 7429, 7430};

// The model code of the one CD-RW drive that also answers as a DVD drive,
// and the beginnings of the maker's array-controller products with the
// number of characters compared.
constexpr const char* kCdRwModelCode = "VS-CW";
constexpr struct {
    const char* text;
    size_t length;
} kArrayControllerPrefixes[] = {{"Array", 5}, {"VSAC", 4}, {"VA", 2}, {"ARRAY", 5}};

constexpr uint8_t kTypeDisk = 0, kTypeTape = 1, kTypeProcessor = 3, kTypeCdRom = 5, kTypeOptical = 7,
                  kTypeChanger = 8, kTypeArrayController = 12;
constexpr int kSlotPages = 16;

// A probe object for the backplane's slot pages, addressed through the
// array LUN address the unit was found with.
class BackplaneProbe : public VslSCSI {
public:
    BackplaneProbe(const DEVICE_DATA& unit) : VslSCSI(unit.adapter, unit.bus, unit.target, 0, kTypeProcessor) {
        std::memcpy(ciss_address_, unit.ciss_address, sizeof ciss_address_);
        ciss_address_ptr_ = ciss_address_;
    }
};

class DriveProbe : public VslHardDrive {
public:
    using VslHardDrive::VslHardDrive;
    bool bound() const { return ready_ != 0; }
};

bool append(UnitList* list, const DEVICE_DATA& unit) {
    if (list->count >= kMaxUnits) return false;
    list->units[list->count++] = unit;
    return true;
}

// One entry per slot of a backplane: target = slot, lun = the processor's
// target, occupied in the array-drive flag.
void add_slots(UnitList* list, const DEVICE_DATA& backplane) {
    BackplaneProbe probe(backplane);
    for (int p = 0; p < kSlotPages; ++p) {
        unsigned char page[8] = {};
        SENSE_AREA sense{};
        if (probe.ReceivePage(static_cast<unsigned char>(p), page, sizeof page, &sense) != ZVX_SCSI_DONE) return;
        if (page[2] & 0x80) return;
        DEVICE_DATA slot{};
        slot.adapter = backplane.adapter;
        slot.bus = backplane.bus;
        slot.target = static_cast<uint8_t>(p);
        slot.lun = backplane.target;
        slot.peripheral_type = kTypeDriveSlot;
        slot.array_drive = page[2] & 1;
        std::memcpy(slot.ciss_address, backplane.ciss_address, sizeof slot.ciss_address);
        if (!append(list, slot)) return;
    }
}

void trace_list(const UnitList& list) {
    OutputDebugStringW95("\n");
    for (int i = 0; i <= list.count; ++i) {
        const DEVICE_DATA& d = list.units[i];
        OutputDebugStringW95("DeviceList[%d] = %d at (%d (bus %d), %d, %d)  %.64s %.64s %.64s\n", i, d.peripheral_type,
                             d.adapter, d.bus, d.target, d.lun, d.vendor, d.product, d.revision);
    }
}

std::string module_text(uint32_t id) {
    std::string s;
    plat::find_string(plat::module_find("MOD_SCSI.DLL"), id, plat::kLangEnglish, &s);
    return s;
}

template <size_t N>
bool matches(const char* product, const uint32_t (&ids)[N]) {
    return ProductMatchesIds(product, ids, static_cast<int>(N));
}

bool in_list(const DEVICE_DATA& u, const DriveLists& lists, DriveList which) {
    return ProductMatchesList(u.product, lists.entries[which]);
}

// An ATA disk that a SCSI-to-ATA translation (libata, a SATA port's
// translation layer) shows as a SCSI unit: the translation puts "ATA" in
// the vendor field. The disk module owns it, through its IDENTIFY data,
// SMART and self-tests; ATAPI units answer with their own vendor.
bool is_ata_disk(const DEVICE_DATA& u) {
    if (std::strncmp(u.vendor, "ATA", 3) != 0) return false;
    for (size_t i = 3; i < sizeof u.vendor && u.vendor[i]; ++i)
        if (u.vendor[i] != ' ') return false;
    return true;
}

}  // namespace

void WalkUnits(UnitList* list, const ControllerProbe& is_controller) {
    *list = UnitList{};
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters() & 0xFF);
    for (uint8_t a = 0; a < adapters; ++a) {
        const uint8_t buses = GetNumberOfBuses(a);
        for (unsigned b = 0; b < buses; ++b)
            for (uint8_t t = 0; t < 16; ++t) {
                const uint8_t luns = b == 0 ? 8 : 2;
                bool controller_checked = false;
                for (uint8_t l = 0; l < luns;) {
                    DEVICE_DATA unit{};
                    unit.adapter = a;
                    unit.bus = static_cast<uint8_t>(b);
                    unit.target = t;
                    unit.peripheral_type = kScsiNoUnit;
                    // A physical drive behind an array controller answers at
                    // lun index 1, addressed as lun 0.
                    if (l == 1) GetArrayDriveInformation(&unit, 0);
                    if (unit.peripheral_type == kScsiNoUnit) {
                        unit.lun = l;
                        GetDriveInformation(&unit);
                    }
                    const uint8_t type = unit.peripheral_type;
                    if (type != kScsiNoUnit && !controller_checked && is_controller && is_controller(a, t, l)) {
                        // The same address is probed again for the unit's own type.
                        controller_checked = true;
                        DEVICE_DATA c{};
                        c.adapter = a;
                        c.bus = unit.bus;
                        c.target = t;
                        c.lun = l;
                        c.peripheral_type = kTypeTapeController;
                        append(list, c);
                        continue;
                    }
                    controller_checked = false;
                    ++l;
                    if (type == kScsiNoUnit && IsSilentUnit(a, unit.bus, t, unit.lun)) {
                        unit.peripheral_type = kTypeSilentUnit;
                        append(list, unit);
                        continue;
                    }
                    if (type == kScsiNoUnit || (type == kTypeTape && unit.array_drive)) continue;
                    if (type == kTypeOptical && list->count > 0) {
                        // The optical half of a PD/CD drive takes over the entry
                        // of its CD half, keeping that half's identity.
                        DEVICE_DATA& last = list->units[list->count - 1];
                        last.peripheral_type = type;
                        last.adapter = unit.adapter;
                        last.bus = unit.bus;
                        last.target = unit.target;
                        last.lun = unit.lun;
                        last.removable = unit.removable;
                        continue;
                    }
                    if (!append(list, unit)) continue;
                    if (type == kTypeProcessor) add_slots(list, unit);
                }
            }
    }
    list->units[list->count] = DEVICE_DATA{};
    list->units[list->count].peripheral_type = kScsiNoUnit;
    trace_list(*list);
}

void LoadDriveLists(DriveLists* lists) {
    for (int n = 1; n <= kListEntries; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "Entry%d", n);
        for (int s = 0; s < kDriveListCount; ++s) {
            char value[kListText] = {};
            ReadIniString(kDriveSections[s], key, "", value, sizeof value, kDriveIni);
            value[kListText - 1] = '\0';
            if (value[0]) std::memcpy(lists->entries[s][n - 1], value, kListText);
        }
    }
}

bool ProductMatchesList(const char* product, const char (*list)[kListText]) {
    for (int i = 0; i < kListEntries && list[i][0]; ++i) {
        char entry[kListText + 1] = {};
        std::memcpy(entry, list[i], kListText);
        if (std::strstr(product, entry)) return true;
    }
    return false;
}

bool ProductMatchesIds(const char* product, const uint32_t* ids, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string text = module_text(ids[i]);
        if (!text.empty() && std::strstr(product, text.c_str())) return true;
    }
    return false;
}

bool IsHardDrive(const DEVICE_DATA& unit) {
    // On the unit's own bus, where its device binds.
    DriveProbe drive(unit.adapter, unit.target, unit.lun, kTypeDisk, unit.bus);
    if (drive.bound()) {
        if (drive.GetNumberOfCylinders() != 0) return true;
        // Disks of today may have no geometry page at all: a fixed unit that
        // refuses the page as an illegal request but reports blocks is a
        // hard drive too.
        unsigned char page[255] = {};
        SENSE_AREA sense{};
        if (drive.ModeSense(page, sizeof page, 0x04, true, &sense) == ZVX_SCSI_DONE || (sense.sense_key & 0x0F) != 5)
            return false;
        return !unit.removable && drive.GetTotalBlocks(nullptr) != 0;
    }
    return IsWindowsVersion(3);
}

bool IsEmulatorUnit(const DEVICE_DATA& unit) {
    char vendor[sizeof unit.vendor + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(vendor, unit.vendor, sizeof unit.vendor);
    std::memcpy(product, unit.product, sizeof unit.product);
    return IsEmulator(vendor, product);
}

Classification ClassifyUnit(const DEVICE_DATA& unit, const DriveLists& lists, const UnitTests& tests) {
    // Texts of the record end within their fields.
    DEVICE_DATA u = unit;
    u.vendor[sizeof u.vendor - 1] = u.product[sizeof u.product - 1] = u.revision[sizeof u.revision - 1] = '\0';
    const char* product = u.product;
    switch (u.peripheral_type) {
    case kTypeDisk:
        if (matches(product, kArrayVolumeIds)) return {UnitKind::kDiskArray};
        if (matches(product, kLS120Ids)) return {UnitKind::kLS120};
        if (matches(product, kZipIds)) return {UnitKind::kZip};
        if (matches(product, kJazIds)) return {UnitKind::kJaz};
        if (matches(product, k1394Ids)) return {UnitKind::kHardDisk1394};
        if (matches(product, kCardReaderIds)) return {UnitKind::kHardDrive};
        if (u.array_drive) return {UnitKind::kArrayDrive, tests.is_emulator(u)};
        if (is_ata_disk(u)) return {};
        if (tests.is_hard_drive(u)) return {UnitKind::kHardDrive};
        if (tests.is_emulator(u)) return {UnitKind::kHardDrive, true};
        return {};
    case kTypeTape:
        return {UnitKind::kTape};
    case kTypeProcessor:
        if (std::strncmp(u.vendor, "Promise", 7) == 0 || std::strncmp(u.vendor, "Adaptec", 7) == 0) return {};
        return {UnitKind::kBackplane};
    case kTypeCdRom:
        if (!product[0]) return {};
        if (in_list(u, lists, kDvdRamList)) return {UnitKind::kDvdRam};
        if (in_list(u, lists, kDvdRwList)) return {UnitKind::kDvdRw};
        if (in_list(u, lists, kDvdPlusRList)) return {UnitKind::kDvdPlusR};
        if (in_list(u, lists, kComboList)) return {UnitKind::kCombo};
        if (in_list(u, lists, kDvdRomList)) {
            if (std::strstr(product, kCdRwModelCode) && std::strstr(product, "CD-RW"))
                return in_list(u, lists, kCdRwmList) ? Classification{UnitKind::kCdRwm} : Classification{};
            return {UnitKind::kDvd};
        }
        if (in_list(u, lists, kCdRwmList)) return {UnitKind::kCdRwm};
        return {UnitKind::kCdRom};
    case kTypeOptical:
        return {in_list(u, lists, kDvdRamList) ? UnitKind::kDvdRam : UnitKind::kPdCd};
    case kTypeChanger:
        return {UnitKind::kChanger};
    case kTypeTapeController:
        return {UnitKind::kTapeController};
    case kTypeArrayController:
        for (const auto& p : kArrayControllerPrefixes)
            if (std::strncmp(product, p.text, p.length) == 0) return {UnitKind::kArrayController};
        return {};
    case kTypeDriveSlot:
        return {UnitKind::kDriveSlot};
    case kTypeSilentUnit:
        return {UnitKind::kSilent};
    default:
        return {};
    }
}

}  // namespace scsimod
