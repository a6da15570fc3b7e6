// Identification: which drives become devices of the module, under which
// nodes, with which names, information nodes, saved and configuration items
// and inventory lines.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "disk_drive_commands.h"
#include "disk_ids.h"
#include "disk_library.h"
#include "disk_roster.h"
#include "disk_usb_storage_list.h"
#include "disk_variants.h"
#include "dl_text.h"
#include "platform/disk_port.h"
#include "platform/registry.h"
#include "zvx_eng.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

namespace {

// Win32 values for plat::device_open: generic read and write access, both share bits, and open
// only what exists. Drives are opened shared, so other holders of the same drive do not have to
// let go of it first.
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
// Sizes the class table in BuildPhysicalDriveDevices and bounds the three loops that index it, so
// drive numbers run from 0 to 7.
constexpr int kMaxPhysicalDrives = 8;
constexpr int kMaxCfgSection = 20;
constexpr uint32_t kHklm = 0x80000002u;

// The format must take one string and then one int, in that order. A result longer than 159
// characters is cut, not overrun.
std::string format(const char* f, const char* a, int n) {
    char b[160];
    std::snprintf(b, sizeof b, f, a, n);
    return b;
}

// The text of the selected Ultra DMA mode bit (IDENTIFY word 88, high byte).
uint32_t udma_text_id(uint8_t mode) {
    // Only a value with exactly one of bits 0 to 6 set matches, and the seven string ids must be
    // consecutive. Mode 0x20 matches at i = 5 and gives kStrUdma16 + 5; 0, 0x80 or two bits at
    // once fall through to "not enabled".
    for (unsigned i = 0; i < 7; ++i)
        if (mode == 1u << i) return kStrUdma16 + i;
    return kStrUdmaNotEnabled;
}

// ATA stores 32-bit values low word first, so the word after the named one supplies the upper
// half: 0x5678 followed by 0x1234 gives 0x12345678.
uint32_t words_32(const uint8_t* id, size_t word) {
    return IdentifyWord(id, word) | uint32_t(IdentifyWord(id, word + 1)) << 16;
}

// The usual flash sizes a card's capacity is shown as.
uint32_t round_flash(uint32_t mb) {
    // Both ends of a range belong to it and the ranges do not overlap, so the order of the rows
    // does not matter. 61 MB becomes 64, while 100 MB lies between two ranges and comes back
    // unchanged.
    static const struct {
        uint32_t low, high, size;
    } sizes[] = {{5, 14, 8}, {21, 39, 32}, {56, 79, 64}, {116, 139, 128}, {241, 269, 256}, {491, 529, 512}};
    for (const auto& s : sizes)
        if (mb >= s.low && mb <= s.high) return s.size;
    return mb;
}

// IDENTIFY in the 524-byte pass-through form, for hard drives the RAID
// port drivers do not present.
bool IdePassThroughIdentify(uint8_t* buffer, const DiskDevice& device, plat::Handle handle, bool raidPort) {
    // The buffer is left untouched when the drive does not qualify, so callers may read it only
    // after true. Bit 0x80 of the drive number marks a hard drive.
    if (raidPort || device.GetDeviceType() != kDeviceTypeHardDrive || !(device.GetDriveNumber() & 0x80)) return false;
    // 0xEC is the ATA IDENTIFY DEVICE command. The low bit of the drive number picks the
    // device/head value: 0x80 gives 0xA0, the master, and 0x81 gives 0xB0, the slave.
    return IdePassThroughData(handle, 0xEC, (device.GetDriveNumber() & 1) ? 0xB0 : 0xA0, false, buffer);
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------

int32_t DiskDiagnosticLibrary::AddParentNode(uint32_t nameId) {
    return AddGroupNode(kStorageCategory, AddModuleMessage(nameId, nullptr));
}

// The label is a module string id and the value is free text, so each becomes a message through
// its own call before the node is hung under the device's record.
void DiskDiagnosticLibrary::AddInfoNode(int32_t deviceRecord, uint32_t labelId, const char* value) {
    const MessageHandle label = AddModuleMessage(labelId, nullptr);
    AddGroupNode(kStorageCategory, label, deviceRecord, AddMsgEx(value));
}

// Probes "prefix n" upward from first until a section is missing: with "X 1" and "X 2" present, a
// first of 1 yields 3. The probing ends at 20, which is returned without being looked up, and a
// first of 20 or more comes back as it is.
int DiskDiagnosticLibrary::NextFreeCfgSectionNumber(const char* prefix, int first) {
    int n = first;
    while (n < kMaxCfgSection && DoesCfgVerificationSectionExist(format("%s %d", prefix, n).c_str())) ++n;
    return n;
}

// Writes the inventory block of one hard drive: heading, detail lines, and the VigilMark verdict
// if the driver handle is open. A zero capacity or an empty serial drops its line, while the
// firmware line is written even when empty. BuildPhysicalDriveDevices passes pointers to its own
// local buffers in the record.
void DiskDiagnosticLibrary::AddDriveInspectItems(const DriveInspectRecord& d) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s", d.model, Text(d.kindId));
    AddInspectHeadingText(kStorageCategory, false, line, 1);
    if (d.capacityMb) {
        std::snprintf(line, sizeof line, "%ld MB", static_cast<long>(d.capacityMb));
        AddInspectItemIdText(kStorageCategory, false, kStrCapacity, line, 2);
    }
    if (d.serial && d.serial[0]) AddInspectItemIdText(kStorageCategory, false, kStrSerialNumber, d.serial, 2);
    AddInspectItemIdText(kStorageCategory, false, kStrFirmwareRevision, d.firmware ? d.firmware : "", 2);
    // Class 2 is the one BuildPhysicalDriveDevices gives to drives counted against Intel SATA
    // ports. Each other class without the promise flag is shown as IDE.
    AddInspectItemIds(kStorageCategory, false, kStrInterface,
                      d.promise || d.driveClass == 2 ? kStrInterfaceSata : kStrInterfaceIde, 2);
    // For a Promise drive the channel is the port, and ports 0 to 3 map onto four consecutive
    // connector strings. For others it is only tested for zero, since the caller has already
    // reduced it to 0 or 1.
    uint32_t controller;
    if (d.promise) controller = d.channel <= 3 ? kStrSataConnector1 + d.channel : kStrPrimary;
    else controller = d.channel ? kStrSecondary : kStrPrimary;
    AddInspectItemIds(kStorageCategory, false, kStrController, controller, 2);
    if (!d.promise) AddInspectItemIds(kStorageCategory, false, kStrPosition, d.position ? kStrSlave : kStrMaster, 2);

    // The VigilMark status comes through the Windows 9x driver; on NT, where
    // it is not open, there is none.
    const plat::Handle driver = state_.Driver();
    if (driver != plat::kInvalidHandle) {
        uint8_t thresholds[512] = {}, data[512] = {};
        bool ok = false;
        // All three passes are made whatever the earlier ones return, and ok reflects the last one
        // alone. The index is loaded again before each request, so both requests start from the
        // drive's own number.
        for (int i = 0; i < 3; ++i) {
            uint32_t index = d.physicalIndex, got = 0;
            const bool t = plat::device_control(driver, 0x8002, thresholds, 512, &index, 4, &got);
            index = d.physicalIndex;
            const bool a = plat::device_control(driver, 0x8003, data, 512, &index, 4, &got);
            ok = t && a;
        }
        const uint16_t revision = IdentifyWord(data, 0);
        // A table that was never filled is still zero and has revision 0, so the range test
        // rejects it as well. In that case no status line is written at all, rather than an OK.
        if (ok && revision >= 1 && revision <= 24) {
            bool exceeded = false;
            for (int i = 0; i < 30 && !exceeded; ++i) {
                // Both tables hold 30 entries of 12 bytes behind a 2-byte revision, so the last
                // one ends at byte 362 of 512. In a data entry byte 0 is the attribute id, byte 1
                // the low flag byte, byte 3 the current value and byte 4 the worst value.
                const uint8_t* e = data + 2 + 12 * i;
                // Only attributes with flag bit 0, the pre-failure bit, count towards the verdict.
                // An unused, all-zero entry has the bit clear and is skipped here too, so it
                // cannot pair up with an empty threshold entry.
                if (!(e[1] & 1)) continue;
                for (int j = 0; j < 30; ++j) {
                    const uint8_t* t = thresholds + 2 + 12 * j;
                    // Thresholds are looked up by attribute id, because the entry number in one
                    // table need not match the other. An attribute without a threshold entry
                    // leaves the verdict unchanged.
                    if (t[0] != e[0]) continue;
                    // Reaching the threshold already counts as exceeded, and so does a past low.
                    // With threshold 51, a current value of 100 and a worst value of 45, the
                    // second comparison is true.
                    exceeded = t[1] >= e[3] || t[1] >= e[4];
                    break;
                }
            }
            const uint32_t status = exceeded ? kStrVigilmarkExceeded : kStrOk;
            // The category's heading is written only when the module state reports the first line,
            // so several drives can share one heading.
            if (state_.FirstVigilmarkLine()) AddInspectHeadingId(kVigilmarkCategory, false, kStrVigilmarkStatus, 0);
            char label[160];
            // The label counts from 1 while the record counts from 0: channel 0, position 1 is
            // shown as controller 1, hard drive 2.
            std::snprintf(label, sizeof label, "%s %d, %s %d:", Text(kStrController), d.channel + 1, Text(kStrHardDrive),
                          d.position + 1);
            AddInspectItemTextId(kVigilmarkCategory, false, label, status, 1);
            AddInspectItemIds(kStorageCategory, false, kStrVigilmarkStatus, status, 2);
        }
    }
    AddInspectBlankLines(kStorageCategory, false, 1);
}

// The short form for flash drives, which the caller describes by a generic name: no serial,
// firmware, controller or position lines, and no VigilMark check.
void DiskDiagnosticLibrary::AddRemovableDriveInspectItems(uint32_t kindId, const char* model, uint32_t capacityMb) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s", model, Text(kindId));
    AddInspectHeadingText(kStorageCategory, false, line, 1);
    if (capacityMb) {
        std::snprintf(line, sizeof line, "%ld MB", static_cast<long>(capacityMb));
        AddInspectItemIdText(kStorageCategory, false, kStrCapacity, line, 2);
    }
    AddInspectBlankLines(kStorageCategory, false, 1);
}

