/*
 * Turns the units found on the buses into device objects and writes their inspection lines, tree
 * nodes and verification sections. Identify locks the parameter area and runs DiscoverDevices,
 * which collects the units in `state_`, classifies them and calls the Create method for each known
 * kind. A Create method gets a keyword and an id, hands a new device to SetDevice, reads it back
 * by id, binds it to its address, writes its texts and ends with the device's own Identify. The
 * root node, the counters per kind and `keyword_offset_` are shared state that DiscoverDevices
 * prepares first.
 */
#include "scsi_library.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dl_text.h"
#include "scsi_array_device.h"
#include "scsi_hard_disk_device.h"
#include "scsi_optical_device.h"
#include "scsi_pdcd_device.h"
#include "scsi_recorder_device.h"
#include "scsi_removable_device.h"
#include "scsi_roster.h"
#include "scsi_tape_device.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr size_t kTitleLength = 79;
// Both lengths leave out the terminator; the buffer in ReportSilentUnit adds one for it.
constexpr size_t kStatusLength = 255;
constexpr int kLastSectionNumber = 20;
constexpr uint16_t kDiskFamily = 65;

enum : uint32_t {
    kHardDriveHeading = 2002,
    // A hard drive's title; its heading's kind text is the plain one. The
    // disk module's drives are "IDE Hard Drive n".
    kHardDriveTitle = 2121,
    kRootNodeText = 2003,
    kQueryingText = 2005,
    kEmulatorTitle = 2119,
    kSilentUnitText = 2122,
    kHardDriveKeyword = 7001,
    kEmulatorKeyword = 7081,
    kRaidDriveTitle = 2111,
    kArrayControllerTitle = 2112,
    kBackplaneTitle = 2120,
    kRaidDriveKeyword = 7019,
    kArrayControllerKeyword = 7020,
    kBackplaneKeyword = 7083,
    k1394ControllerText = 7234,
    kScsiControllerText = 7204,
};

// The buffer starts zeroed, so a load that writes nothing gives an empty string.
std::string text_of(const DiagnosticLibrary& lib, uint32_t id) {
    char text[256] = {};
    lib.LoadModuleString(id, text, sizeof text);
    return text;
}

// The cut comes after the number is appended, so an overlong text loses its digits first: with a
// limit of 79, a text of 79 characters keeps none of them.
std::string with_number(const std::string& text, int n, size_t limit) {
    return (text + std::to_string(n)).substr(0, limit);
}

// The unit's text fields, ended within their size.
struct UnitTexts {
    // The members are one byte longer than the unit's fields and start zeroed, so a product or
    // revision that fills its field to the last byte still ends in a terminator.
    explicit UnitTexts(const DEVICE_DATA& u) {
        std::memcpy(product, u.product, sizeof u.product);
        std::memcpy(revision, u.revision, sizeof u.revision);
    }
    char product[sizeof(DEVICE_DATA::product) + 1] = {};
    char revision[sizeof(DEVICE_DATA::revision) + 1] = {};
};

// Eight zero bytes stand for no address; CreateBackplaneDevice then binds with a null pointer
// instead.
bool has_address(const uint8_t* a) {
    static const uint8_t zero[8] = {};
    return std::memcmp(a, zero, sizeof zero) != 0;
}

// Wraps the constructor of D in a plain function. Constructors have no address, so this is what
// lets a DiskUnitKind row name the class to make through one common pointer type.
template <class D>
DiskUnitDevice* make_unit_device(const char* t, const char* d, const char* k, int32_t id, DiagnosticLibrary* l,
                                 int32_t p, ScsiState& state, DLTestTable tests) {
    return new D(t, d, k, id, l, p, state, tests);
}

}  // namespace

SCSIDiagnosticLibrary::SCSIDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                             DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kScsiAreaUnits) {}

bool SCSIDiagnosticLibrary::Identify() {
    // Both calls are made before either result is tested. The lock may therefore be held although
    // the base failed, and it has to be given back on that path as well as after the discovery.
    const bool base = DiagnosticLibrary::Identify();
    const bool locked = LockTestParameterArea();
    if (!base || !locked) {
        if (locked) UnlockTestParameterArea();
        return false;
    }
    // Cleared for each run, so that the first device found makes a new group node rather than
    // using the index of an earlier one.
    root_created_ = false;
    const bool found = DiscoverDevices();
    UnlockTestParameterArea();
    return found;
}

// Answers true once for an adapter and target and remembers the pair, so one controller is not
// taken up again for its other luns. After a hit at adapter 1, target 4, lun 0, a call for lun 1
// returns false before the unit is asked. The latest pair alone is kept, and the lun is not part
// of it.
bool SCSIDiagnosticLibrary::IsKORVController(uint8_t adapter, uint8_t target, uint8_t lun) {
    if (adapter == controller_adapter_ && target == controller_target_) return false;
    if (!IsKORVAttached(adapter, target, lun)) return false;
    controller_adapter_ = adapter;
    controller_target_ = target;
    return true;
}

