// The storage units of the machine as the module sees them: the walk over
// every adapter, bus, target and lun that zvx_scsi reports into one list,
// the optical-drive product lists of ".\drive.ini", and the rules that
// decide which kind of device each unit of the list becomes.
#pragma once
#include <cstdint>
#include <functional>

#include "zvx_scsi.h"

namespace scsimod {

constexpr int kMaxUnits = 99;  // the list holds these and its end entry
constexpr uint8_t kTypeTapeController = 11;
constexpr uint8_t kTypeDriveSlot = 14;
// A unit the port lists that gave no INQUIRY data.
constexpr uint8_t kTypeSilentUnit = 15;

struct UnitList {
    DEVICE_DATA units[kMaxUnits + 1] = {};
    int count = 0;
};

// Answers whether the unit at (adapter, target, lun) is the Fibre Channel
// tape controller.
using ControllerProbe = std::function<bool(uint8_t adapter, uint8_t target, uint8_t lun)>;

// Fills the list, in discovery order, ended by an entry of type 31; writes
// one debugger line per entry.
void WalkUnits(UnitList* list, const ControllerProbe& is_controller);

// --- the optical-drive product lists -----------------------------------------
constexpr int kListEntries = 60;
constexpr int kListText = 64;
enum DriveList { kCdRwmList, kDvdRomList, kDvdRwList, kDvdRamList, kDvdPlusRList, kComboList, kDriveListCount };

struct DriveLists {
    char entries[kDriveListCount][kListEntries][kListText] = {};
};

// Entry1 to Entry60 of each section; an empty or missing key leaves its
// entry as it was.
void LoadDriveLists(DriveLists* lists);
// A substring match, case-sensitive; the list ends at its first empty entry.
bool ProductMatchesList(const char* product, const char (*list)[kListText]);
// The same against module strings (English).
bool ProductMatchesIds(const char* product, const uint32_t* ids, int count);

// --- classification ------------------------------------------------------------
enum class UnitKind {
    kNone,
    kDiskArray,
    kLS120,
    kZip,
    kJaz,
    kHardDisk1394,
    kHardDrive,
    kArrayDrive,
    kTape,
    kBackplane,
    kCdRom,
    kCdRwm,
    kDvd,
    kDvdRw,
    kDvdRam,
    kDvdPlusR,
    kCombo,
    kPdCd,
    kTapeController,
    kArrayController,
    kDriveSlot,
    kChanger,
    kSilent,  // on the bus, not answering: of no known kind
};

struct Classification {
    UnitKind kind = UnitKind::kNone;
    bool emulator = false;  // numbered (and named) as a drive emulator
};

struct UnitTests {
    // A direct-access unit that counts as a hard drive.
    std::function<bool(const DEVICE_DATA&)> is_hard_drive;
    std::function<bool(const DEVICE_DATA&)> is_emulator;
};

// The hard-drive test of discovery: a drive bound on bus 0 with cylinders,
// or on NT any unit that could not be bound.
bool IsHardDrive(const DEVICE_DATA& unit);
bool IsEmulatorUnit(const DEVICE_DATA& unit);

Classification ClassifyUnit(const DEVICE_DATA& unit, const DriveLists& lists, const UnitTests& tests);
inline Classification ClassifyUnit(const DEVICE_DATA& unit, const DriveLists& lists) {
    return ClassifyUnit(unit, lists, {IsHardDrive, IsEmulatorUnit});
}

}  // namespace scsimod