// --- diskettes ----------------------------------------------------------------------

bool DiskDiagnosticLibrary::FindUsbFloppyName(char* name, size_t size, int kind) {
    // The name is emptied first, so a caller that gets false still holds a terminated string. With
    // size 0 the buffer is not touched and only the return value tells whether there was a match.
    if (size) name[0] = '\0';
    // The controller object is given the address of the list, and the names are read from the list
    // after the walks. Declaring the list first makes it outlive the controller object.
    disk::UsbStorageList storage(this);
    USBHostController usb(&storage, disk::kUsbRecords);
    auto walk = [&](bool byInterface) {
        // A number that cannot be opened is passed over, not taken as the end, so gaps among the
        // 16 controller numbers do no harm. Attach may still leave the object closed, hence the
        // second test before the hub is walked.
        for (uint8_t n = 0; n < 16; ++n) {
            const plat::Handle h = byInterface ? usb.OpenByInterface(n) : usb.Open(n);
            if (h == plat::kInvalidHandle) continue;
            usb.Attach(h, n);
            if (usb.IsOpen()) usb.WalkRootHub();
            usb.Close();
        }
    };
    const plat::OsVersion& v = state_.Version();
    // Platform 2 with version 5.0 is Windows 2000, where the controllers are reached by interface.
    // The next test is independent of this one, so a system that meets both is walked both ways.
    if (v.platform_id == 2 && v.major == 5 && v.minor == 0) walk(true);
    if (IsWindowsVersion(ZVX_WIN_NT5) || GetWindowsVersion() == 1) walk(false);
    bool found = false;
    for (int i = 0; i < 16; ++i) {
        const char* entry = storage.GetName(i);
        // Kind 0 looks for the floppy word; any other kind accepts either the mass storage word or
        // the disk word.
        const bool match = kind == 0 ? std::strstr(entry, Text(kStrFloppyWord)) != nullptr
                                     : std::strstr(entry, Text(kStrMassStorageWord)) || std::strstr(entry, Text(kStrDiskWord));
        if (!entry[0] || !match) continue;
        // The loop goes on after a match, so with several matching entries the last one stays in
        // name. A long entry is limited to the size given.
        if (size) dlfw::copy_text(name, size, entry);
        found = true;
    }
    return found;
}