bool SCSIDiagnosticLibrary::DiscoverDevices() {
    using Self = SCSIDiagnosticLibrary;
    // The kinds numbered by a count of their own, each with the device it makes.
    struct Numbered {
        // A row ties a kind to its Create method and to the counter member that numbers it. Both
        // are member pointers, so they are applied to `this` in the loops below.
        UnitKind kind;
        bool (Self::*create)(int entry, int number);
        int Self::*number;
    };
    // The row's index also serves as the index into `of_count`, and the loop that sets the
    // counters to 1 runs over this table. A new kind with a number of its own needs a row here and
    // a counter; it needs no case in the switch.
    static constexpr Numbered kNumbered[] = {
        {UnitKind::kCdRom, &Self::CreateCDROMDevice, &Self::cdrom_number_},
        {UnitKind::kDvd, &Self::CreateDVDDevice, &Self::dvd_number_},
        {UnitKind::kCdRwm, &Self::CreateCDRWMDevice, &Self::cdrwm_number_},
        {UnitKind::kCombo, &Self::CreateComboDevice, &Self::combo_number_},
        {UnitKind::kDvdRw, &Self::CreateDVDRWDevice, &Self::dvdrw_number_},
        {UnitKind::kDvdRam, &Self::CreateDVDWMDevice, &Self::dvdram_number_},
        {UnitKind::kDvdPlusR, &Self::CreateDVDPLUSRDevice, &Self::dvdplusr_number_},
        {UnitKind::kPdCd, &Self::CreatePDCDDevice, &Self::pdcd_number_},
        {UnitKind::kBackplane, &Self::CreateBackplaneDevice, &Self::backplane_number_},
        {UnitKind::kArrayController, &Self::CreateArrayControllerDevice, &Self::array_controller_number_},
        {UnitKind::kTape, &Self::CreateTapeDevice, &Self::tape_number_},
        {UnitKind::kTapeController, &Self::CreateKORVDevice, &Self::korv_number_},
        {UnitKind::kChanger, &Self::CreateMediaChangerDevice, &Self::changer_number_},
        {UnitKind::kZip, &Self::CreateZipDevice, &Self::zip_number_},
        {UnitKind::kJaz, &Self::CreatejazDevice, &Self::jaz_number_},
        {UnitKind::kLS120, &Self::CreateLS120Device, &Self::ls120_number_},
        {UnitKind::kDiskArray, &Self::CreateDiskArrayDevice, &Self::disk_array_number_},
    };
    // The walk fills the list in `state_`, so it has to finish before the units are classified.
    // IsKORVController is handed in to recognise tape controllers while the walk goes on.
    WalkUnits(&state_.Units(), [this](uint8_t a, uint8_t t, uint8_t l) { return IsKORVController(a, t, l); });
    const UnitList& units = state_.Units();
    std::vector<Classification> kinds;
    // Every unit is classified before the first device is made, because the keyword offset needs
    // the totals. `kinds[i]` belongs to `units.units[i]`, and the main loop relies on the two
    // staying in step.
    for (int i = 0; i < units.count; ++i) kinds.push_back(ClassifyUnit(units.units[i], state_.Lists()));

    // The count that numbers a unit: its kind's own (its row of the table),
    // the drives' or the emulators'; none for the slots, tied to addresses.
    constexpr int kDriveCount = static_cast<int>(std::size(kNumbered)), kEmulatorCount = kDriveCount + 1;
    // The table has 17 rows, so the results 0 to 16 are table rows, 17 is the count of the drives
    // and 18 that of the emulators. A 1394 drive goes to 17 without a look at the emulator flag.
    // Silent units and kinds without a device give -1.
    auto count_of = [&](const Classification& c) {
        for (int k = 0; k < kDriveCount; ++k)
            if (kNumbered[k].kind == c.kind) return k;
        if (c.kind == UnitKind::kHardDrive || c.kind == UnitKind::kArrayDrive)
            return c.emulator ? kEmulatorCount : kDriveCount;
        return c.kind == UnitKind::kHardDisk1394 ? kDriveCount : -1;
    };
    // Totals of the units that answered, one for each count, with the silent ones counted apart.
    // They are complete before the first keyword is built.
    int of_count[kEmulatorCount + 1] = {}, silent = 0;
    for (const Classification& c : kinds) {
        if (c.kind == UnitKind::kSilent) ++silent;
        else if (const int k = count_of(c); k >= 0) ++of_count[k];
    }

    bool called = false, last = false, silence_seen = false;
    for (const Numbered& n : kNumbered) this->*n.number = 1;
    // Drives and array drives share one count, emulators another.
    auto drive = [&](int entry, bool emulator, bool (Self::*create)(int, int, bool)) {
        // The number is the present count plus one, and the count goes up after the call whatever
        // it returned. A drive whose creation failed thus still uses up its number, and the later
        // drives keep theirs.
        const int number = static_cast<int>(emulator ? GetNumberOfEmulators() : GetNumberOfScsiDrives()) + 1;
        last = (this->*create)(entry, number, emulator);
        if (emulator) IncrementEmulators();
        else IncrementScsiDrives();
    };
    // Devices are made in the order of the walk, and that order decides which unit gets which
    // number.
    for (int i = 0; i < units.count; ++i) {
        const Classification& c = kinds[i];
        if (c.kind == UnitKind::kSilent) {
            ReportSilentUnit(units.units[i]);
            silence_seen = true;
            continue;
        }
        // Which kind a unit that does not answer is, is not known: every
        // keyword after it goes past the numbers its kind would have with
        // every unit answering, so a remote list made then is refused for
        // them rather than reaching another unit.
        const int k = count_of(c);
        // Take three CD-ROM drives that answer and one silent unit: the offset is 3 + 1 = 4. A
        // second CD-ROM found after the silent unit gets 2 + 4 = 6 in its keyword, and even a
        // first one would get 5, past the 4 that the kind could reach. Units found before the
        // silence keep offset 0.
        keyword_offset_ = silence_seen && k >= 0 ? of_count[k] + silent : 0;
        const Numbered* numbered = nullptr;
        for (const Numbered& n : kNumbered)
            if (n.kind == c.kind) numbered = &n;
        if (numbered) {
            // The counter is read and then raised, so the first unit of a kind is number 1 and a
            // failed creation uses up its number too.
            last = (this->*numbered->create)(i, (this->*numbered->number)++);
            called = true;
            continue;
        }
        switch (c.kind) {
        case UnitKind::kHardDrive:
            drive(i, c.emulator, &Self::CreateHardDiskDevice);
            called = true;
            break;
        case UnitKind::kArrayDrive:
            drive(i, c.emulator, &Self::CreateArrayDriveDevice);
            called = true;
            break;
        case UnitKind::kDriveSlot:
            // A slot is named by its target number, not by a counter, so `count_of` gives -1 for
            // it and a silent unit does not shift its keyword.
            last = CreateSlotDevice(i, state_.Units().units[i].target, state_.Units().units[i].ciss_address);
            called = true;
            break;
        case UnitKind::kHardDisk1394:
            // The 1394 drives draw on the same count as the SCSI and array drives: after two of
            // those, the first 1394 drive is number 3.
            last = CreateHardDisk1394Device(i, static_cast<int>(GetNumberOfScsiDrives()) + 1);
            called = true;
            IncrementScsiDrives();
            break;
        default:
            // Kinds whose device classes the module does not have yet are
            // listed without a device.
            break;
        }
    }
    // Back to zero, so that a keyword built outside this loop gets its plain number.
    keyword_offset_ = 0;
    // With no Create call made the result is true, so a system without such units counts as
    // identified. Otherwise the result of the last Create call decides.
    return !called || last;
}

