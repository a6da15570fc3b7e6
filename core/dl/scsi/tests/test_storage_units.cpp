// The walk over the machine's units, the product lists and the rules that
// give each unit its kind.
#include <fstream>
#include <tuple>

#include "scsi_fixture.h"
#include "scsi_storage_units.h"

using namespace scsimod;

namespace {

// A flat copy of the DEVICE_DATA fields these tests care about. With int and std::string members,
// the defaulted equality compares product texts by content, and a whole list can be checked in one
// expectation.
struct Entry {
    int adapter, bus, target, lun, type;
    std::string product;
    int array_drive;
    bool operator==(const Entry&) const = default;
};

// Lets a failed list comparison print readable rows instead of raw bytes. Since Entry holds ints,
// small addresses come out as numbers and not as characters.
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << e.adapter << ":" << e.bus << ":" << e.target << ":" << e.lun << " type " << e.type << " \""
             << e.product << "\" array " << e.array_drive;
}

// Copies the first count records in walk order. The end entry at units[count] is left out, so a
// test that cares about it has to look at the list itself.
std::vector<Entry> Entries(const UnitList& list) {
    std::vector<Entry> out;
    for (int i = 0; i < list.count; ++i) {
        const DEVICE_DATA& d = list.units[i];
        out.push_back({d.adapter, d.bus, d.target, d.lun, d.peripheral_type, d.product, d.array_drive});
    }
    return out;
}

// These tests call the walk, the list loader and the classifier directly, without identify(), so a
// machine has to be set up before any call that reaches the bus.
class StorageUnits : public scsitest::ScsiFixture {
protected:
    void Reference() { use_reference_with(""); }
};

TEST_F(StorageUnits, TheReferenceMachineWalksIntoOneListEndedByTheEndEntry) {
    Reference();
    UnitList list;
    // A null probe means that no unit is asked whether it is a tape controller, so no type 11
    // entry can appear in the expected list.
    WalkUnits(&list, nullptr);
    const std::vector<Entry> expected = {
        {0, 0, 0, 0, 0, "VS9100 DISK", 0},
        {0, 0, 1, 0, 0, "VS4500 DISK", 0},
        {0, 0, 2, 0, 0, "DRIVE EMULATOR", 0},
        {0, 0, 3, 0, 1, "VS-DAT72", 0},
        {0, 0, 4, 0, 5, "VS-CD48", 0},
        {0, 0, 5, 1, 7, "VS-PDCD650", 0},  // the PD half over the CD half's entry
        {0, 0, 6, 0, 8, "VS-LIB8", 0},
        {0, 0, 8, 0, 5, "VS-CW52", 0},
        {1, 0, 3, 0, 12, "KORV", 0},  // no controller probe here: the unit's own type
        {1, 0, 6, 0, 3, "BACKPLANE 3", 0},
        // Its three slots, until the page it refuses: target = slot, lun =
        // the processor's target, all occupied.
        {1, 0, 0, 6, 14, "", 1},
        {1, 0, 1, 6, 14, "", 1},
        {1, 0, 2, 6, 14, "", 1},
        {2, 0, 0, 0, 0, "LOGICAL VOLUME", 0},
        {2, 0, 0, 0, 12, "ARRAY CTRL", 1},  // the controller and its drives, found at lun index 1
        {2, 0, 1, 0, 0, "VS9100 DISK", 1},
        {2, 0, 2, 0, 0, "VS9100 DISK", 1},
    };
    // The comparison covers order and length too: a unit listed twice, missed or found in another
    // place fails here, even if its own fields are right.
    EXPECT_EQ(Entries(list), expected);
    // The terminator sits one past the last counted unit, so the array needs room for count + 1
    // records. Its adapter is 0 although the last real unit is on adapter 2.
    EXPECT_EQ(list.units[list.count].peripheral_type, kScsiNoUnit);
    EXPECT_EQ(list.units[list.count].adapter, 0);
}