// Builds a device for each diskette drive the Windows version admits, taking its type from CMOS
// or, failing that, its name from the USB walk. Returns 1 when no device was identified, otherwise
// the outcome of the last Identify call, so an earlier failure can be covered by a later success.
int DiskDiagnosticLibrary::BuildDisketteDevices() {
    LogMessage("BuildDisketteDevices entered", kDLAllLevels);
    int result = 1;
    char ls120[8] = "";
    GetSavedZVXItemEx("Disk", "LS120", ls120, sizeof ls120);
    // The saved item names the drive to leave out: "0" excludes A and "1" excludes B. Anything
    // else gives -1, which equals no drive's index.
    const int ls120Index = ls120[0] == '0' ? 0 : ls120[0] == '1' ? 1 : -1;
    // CMOS byte 0x10 holds two drive types, the first drive in the high nibble and the second in
    // the low one. 0x43 means a 1.44 MB first drive (type 4) and a 720 KB second drive (type 3).
    const uint8_t cmos = Zvx_ReadFlatCMOSByte(0x10);
    bool driveA = false;
    int32_t parent = -1;
    bool parentMade = false;
    for (const plat::LogicalDrive& ld : plat::logical_drives()) {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(ld.letter)));
        const int index = letter - 'a';
        const bool removable = ld.type == plat::kDriveRemovable;
        // Windows 98 and ME accept removable drives A, B, D and E, and NT 5 only A and B. The NT 4
        // branch tests neither the letter nor the type.
        const bool take = (removable && std::strchr("abde", letter) && IsWindowsVersion(ZVX_WIN_98_ME)) ||
                          (removable && (letter == 'a' || letter == 'b') && IsWindowsVersion(ZVX_WIN_NT5)) ||
                          IsWindowsVersion(ZVX_WIN_NT4);
        if (!take || index == ls120Index) continue;
        uint8_t type;
        char nameChar;
        if (letter == 'a') {
            type = cmos >> 4;
            driveA = true;
            nameChar = '1';
        } else if (letter == 'b' || letter == 'd' || letter == 'e') {
            // Without a drive A earlier in the list, this drive is taken to be the first in CMOS
            // and uses the high nibble. With 0x40 a lone B gets type 4; after an A it gets type 0.
            // This relies on A being listed before the others.
            type = driveA ? (cmos & 0x0F) : (cmos >> 4);
            nameChar = letter == 'b' ? '2' : letter == 'd' ? '4' : '5';
        } else {
            type = cmos;
            nameChar = static_cast<char>('1' + index);
        }
        char description[256];
        uint32_t mediaId = 0;
        switch (type) {
        case 1: mediaId = kStrMedia360Kb; break;
        case 2: mediaId = kStrMedia12Mb; break;
        case 3: mediaId = kStrMedia720Kb; break;
        case 4: mediaId = kStrMedia144Mb; break;
        case 16: mediaId = kStrMedia120Mb; break;
        default: break;
        }
        // A type with no media string sends the search to the USB names. If that finds nothing the
        // drive is dropped here, before a parent node is made or a device id is taken.
        if (mediaId) std::snprintf(description, sizeof description, "%s", Text(mediaId));
        else if (!FindUsbFloppyName(description, sizeof description, 0)) continue;

        // The group node waits for the first accepted drive, so a machine without diskette drives
        // shows no empty group.
        if (!parentMade) {
            parent = AddParentNode(kStrDisketteDrives);
            parentMade = true;
        }
        const int32_t id = GetNextDeviceId();
        if (id < 0) continue;
        // The number follows the drive letter and not a running count: B is number 2 even when
        // there is no A.
        const std::string title = format("%s%d", Text(kStrDisketteDrive), index + 1);
        const std::string keyword = format("%s%d", Text(kStrKeyFloppy), index + 1);
        DiskDevice* device;
        // Version 1 gets the Windows 9x device class and test table, every other version the NT
        // pair. Class and table must be changed together.
        if (GetWindowsVersion() == 1)
            device = new DisketteDevice(title.c_str(), description, keyword.c_str(), id, this, parent, state_,
                                        kDisketteTests);
        else
            device = new DisketteDeviceNT(title.c_str(), description, keyword.c_str(), id, this, parent, state_,
                                          kDisketteNtTests);
        if (!device) continue;
        SetDevice(device, id);
        device->SetDriveNumber(static_cast<uint8_t>(index));

        char number[16];
        std::snprintf(number, sizeof number, "%d", index + 1);
        SaveZVXItemEx("Super LED Test", "Floppy", number);
        char section[64];
        std::snprintf(section, sizeof section, "Floppy Drive %c", nameChar);
        SaveCfgVerificationItemEx(section, "Size", Text(type == 3 ? kStrSize720 : kStrSize144));
        SaveCfgVerificationItemEx(section, "TriMode", "NOT IMPLEMENTED");
        SaveCfgVerificationItemEx(section, "Firmware", "NOT IMPLEMENTED");
        // D and E keep the device and the saved items but are not identified, so they do not
        // influence the result.
        if (letter == 'd' || letter == 'e') continue;
        result = device->Identify() ? 1 : 0;
    }
    LogMessage("BuildDisketteDevices completed", kDLAllLevels);
    return result;
}

// --- NT physical drives ------------------------------------------------------------------