// Tells of a unit that did not answer in the log, the status line, the inspection text and the
// debug output. It takes no device id and raises no counter; the caller handles the effect on
// later keywords.
void SCSIDiagnosticLibrary::ReportSilentUnit(const DEVICE_DATA& unit) {
    char line[kStatusLength + 1];
    // The module's text is the format itself. Its conversions have to suit adapter, target, lun
    // and bus in this order, also in a translated text.
    std::snprintf(line, sizeof line, text_of(*this, kSilentUnitText).c_str(), unit.adapter, unit.target, unit.lun,
                  unit.bus);
    LogMessage(line, kDLAllLevels);
    SendStatusMessage(line, -1);
    AddInspectHeadingText(kStorageCategory, false, line, 0);
    AddInspectBlankLines(kStorageCategory, false, 1);
    OutputDebugStringW95("MOD_SCSI: %s\n", line);
}

// Builds the keyword from the kind's text and the number moved by `keyword_offset_`. An empty
// result means that no device may be made, so callers test it before they take an id. The title
// keeps the unshifted number: with offset 4, unit 2 is titled 2 but its keyword ends in 6.
std::string SCSIDiagnosticLibrary::UnitKeyword(uint32_t id, int number) const {
    const std::string keyword = text_of(*this, id) + std::to_string(number + keyword_offset_);
    // Strictly less than the field size, which leaves room for the terminator.
    if (keyword.size() < kDLDeviceKeywordSize) return keyword;
    // Cut to the field it could name another unit.
    OutputDebugStringW95("MOD_SCSI: keyword %s does not fit, no device\n", keyword.c_str());
    return {};
}

// Adds the storage group node when the first device is about to be made, so a run that makes none
// adds no group. It has to come before the constructors, which take `root_index_` as their parent
// node.
void SCSIDiagnosticLibrary::EnsureRootNode() {
    if (root_created_) return;
    root_index_ = AddGroupNode(kStorageCategory, AddModuleMessage(kRootNodeText, nullptr));
    root_created_ = true;
}

// Finds the first number from `n` on whose section does not exist yet. With "DVD-RAM 1" present
// and n = 1 it tries 1, then 2, and returns 2. The search ends at 20, which is returned without
// being looked up, and an `n` of 20 or more comes back unchanged.
int SCSIDiagnosticLibrary::GetFreeSectionNumber(const char* base, int n) {
    int m = n;
    for (; m < kLastSectionNumber; ++m) {
        char section[128];
        std::snprintf(section, sizeof section, "%s %d", base, m);
        if (!DoesCfgVerificationSectionExist(section)) break;
    }
    return m;
}

void SCSIDiagnosticLibrary::GetUnitDescription(const DEVICE_DATA& unit, char* buffer, size_t length) {
    // A missing or empty buffer is left alone, since there is not even room for a terminator.
    if (!buffer || !length) return;
    std::memset(buffer, 0, length);
    // The vendor and product fields may fill their arrays without a terminator, so strnlen bounds
    // each read by the size of its field.
    const std::string text = std::string(unit.vendor, strnlen(unit.vendor, sizeof unit.vendor)) + " " +
                             std::string(unit.product, strnlen(unit.product, sizeof unit.product));
    dlfw::copy_text(buffer, length, text.c_str());
}