TEST_F(StorageUnits, ATapeControllerIsRecordedBeforeTheUnitAtItsAddress) {
    // Two luns of one target, so the probe is reached twice and can give a different answer each
    // time.
    use_machine_lines(machine("scsi-adapter 0\nscsi-unit 0:0:3:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" blocks=100\n"
                          "scsi-unit 0:0:3:1 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" blocks=100\n"));
    std::vector<std::tuple<int, int, int>> asked;
    bool remembered = false;
    UnitList list;
    // Stands in for the library's controller check and logs each address it is given. It says yes
    // once: lun 0 yields a type 11 entry followed by the disk's own entry, while lun 1 gets no for
    // an answer and yields the disk alone.
    WalkUnits(&list, [&](uint8_t a, uint8_t t, uint8_t l) {
        asked.emplace_back(a, t, l);
        if (remembered) return false;  // the remembered controller is not probed again
        remembered = true;
        return true;
    });
    const std::vector<Entry> expected = {
        {0, 0, 3, 0, 11, "", 0}, {0, 0, 3, 0, 0, "VS9100 DISK", 0}, {0, 0, 3, 1, 0, "VS9100 DISK", 0}};
    EXPECT_EQ(Entries(list), expected);
    // The second probe of the same address skips the question.
    EXPECT_EQ(asked, (std::vector<std::tuple<int, int, int>>{{0, 3, 0}, {0, 3, 1}}));
}

TEST_F(StorageUnits, LunsBeyondTheFirstBusStopAtOne) {
    // Target 15 holds a unit at lun 7 on bus 0 and units at luns 1 and 2 on bus 1, which puts one
    // unit just inside the second bus's limit and one just outside.
    use_machine_lines(machine("scsi-adapter 0 buses=2\n"
                          "scsi-unit 0:0:15:7 disk \"VASTEL\" \"A\" \"1\" blocks=100\n"
                          "scsi-unit 0:1:15:1 disk \"VASTEL\" \"B\" \"1\" blocks=100\n"
                          "scsi-unit 0:1:15:2 disk \"VASTEL\" \"C\" \"1\" blocks=100\n"));
    UnitList list;
    WalkUnits(&list, nullptr);
    // A is found although luns 0 to 6 of its target are empty, so a missing lun does not end the
    // search of a target. B at lun 1 is the last one reached on bus 1, and C at lun 2 is not
    // listed.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{{0, 0, 15, 7, 0, "A", 0}, {0, 1, 15, 1, 0, "B", 0}}));
}

TEST_F(StorageUnits, DriveListsEndAtTheirFirstGapAndCutLongValues) {
    const std::string long_value(70, 'X');
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before LoadDriveLists reads it. Entry2 is left out on purpose to make the gap.
    std::ofstream("drive.ini") << "[DVD ROM]\nEntry1=VS-DVD16\nEntry3=VS-DVD40\n[Combo Drive]\nEntry1=" << long_value
                               << "\n";
    DriveLists lists;
    LoadDriveLists(&lists);
    // The product is longer than the entry and still matches, so an entry need not equal the whole
    // product text.
    EXPECT_TRUE(ProductMatchesList("VS-DVD16 REV B", lists.entries[kDvdRomList]));
    // Entry3 lies behind the missing Entry2 and was never loaded.
    EXPECT_FALSE(ProductMatchesList("VS-DVD40", lists.entries[kDvdRomList]));
    // Of the 70 characters 63 are kept, followed by the terminator.
    EXPECT_EQ(std::string(lists.entries[kComboList][0]), std::string(63, 'X'));
    EXPECT_FALSE(ProductMatchesList("vs-dvd16", lists.entries[kDvdRomList]));  // case counts
    // A section absent from the file leaves its list empty, shown by an empty first entry.
    EXPECT_EQ(lists.entries[kCdRwmList][0][0], '\0');
}

TEST_F(StorageUnits, KindsFollowTheFirstRuleThatApplies) {
    DriveLists lists;
    // Fills the lists in memory, so the rules are tested without drive.ini. MULTI goes into two
    // lists and DVD overlaps the CD-RWM entry, which makes the order of the rules visible.
    auto put = [&](DriveList l, int i, const char* text) { std::snprintf(lists.entries[l][i], kListText, "%s", text); };
    put(kDvdRamList, 0, "MULTI");
    put(kDvdRomList, 0, "MULTI");
    put(kDvdRomList, 1, "DVD");
    put(kDvdRwList, 0, "RW-8");
    put(kCdRwmList, 0, "VS-CW48 CD-RW");
    put(kComboList, 0, "COMBO");
    bool hard_drive = true;
    // Replaces the two questions that ClassifyUnit asks about a disk. The first lambda captures
    // hard_drive by reference, so one UnitTests object serves every row with that row's answer.
    const UnitTests tests{[&](const DEVICE_DATA&) { return hard_drive; },
                          [](const DEVICE_DATA& d) { return std::strncmp(d.vendor, "ZEMU", 4) == 0; }};
    // Each row gives a unit's type and texts, the answer of the hard drive check, and the expected
    // result. That answer is not final: SDCFB-16 READER and the emulator become hard drives
    // although the check says no, while NO CYLINDERS gets no kind.
    struct Case {
        int type;
        const char* vendor;
        const char* product;
        int array_drive;
        bool counts_as_hard_drive;
        UnitKind kind;
        bool emulator;
    } cases[] = {
        {0, "VASTEL", "LOGICAL VOLUME", 0, true, UnitKind::kDiskArray, false},
        {0, "VASTEL", "LS-120 VOLUME", 0, true, UnitKind::kDiskArray, false},  // the volume list comes first
        {0, "VASTEL", "LS-120 COSM", 0, true, UnitKind::kLS120, false},
        {0, "IOMEGA", "ZIP 100", 0, true, UnitKind::kZip, false},
        {0, "IOMEGA", "Clik! 40", 0, true, UnitKind::kZip, false},
        {0, "IOMEGA", "jaz 2GB", 0, true, UnitKind::kJaz, false},
        {0, "VASTEL", "VS1394KIT", 0, true, UnitKind::kHardDisk1394, false},
        {0, "VASTEL", "SDCFB-16 READER", 0, false, UnitKind::kHardDrive, false},
        {0, "ZEMU", "DRIVE EMULATOR", 1, true, UnitKind::kArrayDrive, true},
        {0, "VASTEL", "VS9100 DISK", 1, true, UnitKind::kArrayDrive, false},
        {0, "VASTEL", "VS9100 DISK", 0, true, UnitKind::kHardDrive, false},
        {0, "ZEMU", "DRIVE EMULATOR", 0, false, UnitKind::kHardDrive, true},
        {0, "VASTEL", "NO CYLINDERS", 0, false, UnitKind::kNone, false},
        // ATA disks through the kernel's translation are the disk module's;
        // a SATA drive behind an array controller is only reached here.
        {0, "ATA", "QBED-IDE-DISK", 0, true, UnitKind::kNone, false},
        {0, "ATA     ", "QBED-SATA-DISK", 0, true, UnitKind::kNone, false},
        {0, "ATA", "VS-SATA DISK", 1, true, UnitKind::kArrayDrive, false},
        {0, "ATAPI", "VS-DISK", 0, true, UnitKind::kHardDrive, false},
        {5, "ATA", "VS-CD48", 0, true, UnitKind::kCdRom, false},
        {1, "VASTEL", "TAPE", 0, true, UnitKind::kTape, false},
        {3, "VASTEL", "BACKPLANE", 0, true, UnitKind::kBackplane, false},
        {3, "Promise", "SATA", 0, true, UnitKind::kNone, false},
        {3, "Adaptec", "SAF-TE", 0, true, UnitKind::kNone, false},
        {5, "VASTEL", "", 0, true, UnitKind::kNone, false},
        {5, "VASTEL", "MULTI DVD", 0, true, UnitKind::kDvdRam, false},  // DVD-RAM before DVD ROM
        {5, "VASTEL", "RW-8", 0, true, UnitKind::kDvdRw, false},
        {5, "VASTEL", "COMBO 1", 0, true, UnitKind::kCombo, false},
        {5, "VASTEL", "DVD VS-CW48 CD-RW", 0, true, UnitKind::kCdRwm, false},
        {5, "VASTEL", "DVD VS-CW52 CD-RW", 0, true, UnitKind::kNone, false},  // a DVD match not in the CD-RWM list
        {5, "VASTEL", "DVD-16", 0, true, UnitKind::kDvd, false},
        {5, "VASTEL", "VS-CW48 CD-RW", 0, true, UnitKind::kCdRwm, false},
        {5, "VASTEL", "VS-CD48", 0, true, UnitKind::kCdRom, false},
        {7, "VASTEL", "MULTI", 0, true, UnitKind::kDvdRam, false},
        {7, "VASTEL", "VS-PDCD650", 0, true, UnitKind::kPdCd, false},
        {8, "VASTEL", "CHANGER", 0, true, UnitKind::kChanger, false},  // changers get a device
        {11, "", "", 0, true, UnitKind::kTapeController, false},
        {12, "VASTEL", "ARRAY CTRL", 0, true, UnitKind::kArrayController, false},
        {12, "VASTEL", "RAID BOX", 0, true, UnitKind::kNone, false},
        {14, "", "", 1, true, UnitKind::kDriveSlot, false},
        {9, "VASTEL", "COMMS", 0, true, UnitKind::kNone, false},
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for each row, so no text or flag carries over from the row before.
        DEVICE_DATA d{};
        d.peripheral_type = static_cast<uint8_t>(c.type);
        d.array_drive = static_cast<uint8_t>(c.array_drive);
        std::snprintf(d.vendor, sizeof d.vendor, "%s", c.vendor);
        std::snprintf(d.product, sizeof d.product, "%s", c.product);
        // Has to be set before ClassifyUnit runs, because the lambda reads it during that call.
        hard_drive = c.counts_as_hard_drive;
        const Classification got = ClassifyUnit(d, lists, tests);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the type and
        // product in the message tell which row failed.
        EXPECT_EQ(got.kind, c.kind) << c.type << " " << c.product;
        EXPECT_EQ(got.emulator, c.emulator) << c.type << " " << c.product;
    }
}

TEST_F(StorageUnits, TheReferenceDisksCountAsHardDrives) {
    Reference();
    // Zeroing gives adapter 0, bus 0 and lun 0, so setting the target alone addresses a disk of
    // the reference machine.
    DEVICE_DATA disk{};
    disk.target = 1;
    EXPECT_TRUE(IsHardDrive(disk));
    DEVICE_DATA emulator{};
    emulator.target = 2;
    std::snprintf(emulator.vendor, sizeof emulator.vendor, "ZEMU");
    std::snprintf(emulator.product, sizeof emulator.product, "DRIVE EMULATOR");
    EXPECT_TRUE(IsEmulatorUnit(emulator));
    // A record whose texts fill their fields is read within them.
    DEVICE_DATA full{};
    // Leaves no terminator in the field, so a plain string function would run on into the fields
    // after it. With nothing in the lists to match, type 5 falls through to the CD-ROM kind.
    std::memset(full.product, 'Z', sizeof full.product);
    full.peripheral_type = 5;
    EXPECT_EQ(ClassifyUnit(full, DriveLists{}).kind, UnitKind::kCdRom);
}

}  // namespace

namespace {

class GeometryPage : public scsitest::ScsiFixture {};

// A disk without the geometry page is still a hard drive; one that cannot
// answer for another reason is not.
TEST_F(GeometryPage, ARefusedPageStillMakesAHardDrive) {
    // Both disks fail MODE SENSE (1Ah), but with different sense. Target 0 answers 5/24/00, an
    // illegal request because it lacks the page; target 1 answers 2/04/01, not ready yet.
    use_machine_lines(machine("scsi-adapter 0\n"
                          "scsi-unit 0:0:0:0 disk \"VASTEL\" \"NO PAGE 4\" \"1.0\" blocks=100\n"
                          "scsi-fault 0:0:0:0 sense=1A:5/24/00\n"
                          "scsi-unit 0:0:1:0 disk \"VASTEL\" \"BUSY\" \"1.0\" blocks=100\n"
                          "scsi-fault 0:0:1:0 sense=1A:2/04/01\n"));
    // The records carry an address only, so the differing results below come from what the units
    // answer.
    DEVICE_DATA no_page{}, busy{};
    busy.target = 1;
    EXPECT_TRUE(IsHardDrive(no_page));
    EXPECT_FALSE(IsHardDrive(busy));
    // Same unit and same refusal as above, with only the removable flag changed: the allowance for
    // a missing page holds for fixed disks alone.
    no_page.removable = 1;
    EXPECT_FALSE(IsHardDrive(no_page));
}

}  // namespace