int DiskDiagnosticLibrary::GetPortDriverKind(uint32_t port) {
    // Returns 0 both when the registry has no driver name for the port and when the name is not in
    // the table. The whole name must match, ignoring case, so "ATAPI" gives 1 but a longer name
    // starting that way gives 0.
    char key[64], driver[16] = "";
    std::snprintf(key, sizeof key, "Hardware\\DeviceMap\\Scsi\\Scsi Port %u", port);
    if (!GetRegistryStringEx(kHklm, key, "Driver", driver, 12)) return 0;
    static const struct {
        const char* name;
        int kind;
    } kinds[] = {{"Atapi", 1}, {"vslatapi", 1}, {"csa64xx", 2}, {"MegaIDE", 3}, {"lsicsb6", 3}};
    for (const auto& k : kinds)
        if (strcasecmp(driver, k.name) == 0) return k.kind;
    return 0;
}

// Returns 0 when the drive cannot be classified, 2 for a MegaIDE port, 3 for the aac, sym and adpu
// drivers, and otherwise what MatchInquiryData finds. Port and target are written only for results
// 1 and 4; for the rest the caller's values stand.
int DiskDiagnosticLibrary::ClassifyScsiPortDrive(char* model, char* firmware, uint8_t* port, uint8_t* target,
                                                 plat::Handle drive) {
    plat::ScsiAddressRecord a{};
    if (GetScsiAddress(drive, &a) != 0) return 0;
    char key[64], driver[96] = "";
    std::snprintf(key, sizeof key, "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port %u", a.port_number);
    // Starts at zero so that a missing registry value matches neither I/O address below, and the
    // driver name alone must then qualify the port.
    uint32_t io = 0;
    GetRegistryData(kHklm, key, "IOAddress", &io);
    GetRegistryStringEx(kHklm, key, "Driver", driver, 90);
    // The driver names that settle the class come before the address test. A MegaIDE port at 0x1F0
    // is therefore still class 2 and no inquiry data is requested.
    if (strncasecmp(driver, "MegaIDE", 7) == 0) return 2;
    if (strncasecmp(driver, "aac", 3) == 0 || strncasecmp(driver, "sym", 3) == 0 || strncasecmp(driver, "adpu", 4) == 0)
        return 3;
    // 0x1F0 and 0x170 are the standard primary and secondary IDE addresses. Names are compared by
    // prefix, so suffixed variants of a driver name qualify too.
    if (!(io == 0x1F0 || io == 0x170 || strncasecmp(driver, "Atapi", 5) == 0 || strncasecmp(driver, "iaStor", 6) == 0 ||
          strncasecmp(driver, "UlSata", 6) == 0 || strncasecmp(driver, "IdeChnDr", 8) == 0))
        return 0;
    std::vector<uint8_t> info(2048, 0);
    uint32_t got = 0;
    if (DoDeviceControl(drive, plat::kIoctlScsiGetInquiryData, nullptr, 0, info.data(), 2048, &got) != 0) return 0;
    // Keeps the reported length within the buffer, because MatchInquiryData is told this count as
    // the amount of data to examine.
    got = std::min<uint32_t>(got, 2048);
    const int result = MatchInquiryData(info.data(), got, a.target_id, a.lun, model, firmware);
    if (result == 1 || result == 4) {
        *port = a.port_number;
        *target = a.target_id;
    }
    return result;
}

namespace {

// The controller facts gathered once, before any drive is looked at. A promiseAvailable entry is
// cleared when its IDENTIFY data is given to a drive, so it means "answered and not yet assigned".
// The one promiseHandle is shared by all Promise devices.
struct ControllerSurvey {
    int intel = 0;              // c: Intel controllers found
    unsigned sataPorts = 0;     // Intel SATA ports counted
    bool promise = false, fasttrak = false;
    bool cmd0649 = false, csb6 = false, adaptec801f = false;
    plat::Handle promiseHandle = plat::kInvalidHandle;
    bool promiseAvailable[4] = {};
    uint8_t promiseIdentify[4][512] = {};
};

// A port counts once when either bit of its mask is set. With masks 0x11 and 0x22, a value of 0x21
// counts two ports and 0x11 only one.
unsigned count_ports(uint8_t pcs, std::initializer_list<uint8_t> masks) {
    unsigned n = 0;
    for (uint8_t m : masks) n += (pcs & m) ? 1 : 0;
    return n;
}

}  // namespace