// Does the first steps that most Create methods share: keyword, root node, id, title, description
// and status line. The keyword comes first, so a unit refused for it takes no id and makes no root
// node. On false the caller has to return at once, because `start` is then only partly filled.
bool SCSIDiagnosticLibrary::BeginUnitDevice(const DEVICE_DATA& unit, uint32_t keywordId, uint32_t titleId, int number,
                                            UnitDeviceStart& start) {
    start.keyword = UnitKeyword(keywordId, number);
    if (start.keyword.empty()) return false;
    EnsureRootNode();
    start.id = GetNextDeviceId();
    if (start.id < 0) return false;
    start.title = with_number(text_of(*this, titleId) + " ", number, kTitleLength);
    GetUnitDescription(unit, start.description, sizeof start.description);
    // Sent before the device is made and bound, so that the operator sees which unit is being
    // asked while those steps run.
    SendStatusMessage((text_of(*this, kQueryingText) + start.description).substr(0, kStatusLength).c_str(), -1);
    return true;
}

// Serves plain drives and drive emulators. The flag picks the keyword, the title, the heading and
// the section name, and `number` comes from the count that belongs to the flag.
bool SCSIDiagnosticLibrary::CreateHardDiskDevice(int entry, int number, bool emulator) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const uint32_t kind_title = emulator ? kEmulatorTitle : kHardDriveTitle;
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, emulator ? kEmulatorKeyword : kHardDriveKeyword, kind_title, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(new HardDiskDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                 kHardDiskTests),
              id);
    // The device is read back by its id, and the cast gives null when no HardDiskDevice is stored
    // there. The rest works on this pointer.
    auto* device = dynamic_cast<HardDiskDevice*>(GetDevice(id));
    if (!device) return false;
    char address[48];
    // Adapter, target and lun, so "1,3,0" is target 3 on adapter 1. The bus is not part of this
    // text, unlike the one for tapes.
    std::snprintf(address, sizeof address, "%d,%d,%d", unit.adapter, unit.target, unit.lun);
    SaveZVXItemEx("Super LED Test", "SCSIHardDrive", address);
    device->SetErrorFamily(kDiskFamily);
    // SCSILEDTest::Burst picks its commands by this code; a disk gets block reads or, when small,
    // a defect list command.
    device->SetDeviceTypeCode(kDeviceDisk);
    device->SetNeedsMedia(0);
    // Bound on its own bus, where the serial number and the channel are read.
    device->Bind(unit.adapter, unit.target, unit.lun, unit.bus);

    // Zeroed beforehand, so the serial lines below show an empty text if nothing is written here.
    char serial[80] = {};
    GetDriveSerialNumber(unit.adapter, unit.target, unit.lun, serial, sizeof serial, unit.bus);
    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    device->AddModelHeading(emulator ? kEmulatorTitle : kHardDriveHeading, kStorageCategory, description);
    device->AddCapacityInspectItem(kStorageCategory);
    device->AddSerialInspectItem(kStorageCategory, serial);
    device->AddFirmwareInspectItem(kStorageCategory, revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    device->AddExceptionsLogBlock(description);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // CreateArrayDriveDevice writes sections of the same two names. They do not collide because
    // both methods are numbered from the same counts.
    std::snprintf(section, sizeof section, "%s %d", emulator ? "SCSI Drive Emulator" : "SCSI Hard Drive", number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    device->SaveSize(section);
    device->SaveController(section, kScsiControllerText);
    device->SaveScsiDeviceId(section);
    device->SaveDiskRpm(section);
    SaveCfgVerificationItemEx(section, "Channel", std::to_string(unit.bus).c_str());
    // A factory helper program reads the first drive's size from this file.
    if ((GetUserLevelEx("VSLDIAG.EXE") & 4) && DoesFileExist("quesk.dll") && number == 1)
        std::ofstream("quesksci.txt", std::ios::trunc) << device->GetTotalBlocks() << "\n";

    device->AddSerialNode(serial);
    device->AddFirmwareNode(revision);
    device->AddCapacityNode();
    device->AddAddressNodes();
    // Comes last, when the device is bound and its texts and nodes are written. Its result is what
    // DiscoverDevices takes as the result for this unit.
    return device->Identify();
}

// What sets one optical kind apart from the others; CreateOpticalDevice does the rest. The rows
// are filled by position, so moving or inserting a field changes the meaning of every row below.
struct SCSIDiagnosticLibrary::OpticalKind {
    // String ids: the keyword text that UnitKeyword numbers and the title text.
    uint32_t keyword, title;
    const char* section;
    const char* led_key;
    // Makes the class of this kind; the rows fill it with an instance of make_optical.
    OpticalDevice* (*make)(const char*, const char*, const char*, int32_t, DiagnosticLibrary*, int32_t, ScsiState&,
                           DLTestTable);
    const DLTestTable* tests;
    // Recorders: the section takes the first free number from the counter
    // on; the heading's kind text when it is not the title; whether the
    // section has a Type key.
    bool free_number = false;
    uint32_t heading = 0;
    bool type_key = true;
    // The PD/CD drive: device type 7, address lines only, one section
    // without a number.
    bool pd = false;
};

// The counterpart of make_unit_device for optical drives: one function type for the constructors
// of all their classes.
template <class D>
static OpticalDevice* make_optical(const char* t, const char* d, const char* k, int32_t id, DiagnosticLibrary* l,
                                   int32_t p, ScsiState& state, DLTestTable tests) {
    return new D(t, d, k, id, l, p, state, tests);
}

bool SCSIDiagnosticLibrary::CreateCDRWMDevice(int entry, int number) {
    // Takes the first free section number and writes no Type key.
    static const OpticalKind kind{7009, 2081, "CD-RWM Drive", "CDRWM", make_optical<CDRWMDevice>, &kCdRwmTests,
                                  true, 0, false};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateComboDevice(int entry, int number) {
    static const OpticalKind kind{7012, 2105, "Combo Drive", "Combo", make_optical<ComboDevice>, &kComboTests,
                                  true, 0, true};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDVDRWDevice(int entry, int number) {
    // The device is titled with text 2110, but its inspection heading uses 2081, the title text of
    // the CD-RWM drives.
    static const OpticalKind kind{7018, 2110, "DVD-RW Drive", "DVDRW", make_optical<DVDRWDevice>, &kDvdRwTests,
                                  true, 2081, false};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDVDWMDevice(int entry, int number) {
    static const OpticalKind kind{7013, 2106, "DVD-RAM", "DVDRWM", make_optical<DVDWMDevice>, &kDvdRamTests,
                                  true, 0, true};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDVDPLUSRDevice(int entry, int number) {
    static const OpticalKind kind{7084, 2129, "DVDplusR Drive", "DVD+R", make_optical<DVDPLUSRDevice>,
                                  &kDvdPlusRTests, true, 0, true};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateCDROMDevice(int entry, int number) {
    // Leaves the last fields at their defaults: the section number is the drive's own, the heading
    // uses the title text and a Type key is written.
    static const OpticalKind kind{7000, 2000, "CD-ROM / Power Drive", "CDROM", make_optical<CDROMDevice>,
                                  &kCdRomTests};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDVDDevice(int entry, int number) {
    static const OpticalKind kind{7004, 2048, "DVD ROM", "DVDROM", make_optical<DVDDevice>, &kDvdTests};
    return CreateOpticalDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreatePDCDDevice(int entry, int number) {
    // Names the same section text as the CD-ROM row, but with `pd` set it is written without a
    // number and so stays apart from "CD-ROM / Power Drive 1".
    static const OpticalKind kind{7003, 2001, "CD-ROM / Power Drive", "PDCDROM", make_optical<PDCDDevice>,
                                  &kPdCdTests, false, 0, true, true};
    return CreateOpticalDevice(entry, number, kind);
}

// Makes an optical drive of the kind described by the row. Each Create method above passes a
// static row, so what it points to outlives the call.
bool SCSIDiagnosticLibrary::CreateOpticalDevice(int entry, int number, const OpticalKind& kind) {
    constexpr uint16_t kOpticalFamily = 66;
    constexpr uint32_t kOpticalMask = 144;
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kind.keyword, kind.title, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(kind.make(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_, *kind.tests), id);
    auto* device = dynamic_cast<OpticalDevice*>(GetDevice(id));
    if (!device) return false;
    char address[48];
    std::snprintf(address, sizeof address, "%d,%d,%d", unit.adapter, unit.target, unit.lun);
    SaveZVXItemEx("Super LED Test", kind.led_key, address);
    device->SetErrorFamily(kOpticalFamily);
    // The PD type also changes how SCSILEDTest asks: the operator says whether the light was on or
    // blinking instead of giving a count.
    device->SetDeviceTypeCode(kind.pd ? kDevicePdOptical : kDeviceOptical);
    device->Bind(unit.adapter, unit.target, unit.lun);

    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    // A heading id of 0 means that the row has none of its own, and the title text is used.
    device->AddModelHeading(kind.heading ? kind.heading : kind.title, kOpticalMask, description);
    device->AddFirmwareInspectItem(kOpticalMask, revision);
    if (kind.pd) device->AddAddressInspectItems(kOpticalMask, false);
    else device->AddDriveInspectItems(kOpticalMask, false);
    AddInspectBlankLines(kOpticalMask, false, 1);

    char section[96];
    // The section number can differ from the number in title and keyword. For a recorder with
    // number 1, when section 1 exists already, the section gets 2 while the title stays at 1.
    const int section_number = kind.free_number ? GetFreeSectionNumber(kind.section, number) : number;
    if (kind.pd) std::snprintf(section, sizeof section, "%s", kind.section);
    else std::snprintf(section, sizeof section, "%s %d", kind.section, section_number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    if (kind.type_key) device->SaveType(section, kind.title);
    device->SaveControllerPosition(section);

    device->AddFirmwareNode(revision);
    device->AddAddressNodes();
    return device->Identify();
}

// --- sequential-access devices ------------------------------------------------------

bool SCSIDiagnosticLibrary::CreateTapeDevice(int entry, int number) {
    // Follows the steps of the hard drive, but keeps the bus in its address text and saves no
    // size.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kTapeKeywordId, kTapeTitleId, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(new TapeDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_, kTapeTests),
              id);
    auto* device = dynamic_cast<TapeDevice*>(GetDevice(id));
    if (!device) return false;
    char address[48];
    // Adapter 2, bus 1, target 5, lun 0 is written as "2 (bus 1),5,0".
    std::snprintf(address, sizeof address, "%d (bus %d),%d,%d", unit.adapter, unit.bus, unit.target, unit.lun);
    SaveZVXItemEx("Super LED Test", "TapeDrive", address);
    device->SetErrorFamily(kTapeFamily);
    device->SetDeviceTypeCode(kDeviceTape);
    // The bus is the second argument here, before target and lun, while HardDiskDevice::Bind takes
    // it last. Mixing up the two orders would address another unit.
    device->Bind(unit.adapter, unit.bus, unit.target, unit.lun);

    char serial[80] = {};
    GetDriveSerialNumber(unit.adapter, unit.target, unit.lun, serial, sizeof serial, unit.bus);
    // Ends the text at 79 characters even if the whole buffer was filled.
    serial[sizeof serial - 1] = '\0';
    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    device->AddModelHeading(kTapeTitleId, kStorageCategory, description);
    device->AddSerialInspectItem(kStorageCategory, serial);
    device->AddFirmwareInspectItem(kStorageCategory, revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    std::snprintf(section, sizeof section, "Tape %d", number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    device->SaveControllerPosition(section);

    device->AddSerialNode(serial);
    device->AddFirmwareNode(revision);
    device->AddAddressNodes();
    return device->Identify();
}

bool SCSIDiagnosticLibrary::CreateKORVDevice(int entry, int number) {
    static const char kDescription[] = "VASTEL KORV";
    const DEVICE_DATA& unit = state_.Units().units[entry];
    // Repeats the order of BeginUnitDevice by hand, since the description is a fixed text and not
    // built from the unit's vendor and product: keyword first, then root node, then id.
    const std::string keyword = UnitKeyword(kTapeControllerKeywordId, number);
    if (keyword.empty()) return false;
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const std::string title = with_number(text_of(*this, kTapeControllerTitleId) + " ", number, kTitleLength);
    SendStatusMessage((text_of(*this, kQueryingText) + kDescription).substr(0, kStatusLength).c_str(), -1);

    SetDevice(new KORVDevice(title.c_str(), kDescription, keyword.c_str(), id, this, root_index_, state_,
                             kTapeControllerTests),
              id);
    auto* device = dynamic_cast<KORVDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(kTapeControllerFamily);
    device->SetDeviceTypeCode(kDeviceTapeController);
    device->SetCheckMedia(0);
    // The firmware, name and attached-device texts below describe the controller, so they come
    // after the bind. This method writes no verification section for it.
    device->Bind(unit.adapter, unit.target, unit.lun);
    device->AddModelHeading(0, kStorageCategory, kDescription);
    device->AddControllerFirmwareItem();
    device->AddAttachedDevicesItem();
    AddInspectBlankLines(kStorageCategory, false, 1);
    device->AddControllerFirmwareNode();
    device->AddWorldWideNameNode();
    device->AddAttachedDevicesNodes();
    return device->Identify();
}

// Medium changers get a device of their own, with their element tables and
// the changer tests.
bool SCSIDiagnosticLibrary::CreateMediaChangerDevice(int entry, int number) {
    // Changers are numbered by their own counter, apart from the tape drives, and get both a
    // section and inventory nodes.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kChangerKeywordId, kChangerTitleId, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(new MediaChangerDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                     kChangerTests),
              id);
    auto* device = dynamic_cast<MediaChangerDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(kChangerFamily);
    device->SetDeviceTypeCode(kDeviceChanger);
    device->SetNeedsMedia(0);
    device->Bind(unit.adapter, unit.target, unit.lun);
    // Read once the unit is bound and before AddInventoryNodes puts the elements into the tree.
    device->ReadInventory();

    char serial[80] = {};
    GetDriveSerialNumber(unit.adapter, unit.target, unit.lun, serial, sizeof serial, unit.bus);
    serial[sizeof serial - 1] = '\0';
    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    device->AddModelHeading(kChangerTitleId, kStorageCategory, description);
    device->AddSerialInspectItem(kStorageCategory, serial);
    device->AddFirmwareInspectItem(kStorageCategory, revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    std::snprintf(section, sizeof section, "Media Changer %d", number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);

    device->AddSerialNode(serial);
    device->AddFirmwareNode(revision);
    device->AddInventoryNodes();
    device->AddAddressNodes();
    return device->Identify();
}

// --- the storage behind an array controller -------------------------------------------

bool SCSIDiagnosticLibrary::CreateArrayDriveDevice(int entry, int number, bool emulator) {
    // An array drive shares its count with the plain drives but has a keyword text id of its own.
    // If unit 1 is a plain drive and unit 2 an array drive, the array drive's keyword starts at 2,
    // so the numbers within one keyword text can have gaps.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    const uint32_t kind_title = emulator ? kEmulatorTitle : kRaidDriveTitle;
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, emulator ? kEmulatorKeyword : kRaidDriveKeyword, kind_title, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(new CissPhysicalDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                     kArrayMemberTests),
              id);
    auto* device = dynamic_cast<CissPhysicalDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(65);
    device->SetDeviceTypeCode(kDeviceDisk);
    device->SetNeedsMedia(0);
    // The peripheral type and the controller's address go along, because the drive is reached
    // through its array controller and not by adapter, target and lun alone.
    device->Bind(unit.adapter, unit.target, unit.lun, unit.bus, unit.peripheral_type, unit.ciss_address);

    const UnitTexts texts(unit);
    device->AddModelHeading(kind_title, kStorageCategory, description);
    device->AddCapacityInspectItem(kStorageCategory);
    device->AddFirmwareInspectItem(kStorageCategory, texts.revision);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // The same names as in CreateHardDiskDevice; the shared count keeps the numbers distinct.
    std::snprintf(section, sizeof section, "%s %d", emulator ? "SCSI Drive Emulator" : "SCSI Hard Drive", number);
    device->SaveModel(section, texts.product);
    device->SaveFirmware(section, texts.revision);
    device->SaveSize(section);
    device->SaveDiskRpm(section);
    device->SaveBusItems(section, unit.bus, unit.target);

    device->AddFirmwareNode(texts.revision);
    device->AddCapacityNode();
    device->AddAddressNodes();
    return device->Identify();
}

bool SCSIDiagnosticLibrary::CreateBackplaneDevice(int entry, int number) {
    // The backplane has two numbers: `number` goes into the keyword and title, while the section
    // takes its number from the library's backplane count.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kBackplaneKeyword, kBackplaneTitle, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(new BackplaneDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_,
                                  kBackplaneTests),
              id);
    auto* device = dynamic_cast<BackplaneDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(71);
    device->SetDeviceTypeCode(kDeviceBackplane);
    // An address of zeros is passed as null, which tells Bind that the unit has none behind a
    // controller.
    device->Bind(unit.adapter, unit.bus, unit.target, unit.lun, has_address(unit.ciss_address) ? unit.ciss_address : nullptr);

    char serial[64] = {};
    GetDriveSerialNumber(unit.adapter, unit.target, unit.lun, serial, sizeof serial, unit.bus);
    const UnitTexts texts(unit);
    device->AddModelHeading(kBackplaneTitle, kStorageCategory, description);
    device->AddSerialInspectItem(kStorageCategory, serial);
    device->AddFirmwareInspectItem(kStorageCategory, texts.revision);
    device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    // The count is raised right after it is used, before the device's Identify, so a failure there
    // does not give the next backplane the same section.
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
    return device->Identify();
}

bool SCSIDiagnosticLibrary::CreateArrayControllerDevice(int entry, int number) {
    // Makes the node and the section for the array controller itself; the drives behind it come as
    // units of their own through CreateArrayDriveDevice.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kArrayControllerKeyword, kArrayControllerTitle, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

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
    device->SaveControllerItems(section);
    return device->Identify();
}

bool SCSIDiagnosticLibrary::CreateSlotDevice(int entry, int slot, const uint8_t* address) {
    // A slot is listed whether or not a drive sits in it. The steps of BeginUnitDevice are done
    // here by hand because title and keyword come from the slot number.
    const DEVICE_DATA& unit = state_.Units().units[entry];
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    char title[32];
    std::snprintf(title, sizeof title, "Slot %d", slot);
    SendStatusMessage((text_of(*this, kQueryingText) + title).substr(0, kStatusLength).c_str(), -1);

    // Each slot its own keyword ("Slot0", ...), or they would share one
    // section of VN_REM.INI and a remote list could name none of them.
    const std::string keyword = NumberedKeyword("Slot", slot);
    // The description tells whether the slot holds a drive, taken from the unit's `array_drive`
    // flag.
    SetDevice(new CissPhysicalDevice(title, unit.array_drive ? "occupied" : "empty", keyword.c_str(), id, this,
                                     root_index_, state_, kArrayMemberTests),
              id);
    auto* device = dynamic_cast<CissPhysicalDevice*>(GetDevice(id));
    if (!device) return false;
    device->SetErrorFamily(65);
    device->SetDeviceTypeCode(kDeviceDisk);
    device->SetNeedsMedia(0);
    // The slot takes the place of the target, narrowed to 8 bits, so slot numbers have to stay
    // within 0 to 255. kSlotType marks the device as a slot where an array drive passes its
    // peripheral type.
    device->Bind(unit.adapter, static_cast<uint8_t>(slot), unit.lun, unit.bus, CissPhysicalDevice::kSlotType, address);
    device->SetDriveAddress(address);
    device->AddModelHeading(kRaidDriveTitle, kStorageCategory, title);
    AddInspectBlankLines(kStorageCategory, false, 1);
    device->AddAddressNodes();
    // The result is kept because one more step has to follow Identify before the method returns.
    const bool result = device->Identify();
    // Byte 6 of the controller's address decides: any value but 0 marks the slot as addressable.
    device->SetSlotAddressable(address[6] != 0 ? 1 : 0);
    return result;
}

// --- removable disks, the 1394 hard drive and the array volume ------------------------------

struct SCSIDiagnosticLibrary::DiskUnitKind {
    // Filled by position like OpticalKind, so the order of the fields is part of every row.
    // Keyword and title are string ids.
    uint32_t keyword, title;
    const char* section;
    const char* led_key;  // none when null
    uint16_t family;
    int16_t type_code;
    // Set for the 1394 drive and the disk array. CreateDiskUnitDevice also takes it as the sign to
    // show and save the capacity.
    bool clear_needs_media;
    DiskUnitDevice* (*make)(const char*, const char*, const char*, int32_t, DiagnosticLibrary*, int32_t, ScsiState&,
                            DLTestTable);
    const DLTestTable* tests;
    // The heading carries the title text; the section's number is always 1.
    bool heading_kind = true;
    // For a true value the section ends in 1 whatever the unit's number is.
    bool section_one = false;
};

bool SCSIDiagnosticLibrary::CreateZipDevice(int entry, int number) {
    // The device type is the one for which SCSILEDTest::Burst reads blocks 0 to 50.
    static const DiskUnitKind kind{7006, 2056, "Zip Drive", "ZipDrive", 16, kDeviceZip, false,
                                   make_unit_device<ZipDevice>, &kZipTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreatejazDevice(int entry, int number) {
    // Shares error family 16 with the Zip drives but has a device type of its own.
    static const DiskUnitKind kind{7010, 2055, "Jaz Drive", "JazDrive", 16, kDeviceJaz, false,
                                   make_unit_device<jazDevice>, &kJazTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateLS120Device(int entry, int number) {
    // The two last values switch off the heading's kind text and fix the section, so each LS-120
    // drive writes to "Floppy Drive 1".
    static const DiskUnitKind kind{7002, 2021, "Floppy Drive", "LS120", 65, kDeviceDisk, false,
                                   make_unit_device<LS120Device>, &kLs120Tests, false, true};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateHardDisk1394Device(int entry, int number) {
    // No LED key, so no "Super LED Test" entry is saved. The number comes from the count shared
    // with the SCSI drives, so a lone 1394 drive after two of them gets the section "1394 Hard
    // Drive 3".
    static const DiskUnitKind kind{7014, 2107, "1394 Hard Drive", nullptr, 65, kDeviceDisk, true,
                                   make_unit_device<HardDisk1394Device>, &kHardDisk1394Tests};
    return CreateDiskUnitDevice(entry, number, kind);
}

bool SCSIDiagnosticLibrary::CreateDiskArrayDevice(int entry, int number) {
    // Numbered by a counter of its own, unlike the 1394 drive, and shown with its capacity.
    static const DiskUnitKind kind{7011, 2097, "Disk Array", nullptr, 65, kDeviceDisk, true,
                                   make_unit_device<DiskArrayDevice>, &kDiskArrayTests};
    return CreateDiskUnitDevice(entry, number, kind);
}

// Makes a removable disk, a 1394 drive or an array volume from its row. What a row cannot express
// is settled below by casts to the class that was made, so a new class may need a branch here as
// well as a row.
bool SCSIDiagnosticLibrary::CreateDiskUnitDevice(int entry, int number, const DiskUnitKind& kind) {
    const DEVICE_DATA& unit = state_.Units().units[entry];
    UnitDeviceStart start;
    if (!BeginUnitDevice(unit, kind.keyword, kind.title, number, start)) return false;
    const std::string& keyword = start.keyword;
    const std::string& title = start.title;
    const char* description = start.description;
    const int32_t id = start.id;

    SetDevice(kind.make(title.c_str(), description, keyword.c_str(), id, this, root_index_, state_, *kind.tests), id);
    auto* device = dynamic_cast<DiskUnitDevice*>(GetDevice(id));
    if (!device) return false;
    if (kind.led_key) {
        char address[48];
        std::snprintf(address, sizeof address, "%d,%d,%d", unit.adapter, unit.target, unit.lun);
        SaveZVXItemEx("Super LED Test", kind.led_key, address);
    }
    device->SetErrorFamily(kind.family);
    device->SetDeviceTypeCode(kind.type_code);
    if (kind.clear_needs_media) device->SetNeedsMedia(0);
    // The array volume binds with its bus as second argument, which takes a pointer of its own
    // class; the other kinds bind by adapter, target and lun.
    auto* array = dynamic_cast<DiskArrayDevice*>(device);
    if (array) array->Bind(unit.adapter, unit.bus, unit.target, unit.lun);
    else device->Bind(unit.adapter, unit.target, unit.lun);

    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    const bool capacity = kind.clear_needs_media;  // the fixed units show their size
    // A 0 in place of the title id leaves out the kind text.
    device->AddModelHeading(kind.heading_kind ? kind.title : 0, kStorageCategory, description);
    if (capacity) device->AddCapacityInspectItem(kStorageCategory);
    device->AddFirmwareInspectItem(kStorageCategory, revision);
    // The 1394 drive gets no drive lines in the inspection text; its heading, capacity and
    // firmware are all that is written there.
    if (!dynamic_cast<HardDisk1394Device*>(device)) device->AddDriveInspectItems(kStorageCategory, false);
    AddInspectBlankLines(kStorageCategory, false, 1);

    char section[96];
    std::snprintf(section, sizeof section, "%s %d", kind.section, kind.section_one ? 1 : number);
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    if (capacity) device->SaveSize(section);
    // These extras depend on the class that was made: a cast that gives null skips its line. A Zip
    // drive gets both the device id and the controller position, a jaz drive the id alone.
    if (auto* ls120 = dynamic_cast<LS120Device*>(device)) ls120->SaveTriModeItem(section);
    if (dynamic_cast<HardDisk1394Device*>(device)) device->SaveController(section, k1394ControllerText);
    if (dynamic_cast<ZipDevice*>(device) || dynamic_cast<jazDevice*>(device)) device->SaveScsiDeviceId(section);
    if (dynamic_cast<ZipDevice*>(device)) device->SaveControllerPosition(section);

    // Capacity joins the tree under the same condition as in the inspection text and the section,
    // so the three agree for a unit.
    device->AddFirmwareNode(revision);
    if (capacity) device->AddCapacityNode();
    device->AddAddressNodes();
    return device->Identify();
}