// Works in three stages: survey the storage controllers, give each drive number a class, then open
// each drive and build its device. The classes steer how a drive is identified and how its
// controller is named, so the survey and the pre-scan must be finished first. Returns 1 when no
// device was made, otherwise the outcome of the last Identify call.
int DiskDiagnosticLibrary::BuildPhysicalDriveDevices() {
    ControllerSurvey s;
    char section[96];
    // ICH5 family: the first of the three ids found.
    for (uint16_t device : {0x24D1, 0x24DF, 0x25A3}) {
        uint16_t loc = 0;
        if (Zvx_PCIUnitSearch(0x8086, device, 0, &loc) != ZVX_PCI_SUCCESSFUL) continue;
        ++s.intel;
        // Offset 0x0A in PCI configuration space is the subclass, where 1 means a plain IDE
        // interface. Anything else is recorded as the RAID variant. The byte at 0x92 supplies the
        // port bits to count.
        uint8_t subclass = 0, pcs = 0;
        Zvx_PCIReadByte(loc, 0x0A, &subclass);
        Zvx_PCIReadByte(loc, 0x92, &pcs);
        const bool plain = subclass == 1;
        std::snprintf(section, sizeof section, plain ? "SATA Controller %d" : "SATA RAID Controller %d", s.intel);
        SaveCfgVerificationItemEx(section, "Controller Name",
                                  plain ? "Intel ICH5 SATA Controller" : "Intel ICH5 SATA RAID Controller");
        s.sataPorts += count_ports(pcs, {0x11, 0x22});
        break;
    }
    uint16_t ich6 = 0;
    bool ich6Found = false;
    // There is no break here, so the last id present wins, and the family still counts as one
    // controller. After an ICH5 it is recorded as number 2, because s.intel keeps counting.
    for (uint16_t device : {0x2651, 0x2652, 0x2653}) {
        uint16_t loc = 0;
        if (Zvx_PCIUnitSearch(0x8086, device, 0, &loc) == ZVX_PCI_SUCCESSFUL) {
            ich6 = loc;
            ich6Found = true;
        }
    }
    if (ich6Found) {
        ++s.intel;
        uint8_t pcs = 0;
        Zvx_PCIReadByte(ich6, 0x92, &pcs);
        std::snprintf(section, sizeof section, "SATA Controller %d", s.intel);
        SaveCfgVerificationItemEx(section, "Controller Name", "Intel ICH6 SATA Controller");
        s.sataPorts += count_ports(pcs, {0x11, 0x22, 0x44, 0x88});
    }
    s.adaptec801f = PciPresent(0x9005, 0x801F);
    if (PciPresent(0x105A, 0x3319) || PciPresent(0x105A, 0x3318)) {
        uint32_t port = 0, version[4] = {};
        // The FastTrak form is tried first and the plain form only if that fails. Whichever opens
        // decides s.fasttrak, which each later PromiseIdentify call must be given. The port is
        // reset because the first attempt received its address.
        bool open = OpenPromiseMiniport(&port, &s.promiseHandle, version, true);
        s.fasttrak = open;
        if (!open) {
            port = 0;
            open = OpenPromiseMiniport(&port, &s.promiseHandle, version, false);
        }
        if (open) {
            s.promise = true;
            std::snprintf(section, sizeof section, "%s %d", Text(kStrSataController), s.intel + 1);
            SaveCfgVerificationItemEx(section, "Controller", Text(s.fasttrak ? kStrPromiseFastTrak : kStrPromiseSata));
            char v[64];
            std::snprintf(v, sizeof v, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
            SaveCfgVerificationItemEx(section, "Device Driver Version", v);
            uint8_t id[512];
            // Unit 7 lies outside the drive ports 0 to 3 asked below, and its firmware field is
            // saved for the controller. The field is the 8 characters from word 23, hence the
            // 9-byte buffer.
            if (PromiseIdentify(s.promiseHandle, 7, id, s.fasttrak)) {
                char fw[9];
                CopyAtaString(fw, id + 2 * 23, 8);
                SaveCfgVerificationItemEx(section, "Firmware", fw);
            }
            // The data is kept because the drive loop cannot ask by drive number; it hands these
            // buffers out in port order.
            for (uint8_t p = 0; p < 4; ++p)
                s.promiseAvailable[p] = PromiseIdentify(s.promiseHandle, p, s.promiseIdentify[p], s.fasttrak);
        }
    }
    s.cmd0649 = PciPresent(0x1095, 0x0649);
    if (s.cmd0649) SaveCfgVerificationItemEx((std::string(Text(kStrSataController)) + " 1").c_str(), "Controller",
                                             Text(kStrAmiRaid));
    s.csb6 = PciPresent(0x1166, 0x0213);
    if (s.csb6) SaveCfgVerificationItemEx((std::string(Text(kStrAtaRaidController)) + " 1").c_str(), "Controller",
                                          Text(kStrCsb6Raid));
    // When this is false, each drive not classified as 1 is treated as flash media. The Adaptec
    // flag is deliberately absent from the test and is looked at separately when capacities are
    // read.
    const bool anyController = s.intel > 0 || s.promise || s.cmd0649 || s.csb6;
    unsigned promisePorts = 0;
    for (bool b : s.promiseAvailable) promisePorts += b ? 1 : 0;

    // Pre-scan: classes of the drive numbers.
    uint8_t classes[kMaxPhysicalDrives] = {};
    // last keeps the class of the last drive that opened and becomes the starting value of k in
    // the main loop.
    int ideDrives = 0, last = 0;
    for (int d = 0; d < kMaxPhysicalDrives; ++d) {
        char path[40];
        std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", d);
        plat::Handle h = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) continue;
        char model[32] = "", fw[8] = "";
        uint8_t port = 0, target = 0;
        last = ClassifyScsiPortDrive(model, fw, &port, &target, h);
        // Results 0 and 1 only raise the count; the numbers are shared out below. Results 3 and 5
        // fix the class of this very drive number, and 2 and 4 leave no mark.
        if (last == 0 || last == 1) ++ideDrives;
        else if (last == 3) classes[d] = 4;
        else if (last == 5) classes[d] = 5;
        plat::device_close(h);
    }
    {
        // Class 1 goes to the lowest free numbers, then class 2 for the Intel ports, then class 3
        // for the Promise ports. With one IDE drive, two SATA ports and one Promise port the table
        // is 1, 2, 2, 3, 0, 0, 0, 0. Numbers already fixed at 4 or 5 are passed over without using
        // up a count.
        int ide = ideDrives;
        unsigned sata = s.sataPorts, prom = promisePorts;
        for (int d = 0; d < kMaxPhysicalDrives; ++d) {
            if (classes[d] == 4 || classes[d] == 5) continue;
            if (ide > 0) { classes[d] = 1; --ide; }
            else if (sata > 0) { classes[d] = 2; --sata; }
            else if (prom > 0) { classes[d] = 3; --prom; }
        }
    }

    int result = 1;
    int n = 0;
    int32_t parent = -1;
    bool parentMade = false;
    int k = last;
    for (int d = 0; d < kMaxPhysicalDrives; ++d) {
        // At this point k still describes the previous drive, or the pre-scan's last one on the
        // first pass. After a MegaIDE result only numbers 0 to 3 are tried, and each opens
        // PHYSICALDRIVE0, with d telling the units apart as the target id.
        if (k == 2 && d >= 4) continue;
        char path[40];
        std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", k == 2 ? 0 : d);
        plat::Handle h = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) {
            LogStringResource(kStrDriverControlFailed, kDLAllLevels);
            LogStringResource(kStrGetIdBufferFailed, kDLAllLevels);
            continue;
        }
        // Large enough for the ATA fields of 40, 8 and 20 characters plus a terminator.
        char model[48] = "", firmware[16] = "", serial[24] = "";
        uint8_t channel = 0, position = 0;
        uint32_t capacity = 0, highestLba = 0;
        bool promise = false, flash = false, reject = false, xide = false, smartId = false;
        bool udma = false, bufferCommands = false;
        uint8_t udmaMode = 0;
        k = ClassifyScsiPortDrive(model, firmware, &channel, &position, h);
        if (k == 3) { plat::device_close(h); continue; }
        // This drive gets no device but uses up a number, unlike class 3 above. If it comes first,
        // the next drive is titled 2 and gets drive number 0x81.
        if (k == 5) { ++n; plat::device_close(h); continue; }
        if (k != 1) {
            if (!anyController) {
                flash = true;
            } else {
                DriveRecord rec;
                rec.handle = h;
                rec.driveIndex = static_cast<uint32_t>(d);
                // Drives outside the SATA and Promise classes get their place from the drive
                // number: 2 becomes channel 1, position 0, the secondary master. The target id
                // must be set after GetScsiAddress, which fills the same record.
                if (classes[d] != 2 && classes[d] != 3) {
                    GetScsiAddress(h, &rec.address);
                    rec.address.target_id = static_cast<uint8_t>(d);
                    static const uint8_t ch[4] = {0, 0, 1, 1}, pos[4] = {0, 1, 0, 1};
                    channel = d < 4 ? ch[d] : 0;
                    position = d < 4 ? pos[d] : 0;
                }
                rec.portDriverKind = GetPortDriverKind(rec.address.port_number);
                uint8_t id[512] = {};
                bool have = false;
                if (s.cmd0649 || s.csb6) {
                    if (XideIdentify(&rec, id) != 0) { plat::device_close(h); continue; }
                    xide = have = true;
                } else if (s.promise && classes[d] == 3) {
                    // Takes the lowest port not yet assigned and clears its flag, so no two drives
                    // receive the same data. Each port is recorded with position 0.
                    for (uint8_t p = 0; p < 4; ++p)
                        if (s.promiseAvailable[p]) {
                            std::memcpy(id, s.promiseIdentify[p], sizeof id);
                            s.promiseAvailable[p] = false;
                            channel = p;
                            position = 0;
                            promise = have = true;
                            break;
                        }
                }
                if (have) {
                    highestLba = words_32(id, 60) - 1;
                    // The low byte of word 88 lists the supported Ultra DMA modes and the high
                    // byte the selected one. 0x203F means modes 0 to 5 are supported, and leaves
                    // 0x20 for udma_text_id.
                    udma = (IdentifyWord(id, 88) & 0x3F) != 0;
                    udmaMode = static_cast<uint8_t>(IdentifyWord(id, 88) >> 8);
                    // Bits 12 and 13 stand for the WRITE BUFFER and READ BUFFER commands. Both
                    // must be supported in word 82 and enabled in word 85.
                    bufferCommands =
                        (IdentifyWord(id, 82) & 0x3000) == 0x3000 && (IdentifyWord(id, 85) & 0x3000) == 0x3000;
                    CopyAtaString(serial, id + 2 * 10, 20);
                    CopyAtaString(firmware, id + 2 * 23, 8);
                    CopyAtaString(model, id + 2 * 27, 40);
                    // Bit 10 of word 83 announces 48-bit addressing, whose sector count starts at
                    // word 100. Dividing by 1953 turns 512-byte sectors into decimal megabytes,
                    // since 1953 sectors are just under 1,000,000 bytes: 156301488 sectors give
                    // 80031.
                    const uint32_t sectors = (IdentifyWord(id, 83) & 0x0400) ? words_32(id, 100) : words_32(id, 60);
                    capacity = sectors / 1953;
                }
                // A drive for which no IDENTIFY data was found has an empty serial and is rejected
                // here too. The verdict is provisional, because a successful ReadSmartIdentify
                // below withdraws it.
                reject = std::strlen(serial) < 3 || std::strlen(firmware) < 3 || std::strlen(model) < 3 || capacity == 0;
            }
        }
        if (!xide) {
            char drivePath[40];
            std::snprintf(drivePath, sizeof drivePath, "\\\\.\\PHYSICALDRIVE%d", d);
            if (ReadSmartIdentify(firmware, sizeof firmware, serial, sizeof serial, &bufferCommands, &udma, &udmaMode,
                                  drivePath)) {
                smartId = true;
                reject = false;
            }
        }
        // Class 1 drives reach this point without a capacity, as their inquiry match supplies
        // none, and flash drives have only their geometry to go by. A class 0 drive still at zero
        // is left so and ends at the capacity test below.
        if ((!xide && !reject && capacity == 0 && k != 0) || flash) {
            plat::DiskGeometryRecord g{};
            // Multiplying by 8 and dividing by 15625 equals multiplying by 512 and dividing by
            // 1,000,000. 125000 sectors give 64 MB.
            if (DoDeviceControl(h, plat::kIoctlDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, nullptr) == 0)
                capacity = static_cast<uint32_t>(static_cast<uint32_t>(g.cylinders) * g.tracks_per_cylinder *
                                                 g.sectors_per_track * 8u / 15625u);
            // With the Adaptec controller alone, anyController is false and its drives would pass
            // as flash. Zeroing a capacity above 1200 MB keeps such large drives from becoming
            // devices.
            if (k != 1 && capacity > 1200 && s.adaptec801f) capacity = 0;
        }
        if (flash) capacity = round_flash(capacity);
        // Rejected drives leave before the group node is made and before n is raised, so they
        // cause neither a heading nor a gap in the numbering.
        if (reject) { plat::device_close(h); continue; }
        if (!parentMade) {
            parent = AddParentNode(kStrHardDrives);
            parentMade = true;
        }
        // A drive of unknown size gets no device but keeps its number, and the group node already
        // exists by now.
        if (capacity == 0) { ++n; plat::device_close(h); continue; }
        const int32_t id = GetNextDeviceId();
        if (id < 0) { plat::device_close(h); continue; }
        if (flash) std::snprintf(model, sizeof model, "%s", Text(kStrRemovable));
        const std::string title = format("%s %d", Text(kStrIdeHardDrive), n + 1);
        const std::string keyword = format("%s%d", Text(kStrKeyHdIde), n + 1);
        auto* device =
            new IdeDiskDeviceNT(title.c_str(), model, keyword.c_str(), id, this, parent, state_, kIdeDiskNtTests);
        if (!device) { plat::device_close(h); continue; }
        SetDevice(device, id);
        // The drive number counts accepted drives from 0x80, while the physical index is the
        // number in the PHYSICALDRIVE path. The two differ as soon as a drive has been skipped
        // without being counted.
        device->SetDriveNumber(static_cast<uint8_t>(0x80 + n));
        device->SetPhysicalIndex(static_cast<uint8_t>(d));
        device->SetSelfTest(smartId);
        // Promise drives are reached through the shared miniport handle; the others open their
        // own. The local h is not given to the device and is closed at the end of the pass.
        if (promise) {
            device->SetDriveHandle(s.promiseHandle);
        } else {
            device->OpenDrive();
        }
        device->SetChannel(channel);
        device->SetPosition(position);
        device->SetHighestLba(highestLba);
        device->SetPromise(promise);
        device->SetFastTrak(promise && s.fasttrak);
        device->SetMegaIde(k == 2);
        device->SetBufferCommands(bufferCommands);
        device->SetUdmaCapable(udma && (IsWindowsVersion(ZVX_WIN_NT4) || IsWindowsVersion(ZVX_WIN_NT5)));
        device->SetUdmaMode(udmaMode);

        char number[16];
        std::snprintf(number, sizeof number, "%d", n + 1);
        SaveZVXItemEx("Super LED Test", "IdeHardDrive", number);

        // Information nodes.
        const int32_t rec = device->GetRecordIndex();
        const uint8_t cls = classes[d];
        if (!flash) {
            if (serial[0]) AddInfoNode(rec, kStrSerialNumber, serial);
            if (firmware[0]) AddInfoNode(rec, kStrFirmwareRevision, firmware);
            uint32_t controller;
            // On the SATA side channel 2 means secondary and others primary, whereas below the
            // lowest bit decides. Channel 2 is thus secondary here but would be primary there.
            if (cls != 1 && s.sataPorts) {
                if (promise) controller = channel <= 3 ? kStrSataConnector1 + channel : kStrPrimary;
                else controller = channel == 2 ? kStrSecondary : kStrPrimary;
            } else {
                controller = (channel & 1) ? kStrSecondary : kStrPrimary;
            }
            AddInfoNode(rec, kStrController, Text(controller));
            if (!promise) AddInfoNode(rec, kStrPosition, Text(position & 1 ? kStrSlave : kStrMaster));
        }
        char size[64];
        std::snprintf(size, sizeof size, " %lu %s", static_cast<unsigned long>(capacity), Text(kStrMByte));
        AddInfoNode(rec, kStrStorageCapacity, size);

        // Configuration items.
        char cfgName[160];
        if (flash) std::snprintf(cfgName, sizeof cfgName, "%s %s %s", Text(kStrRemovable), Text(kStrHardDrive), number);
        else std::snprintf(cfgName, sizeof cfgName, "IDE Hard Drive %s", number);
        const std::string cfg = cfgName;
        if (!flash) {
            if (cls == 1 || s.sataPorts == 0) {
                SaveCfgVerificationItemEx(cfg.c_str(), "ControllerType", "PATA");
                SaveCfgVerificationItemEx(cfg.c_str(), "Controller", Text(channel % 2 ? kStrCfgSecondary : kStrCfgPrimary));
            } else if (cls == 2) {
                // Only channels 1 and 2 name a controller for a SATA drive; for any other value
                // the item is left out.
                if (channel == 1) SaveCfgVerificationItemEx(cfg.c_str(), "Controller", Text(kStrCfgPrimary));
                if (channel == 2) SaveCfgVerificationItemEx(cfg.c_str(), "Controller", Text(kStrCfgSecondary));
                SaveCfgVerificationItemEx(cfg.c_str(), "ControllerType", "SATA");
            } else if (promise) {
                SaveCfgVerificationItemEx(cfg.c_str(), "ControllerType", "SATA");
                SaveCfgVerificationItemEx(cfg.c_str(), "Controller",
                                          Text(channel <= 3 ? kStrSataConnector1 + channel : kStrPrimary));
            }
            if (!promise)
                SaveCfgVerificationItemEx(cfg.c_str(), "Position", Text(position & 1 ? kStrCfgSlave : kStrCfgMaster));
        }
        if (udma) SaveCfgVerificationItemEx(cfg.c_str(), "UDMASpeed", Text(udma_text_id(udmaMode)));
        char sizeText[16];
        std::snprintf(sizeText, sizeof sizeText, "%d", static_cast<int>(capacity));
        SaveCfgVerificationItemEx(cfg.c_str(), "Size", sizeText);
        if (!flash) {
            uint8_t ident[512];
            // Uses the device's own handle, so it must come after the handle has been set or
            // opened. The buffer is read only on success, and drives behind the two RAID
            // controllers have no DCOID item.
            if (IdePassThroughIdentify(ident, *device, device->GetDriveHandle(), s.cmd0649 || s.csb6)) {
                const uint16_t w60 = IdentifyWord(ident, 60), w61 = IdentifyWord(ident, 61);
                char dco[48];
                // A 28-bit sector count tops out at 0x0FFFFFFF, so these values mean words 60 and
                // 61 are full and the 48-bit count in words 100 to 103 is used, highest word
                // first. Otherwise 0x0950 and 0xF8B0 give "0x950f8b0".
                if (w60 == 0xFFFE || w60 == 0xFFFF || w61 == 0xFFFF || w61 == 0x0FFF)
                    std::snprintf(dco, sizeof dco, "0x%x%x%x%x", IdentifyWord(ident, 103), IdentifyWord(ident, 102),
                                  IdentifyWord(ident, 101), IdentifyWord(ident, 100));
                else
                    std::snprintf(dco, sizeof dco, "0x%x%x", w61, w60);
                SaveCfgVerificationItemEx(cfg.c_str(), "DCOID", dco);
            }
            SaveCfgVerificationItemEx(cfg.c_str(), "Model", model);
            SaveCfgVerificationItemEx(cfg.c_str(), "Firmware", firmware);
            char mf[80];
            std::snprintf(mf, sizeof mf, "%s/%s", model, firmware);
            SaveCfgVerificationItemEx(cfg.c_str(), "ModelFirmware", mf);
            if (!promise && cls != 2)
                SaveCfgVerificationItemEx(cfg.c_str(), "PrimaryHDCable", (Zvx_InportByte(0x44C) & 1) ? "40" : "80");
        }
        // The inventory expects 0 or 1 and prints the channel plus one. This must follow the nodes
        // and configuration items, which need the full value; a Promise drive keeps its port
        // number for the connector name.
        if (!promise) channel &= 1;
        if (flash) AddRemovableDriveInspectItems(kStrHardDrive, model, capacity);
        else AddDriveInspectItems({kStrHardDrive, model, serial, firmware, capacity, static_cast<uint8_t>(d), channel,
                                   position, cls, promise});
        // Comes after all the setters, so the device is identified with its handle, place and
        // flags already set.
        result = device->Identify() ? 1 : 0;
        ++n;
        plat::device_close(h);
    }
    return result;
}

// --- USB CD/DVD drives, flash media, smart cards --------------------------------------------

// The drive's port answers the inquiry of its units, or the SCSI library
// reaches a unit at the drive's address: where the drive's own device
// answers no port inquiry (a CD's block device on Linux; its sg node
// answers), its address still names the unit. USB mass storage presents
// its units through a port too, and stays a USB CD/DVD drive.
bool DiskDiagnosticLibrary::IsScsiOpticalDrive(plat::Handle drive) {
    std::vector<uint8_t> info(512);
    // An answer settles the question at once; the address and the driver name are consulted only
    // when the port gives none. The data itself is not examined.
    if (DoDeviceControl(drive, plat::kIoctlScsiGetInquiryData, nullptr, 0, info.data(), 512, nullptr) == 0) return true;
    plat::ScsiAddressRecord a{};
    if (GetScsiAddress(drive, &a) != 0) return false;
    char key[64], driver[16] = "";
    std::snprintf(key, sizeof key, "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port %u", a.port_number);
    if (GetRegistryStringEx(kHklm, key, "Driver", driver, sizeof driver - 1) && strcasecmp(driver, "usbstor") == 0)
        return false;
    DEVICE_DATA unit{};
    unit.adapter = a.port_number;
    unit.bus = a.path_id;
    unit.target = a.target_id;
    unit.lun = a.lun;
    // Preset to the "no unit" value so that the comparison below can tell whether
    // GetDriveInformation filled in a unit at this address.
    unit.peripheral_type = kScsiNoUnit;
    GetDriveInformation(&unit);
    return unit.peripheral_type != kScsiNoUnit;
}

// Does nothing outside NT 5 and reports success there. Otherwise it returns the outcome of the
// last Identify call, or 1 when no USB drive was found.
int DiskDiagnosticLibrary::BuildUsbCdDvdDevices() {
    if (!IsWindowsVersion(ZVX_WIN_NT5)) return 1;
    int result = 1, count = 0;
    int32_t parent = -1;
    for (const plat::LogicalDrive& ld : plat::logical_drives()) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(ld.letter)));
        // Letters A and B are left out even if reported as CD-ROM drives.
        if (upper <= 'B' || ld.type != plat::kDriveCdRom) continue;
        char path[16];
        std::snprintf(path, sizeof path, "\\\\.\\%c:", upper);
        plat::Handle h = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) continue;
        if (IsScsiOpticalDrive(h)) {
            plat::device_close(h);
            continue;  // an ATAPI or SCSI drive: another module's
        }
        // Counted before an id is requested, so the group node is made exactly once and a drive
        // that gets no id still uses up its title number.
        ++count;
        if (count == 1) parent = AddParentNode(kStrUsbCdDvdDrive);
        const int32_t id = GetNextDeviceId();
        if (id >= 0) {
            const std::string title = format("%s %d", Text(kStrUsbCdDvdDrive), count);
            const std::string keyword = format("%s%d", Text(kStrKeyUsbCdDvd), count);
            const char* description = Text(kStrUsbMassStorageDevice);
            auto* device = new IdeDiskDeviceNT(title.c_str(), description, keyword.c_str(), id, this, parent, state_,
                                               kIdeDiskNtTests);
            if (device) {
                SetDevice(device, id);
                // Numbers start at 1 without the 0x80 bit that marks hard drives, although device
                // class and test table are the same. IdePassThroughIdentify would turn such a
                // number down.
                device->SetDriveNumber(static_cast<uint8_t>(count));
                SaveCfgVerificationItemEx(title.c_str(), "USB CD/DVD ROM", Text(kStrUsbMassStorageDevice));
                AddInspectHeadingId(kStorageCategory, false, kStrUsbCdDvdDrive, 1);
                // Set before Identify, so the device already knows its letter when it is
                // identified.
                device->SetDriveLetter(upper);
                result = device->Identify() ? 1 : 0;
            }
        }
        plat::device_close(h);
    }
    return result;
}

// The two checks are independent, and both save under the same section and item name. The first
// covers two chip ids that share one description.
void DiskDiagnosticLibrary::RecordFlashMediaControllers() {
    if (PciPresent(0x1217, 0x7223) || PciPresent(0x1217, 0x7114))
        SaveCfgVerificationItemEx(Text(kStrSecurityDrive), Text(kStrName), "O2Micro MemoryCardBus Flash Media Drive");
    if (PciPresent(0x104C, 0xAC8E))
        SaveCfgVerificationItemEx(Text(kStrSecurityDrive), Text(kStrName),
                                  "Texas Instruments PCIxx20 Integrated FlasMedia Controller");
}

// The set-up library is not part of this system: without it both steps
// record nothing, as they do where it cannot be bound.
void DiskDiagnosticLibrary::RecordFlashCardDrives() {}
void DiskDiagnosticLibrary::RecordSmartCardReaders() {}
