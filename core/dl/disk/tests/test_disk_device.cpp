// The NT disk device in-process on the reference machine: sector addresses
// from the stored geometry, and transfers that reach the drive the
// discovery found even where SCSI disks come first in the numbering. Then
// the block and SMART tests of a simulated ATA drive, with the faults that
// each must find and the errors it posts.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk_dfp.h"
#include "disk_dps.h"
#include "disk_fixture.h"
#include "disk_ids.h"
#include "disk_random_read.h"
#include "disk_random_rwrc.h"
#include "disk_random_wrc.h"
#include "disk_sac.h"
#include "disk_seq_read.h"
#include "disk_seq_rwrc.h"
#include "disk_seq_verify.h"
#include "disk_variants.h"
#include "disk_verify_walk.h"
#include "dl_param_area.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

// Devices of the test's own making on the identified reference machine,
// in the library's last slots.
class DiskDeviceNt : public disktest::DiskFixture {
protected:
    void SetUp() override {
        DiskFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(BootReference());
    }
    // Hard drive 1 of the module, as the discovery makes it.
    IdeDiskDeviceNT* HardDrive1(int32_t slot = kDLMaxDevices - 1) {
        auto* d = Plug<IdeDiskDeviceNT>("Hard Drive 1", "ZEMU ZD-4000 ATA DISK", "HDIDE1", 0x80, noDriver_, slot);
        d->SetPhysicalIndex(5);
        return d;
    }
};

TEST_F(DiskDeviceNt, TransfersReachTheDiscoveredDriveAtTheGeometrysAddress) {
    // Hard drive 1 of the module is physical drive 5: the SCSI disks, the
    // optical-memory unit and the array's volume come first and are the SCSI
    // module's.
    IdeDiskDeviceNT* d = HardDrive1();
    EXPECT_EQ(d->GetDeviceType(), 17);
    EXPECT_EQ(d->TargetPath(false), "\\\\.\\PHYSICALDRIVE5");

    int32_t cylinder = 0;
    uint8_t head = 0, sectors = 0;
    ASSERT_TRUE(d->DoGetDriveParameters(0x80, &cylinder, &head, &sectors));
    EXPECT_EQ(head, 254);
    EXPECT_EQ(sectors, 63);
    EXPECT_EQ(cylinder, 78165360 / (255 * 63) - 1);

    // Cylinder 1, head 0, sector 1 is block 255 x 63.
    EXPECT_EQ(d->ByteOffset(1, 0, 1), 255ull * 63 * 512);
    std::vector<uint8_t> data(512, 0xA5);
    ASSERT_TRUE(d->DoWrite(1, 1, 0, 1, data.data()));
    EXPECT_EQ(disktest::read_sector("\\\\.\\PhysicalDrive5", 255 * 63), data);
    EXPECT_NE(disktest::read_sector("\\\\.\\PhysicalDrive0", 255 * 63), data);
    std::vector<uint8_t> back(512);
    ASSERT_TRUE(d->DoRead(1, 1, 0, 1, back.data()));
    EXPECT_EQ(back, data);

    // IDENTIFY through the drive's own handle.
    ASSERT_TRUE(d->OpenDrive());
    uint8_t id[512] = {};
    ASSERT_TRUE(d->DoFillIdBuffer(id));
    char model[41];
    CopyAtaString(model, id + 54, 40);
    EXPECT_STREQ(model, "ZEMU ZD-4000 ATA DISK");
    uint8_t smart[512];
    EXPECT_TRUE(d->DoReadAttributeBuffer(smart));
    EXPECT_TRUE(d->DoReadThresholdBuffer(smart));
}

TEST_F(DiskDeviceNt, ShuttingAHardDriveDownFlushesItsCacheWithoutAPause) {
    IdeDiskDeviceNT* d = HardDrive1();
    ASSERT_TRUE(d->OpenDrive());
    const uint64_t before = plat::tick_count64();
    EXPECT_TRUE(d->Shutdown(nullptr, nullptr));
    EXPECT_EQ(plat::tick_count64(), before);
}

TEST_F(DiskDeviceNt, DisketteParametersAndAReadOfTheMedium) {
    auto* d = Plug<DisketteDeviceNT>("Diskette Drive1", "1.44 MB (3.5 inch)", "Floppy1", 0);
    EXPECT_EQ(d->GetDeviceType(), 6);
    EXPECT_FALSE(d->CheckExtensionsPresent());
    int32_t cylinder = 0;
    uint8_t head = 0, sectors = 0;
    ASSERT_TRUE(d->DoGetDriveParameters(0, &cylinder, &head, &sectors));
    EXPECT_EQ(cylinder, 79);
    EXPECT_EQ(head, 1);
    EXPECT_EQ(sectors, 18);
    EXPECT_EQ(d->GetDisketteCapacity(), 1440);
    std::vector<uint8_t> track(18 * 512);
    EXPECT_TRUE(d->DoRead(18, 79, 1, 1, track.data()));
    EXPECT_FALSE(d->DoRead(1, 80, 0, 1, track.data()));  // past the medium
}

// The 9x registry's IDE devices: an ESDI entry whose parent is the channel's
// controller, its master flag and whether DMA is in use.
TEST_F(DiskDeviceNt, DmaInUseComesFromTheIdeEntryOfChannelAndPosition) {
    auto put = [](plat::HKey root, const std::string& key, const char* name, uint32_t type, const void* data,
                  uint32_t length) {
        plat::HKey k = 0;
        ASSERT_EQ(plat::reg_create_key(root, key.c_str(), &k), 0u);
        plat::reg_set_value(k, name, type, data, length);
        plat::reg_close_key(k);
    };
    auto text = [&](plat::HKey root, const std::string& key, const char* name, const std::string& value) {
        put(root, key, name, plat::kRegSz, value.c_str(), static_cast<uint32_t>(value.size() + 1));
    };
    auto byte = [&](const std::string& key, const char* name, uint8_t v) {
        put(plat::kHkeyLocalMachine, key, name, plat::kRegBinary, &v, 1);
    };
    const std::string e = "Config Manager\\Enum\\";
    // Controllers C1A0 (primary) and C1B0 (secondary); drives on both, one
    // with DMA in use: the secondary master.
    text(plat::kHkeyDynData, e + "C1A0", "HardWareKey", "PCI\\IDE_PRIMARY");
    text(plat::kHkeyDynData, e + "C1B0", "HardWareKey", "PCI\\IDE_SECONDARY");
    text(plat::kHkeyLocalMachine, "Enum\\PCI\\IDE_PRIMARY", "DeviceDesc", "Primary IDE controller (dual fifo)");
    text(plat::kHkeyLocalMachine, "Enum\\PCI\\IDE_SECONDARY", "DeviceDesc", "Secondary IDE controller (dual fifo)");
    struct Drive {
        const char* entry;
        const char* hardware;
        uint32_t parent;
        uint8_t master, dma;
    } drives[] = {{"C2A0", "ESDI\\DISK0", 0xC1A0, 1, 0}, {"C2B0", "ESDI\\DISK1", 0xC1B0, 1, 1},
                  {"C2C0", "ESDI\\DISK2", 0xC1B0, 0, 0}};
    for (const Drive& d : drives) {
        text(plat::kHkeyDynData, e + d.entry, "HardWareKey", d.hardware);
        put(plat::kHkeyDynData, e + d.entry, "Parent", plat::kRegDword, &d.parent, 4);
        byte(std::string("Enum\\") + d.hardware, "IDEMaster", d.master);
        byte(std::string("Enum\\") + d.hardware, "DMACurrentlyUsed", d.dma);
    }
    // Another device kind is never looked at.
    text(plat::kHkeyDynData, e + "C3A0", "HardWareKey", "SCSI\\DISK");
    EXPECT_FALSE(DiskDevice::IsDmaCurrentlyUsed(0, 0));
    EXPECT_TRUE(DiskDevice::IsDmaCurrentlyUsed(1, 0));
    EXPECT_FALSE(DiskDevice::IsDmaCurrentlyUsed(1, 1));
    EXPECT_FALSE(DiskDevice::IsDmaCurrentlyUsed(0, 1));  // no such drive
}

// The host log sectors of hard drive 1 (physical drive 5) through the
// self-test library: a record written to a host log address reads back, and
// the log history names the first address that holds a test status.
TEST_F(DiskDeviceNt, LogSectorsGoThroughTheSelfTestLibrary) {
    IdeDiskDeviceNT* d = HardDrive1();
    ASSERT_TRUE(d->OpenDrive());
    uint8_t status = 0, sector = 0;
    EXPECT_EQ(d->CheckLogHistory(&status, &sector), 1);  // nothing logged yet

    uint8_t record[512] = {};
    record[0] = 1;
    record[18] = 0x02;
    for (int i = 100; i < 512; ++i) record[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(d->WriteLogSector(0x82, record), 1);
    uint8_t back[512] = {};
    ASSERT_EQ(d->ReadLogSector(0x82, back), 1);
    EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
    EXPECT_EQ(d->CheckLogHistory(&status, &sector), 0);
    EXPECT_EQ(status, 0x02);
    EXPECT_EQ(sector, 0x82);

    // On 2000 nothing is written; reading goes through SMART READ LOG.
    plat::set_os_profile(plat::OsProfile::Win2000);
    IdeDiskDeviceNT* w2k = HardDrive1(kDLMaxDevices - 2);
    ASSERT_TRUE(w2k->OpenDrive());
    record[18] = 0x07;
    EXPECT_EQ(w2k->WriteLogSector(0x82, record), 1);
    std::memset(back, 0, sizeof back);
    ASSERT_EQ(w2k->ReadLogSector(0x82, back), 1);
    EXPECT_EQ(back[18], 0x02);
}

}  // namespace

namespace {

// 4 tracks of 255 heads and 63 sectors: 64,260 sectors.
constexpr uint32_t kHeads = 255, kSectors = 63;
uint64_t lba_of(uint32_t track, uint32_t head, uint32_t sector) {
    return (uint64_t(track) * kHeads + head) * kSectors + sector - 1;
}

class DiskTests : public disktest::DiskFixture {
protected:
    // A machine with one ATA drive and the given drive keys and fault lines.
    void Drive(const std::string& keys = "", const std::string& faults = "", uint32_t sectors = 4 * kHeads * kSectors) {
        disk_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(Boot("ata-drive 0:0 \"ZEMU ZT-32 ATA DISK\" \"ZT0001\" \"1.00\" sectors=" +
                                     std::to_string(sectors) + " " + keys + "\n" + faults));
        const auto disks = devices_of<IdeDiskDeviceNT>();
        ASSERT_FALSE(disks.empty()) << "no hard drive";
        disk_ = disks[0];
    }
    void Again(const std::string& keys, const std::string& faults) { Drive(keys, faults); }
    template <class T>
    T* Test() {
        T* t = test_of<T>(disk_);
        EXPECT_TRUE(t) << "no such test";
        return t;
    }

    IdeDiskDeviceNT* disk_ = nullptr;
};

TEST_F(DiskTests, TheDriveGetsItsTestsAndTheReadAndVerifyWalksPassAGoodDrive) {
    Drive();
    EXPECT_EQ(disk_->GetDeviceType(), 17);
    auto* read = Test<SeqDiskReadTest>();
    auto* verify = Test<SeqDiskVerifyTest>();
    Test<RandomDiskReadTest>();
    Test<SequentialDiskRWRCTest>();
    Test<RandomDiskRWRCTest>();
    Test<DiskDFPTest>();
    Test<DiskSACTest>();
    ASSERT_TRUE(read && verify);
    // Registration took the geometry: sectors 1-63, heads 0-254, tracks 0-3.
    EXPECT_EQ(read->GetEndSector(), 63);
    EXPECT_EQ(read->GetEndHead(), 254);
    EXPECT_EQ(read->GetEndTrack(), 3);
    // Tracks 0 and 3 by the -1 end values, every tenth head and sector.
    SpinRange(read->Range(), {1, -1, 10, 0, -1, 10, 0, -1, 3});
    EXPECT_TRUE(Launch(read).passed);
    SpinRange(verify->Range(), {0, -1, 10, 0, -1, 1});
    EXPECT_TRUE(Launch(verify).passed);
    EXPECT_TRUE(Launch(Test<RandomDiskReadTest>()).passed);
    EXPECT_TRUE(errors().empty());
}

// Each walk meets a bad sector and names where; the keys, stored numbers and
// values are those of the drive's error table.
TEST_F(DiskTests, ABadSectorFailsTheReadAndVerifyWalksWithItsPlace) {
    const uint64_t bad = lba_of(2, 7, 41);
    Drive("", "ata-fault 0:0 bad-sector=" + std::to_string(bad) + "\n");
    auto* read = Test<SeqDiskReadTest>();
    SpinRange(read->Range(), {1, -1, 10, 0, -1, 1, 0, -1, 1});  // sectors 1, 11, ... 51: 41 is read
    EXPECT_FALSE(Launch(read).passed);
    ASSERT_EQ(errors().size(), 1u);
    VErrorClass* e = errors()[0];
    EXPECT_EQ(KeysOf(e), "17,2,0");
    EXPECT_EQ(e->GetErrorNumber(), 170200);
    EXPECT_STREQ(e->GetDescription(), "Failed Read");
    EXPECT_EQ(ItemOf(e, "Track"), 2u);
    EXPECT_EQ(ItemOf(e, "Head"), 7u);
    EXPECT_EQ(ItemOf(e, "Sector"), 41u);

    // Sectors 1, 11, ... miss 42; a walk downwards from track 3 still fails at track 2.
    errors_.DestroyRecords();
    SpinRange(read->Range(), {2, 63, 10, 0, 254, 1, 3, 0, 1});
    EXPECT_TRUE(Launch(read).passed);
    SpinRange(read->Range(), {1, 63, 10, 0, 254, 1, 3, 0, 1});
    EXPECT_FALSE(Launch(read).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(ItemOf(errors()[0], "Track"), 2u);

    errors_.DestroyRecords();
    auto* verify = Test<SeqDiskVerifyTest>();
    SpinRange(verify->Range(), {0, -1, 1, 0, -1, 1});
    EXPECT_FALSE(Launch(verify).passed);
    ASSERT_EQ(errors().size(), 1u);
    e = errors()[0];
    EXPECT_EQ(KeysOf(e), "17,2,13");
    EXPECT_EQ(e->GetErrorNumber(), 170213);
    EXPECT_STREQ(e->GetDescription(), "Failed Verify Command");
    EXPECT_EQ(ItemOf(e, "Track"), 2u);
    EXPECT_EQ(ItemOf(e, "Head"), 7u);
    EXPECT_EQ(ItemOf(e, "Sector"), 0xDEADBEEFu);  // a verify names no sector
}

// A USB CD/DVD drive's read, verify and Ultra-DMA tests raise their
// errors under its own device type (66): each has a row, with the hard
// drive's description.
TEST(DiskErrorTable, EveryErrorOfAUsbCdDvdDrivesTestsHasItsRow) {
    const auto data = plat::find_rcdata(plat::module_find(kDiskModuleName), 100, plat::kLangEnglish);
    struct Row {
        uint16_t key1, key2, key3;
        int32_t number;
        uint16_t description;
    };
    std::vector<Row> rows(data.size() / 14);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::memcpy(&rows[i], data.data() + i * 14, 6);
        std::memcpy(&rows[i].number, data.data() + i * 14 + 6, 4);
        std::memcpy(&rows[i].description, data.data() + i * 14 + 10, 2);
    }
    auto find = [&](uint16_t k1, uint16_t k2, uint16_t k3) {
        return std::find_if(rows.begin(), rows.end(),
                            [&](const Row& r) { return r.key1 == k1 && r.key2 == k2 && r.key3 == k3; });
    };
    // No geometry, no medium, a failed read, a failed verify, a slow transfer.
    const struct {
        uint16_t key2, key3;
        int32_t number;
    } cases[] = {{0, 2, 660002}, {0, 3, 660003}, {2, 0, 660200}, {2, 13, 660213}, {23, 20, 662320}};
    for (const auto& c : cases) {
        const auto usb = find(66, c.key2, c.key3);
        ASSERT_NE(usb, rows.end()) << c.number;
        EXPECT_EQ(usb->number, c.number);
        if (c.key2 == 0 && c.key3 == 3) continue;  // its own text: no disc in the drive
        const auto hd = find(17, c.key2, c.key3);
        ASSERT_NE(hd, rows.end()) << c.number;
        EXPECT_EQ(usb->description, hd->description) << c.number;
    }
}

TEST_F(DiskTests, TheRangesIncrementsAndDirectionsOfTheWalk) {
    struct Case {
        int32_t start, end, increment;
        std::vector<uint32_t> visited;
    } const cases[] = {
        {1, 63, 10, {1, 11, 21, 31, 41, 51}},
        {5, 2, 1, {5, 4, 3, 2}},
        {3, 3, 1, {3}},
        {0, 7, 3, {0, 3}},  // whole steps only
    };
    for (const Case& c : cases) {
        std::unique_ptr<blockiter::Iterator> it(DiskWalk::Seq(c.start, c.end, c.increment));
        std::vector<uint32_t> got;
        uint32_t p = it->First();
        do {
            got.push_back(p);
            p = it->Next();
        } while (it->HasMore());
        EXPECT_EQ(got, c.visited) << c.start << ".." << c.end << " by " << c.increment;
    }
}

// The selective verify: the tracks of the last TestSize GB.
TEST_F(DiskTests, TheSelectiveVerifyStartsAtTheLastTestSizeGigabytes) {
    // 80 GB: 9,729 tracks of 255 heads and 63 sectors is 80,023 MB.
    const int32_t et = 9728, eh = 254;
    const uint64_t capacity = uint64_t(et + 1) * (eh + 1) * 504 / 15625;
    ASSERT_EQ(capacity / 1000, 80u);
    struct Case {
        uint32_t sizeMb;
        int32_t first;
    } const cases[] = {
        {0, et},  // only the last track
        {80000, 0},  // the whole drive
        {20000, static_cast<int32_t>((capacity - 20000) * 15625 / 8 / 63 / 255)},
        {90000, -1},  // more than the drive: the whole drive
    };
    for (const Case& c : cases) EXPECT_EQ(SeqDiskVerifyTest::SelectiveStartTrack(et, eh, c.sizeMb), c.first) << c.sizeMb;
    // The tracks of the last 20,000 MB hold 20,000 MB.
    const int32_t first = SeqDiskVerifyTest::SelectiveStartTrack(et, eh, 20000);
    EXPECT_NEAR(double(et + 1 - first) * 255 * 63 * 512 / 1e6, 20000.0, 10.0);

    // On the drive: TestSize 0 verifies only the last track, past a bad
    // sector on track 2; the device's start track is cleared after the run.
    Drive("", "ata-fault 0:0 bad-sector=" + std::to_string(lba_of(2, 0, 1)) + "\n");
    auto* verify = Test<SeqDiskVerifyTest>();
    set_selected(verify->SelectiveControl(), 1);
    set_spin(verify->TestSizeControl(), 0);
    SpinRange(verify->Range(), {0, 254, 1, 0, 3, 1});
    EXPECT_TRUE(Launch(verify).passed);
    EXPECT_EQ(disk_->GetSelectiveStartTrack(), 0);
    set_selected(verify->SelectiveControl(), 0);
    EXPECT_FALSE(Launch(verify).passed);
}

// The tolerant verify over tracks 0 to `tracks`, heads 0 to `heads` and
// sectors 1 to `sectors`, with the errors the caller allows; no variant of a
// hard drive makes it.
struct DtTolerantVerify : VerifyTest {
    using VerifyTest::VerifyTest;
    int32_t tracks = 0, heads = 1, sectors = 8;
    bool Execute(plat::Window w, int32_t n) override {
        if (StartTest(w, n)) {
            walk_.Clear();
            walk_.track = DiskWalk::Seq(0, tracks, 1);
            walk_.head = DiskWalk::Seq(0, heads, 1);
            walk_.sector = DiskWalk::Seq(1, sectors, 1);
            VerifyTest::Execute(w, n);
            walk_.Clear();
        }
        FreeMessageArea();
        return true;
    }
};

TEST_F(DiskTests, TheTolerantVerifyPassesWithTheAllowedCountAndFailsPastIt) {
    Drive("", "ata-fault 0:0 bad-sector=" + std::to_string(lba_of(0, 0, 3)) + "\nata-fault 0:0 bad-sector=" +
                  std::to_string(lba_of(0, 1, 5)) + "\nata-fault 0:0 bad-sector=" + std::to_string(lba_of(1, 0, 2)) +
                  "\n");
    // Heads 0-1, sectors 1-8.
    auto* t = Attach<DtTolerantVerify>(disk_, 2316, 7107);
    t->SetAllowedErrors(2);
    t->tracks = 0;  // two bad sectors
    EXPECT_TRUE(Launch(t).passed);
    t->tracks = 1;  // the third
    EXPECT_FALSE(Launch(t).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(KeysOf(errors()[0]), "17,2,13");
    EXPECT_EQ(ItemOf(errors()[0], "Track"), 1u);
    EXPECT_EQ(ItemOf(errors()[0], "Head"), 0u);
}

// A stop request during a walk that found nothing ends it aborted, never passed.
TEST_F(DiskTests, ATerminatedWalkIsAbortedNotPassed) {
    // Each transfer takes a millisecond of the test clock: the stop arrives
    // at the first, and whole tracks keep the walk going past it.
    Drive("", "ata-fault 0:0 access-ms=1\n");
    auto* read = Test<SeqDiskReadTest>();
    SpinRange(read->Range(), {1, 63, 1, 0, 254, 1, 0, 3, 1});
    auto* rwrc = Test<SequentialDiskRWRCTest>();
    SpinRange(rwrc->Range(), {1, 63, 1, 0, 254, 1, 0, 3, 1});
    for (DiagnosticTest* t : {static_cast<DiagnosticTest*>(read), static_cast<DiagnosticTest*>(rwrc)}) {
        const Launched o = Launch(t, true);
        EXPECT_TRUE(o.aborted) << t->GetName();
        EXPECT_FALSE(o.passed) << t->GetName();
    }
    EXPECT_TRUE(errors().empty());
}

// Read-write-read-compare keeps every sector; write-read-compare leaves its
// pattern, needs the destructive-testing item, and finds a lost write.
TEST_F(DiskTests, TheWriteWalksKeepOrReplaceTheDataAndFindWhatWentWrong) {
    Drive();
    std::vector<uint8_t> mine(512);
    for (size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<uint8_t>(i * 7 + 3);
    PutSector(lba_of(1, 2, 11), mine);
    auto* rwrc = Test<SequentialDiskRWRCTest>();
    SpinRange(rwrc->Range(), {1, 21, 10, 0, 3, 1, 0, 1, 1});
    EXPECT_TRUE(Launch(rwrc).passed);
    EXPECT_EQ(SectorAt(lba_of(1, 2, 11)), mine);
    EXPECT_EQ(SectorAt(lba_of(1, 2, 21)), std::vector<uint8_t>(512, 0));

    Again("", "ata-fault 0:0 lost-write=" + std::to_string(lba_of(0, 1, 5)) + "\n");
    auto* wrc = new RandomDiskWRCTest(2327, 7129, disk_->GetNextTestId(), disk_);
    disk_->SetTest(wrc, wrc->GetTestId());
    library_->LockTestParameterArea();
    ASSERT_TRUE(wrc->CreateTestRecord());
    library_->UnlockTestParameterArea();
    // Sectors 1-63 of head 0, track 0 at full coverage; then head 1 too.
    SpinRange(wrc->Range(), {1, 63, 0, 0, 0, 0, 100});
    // Without the destructive-testing item nothing is written.
    EXPECT_FALSE(Launch(wrc).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(KeysOf(errors()[0]), "17,60,1");
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 176001);
    EXPECT_EQ(SectorAt(0), std::vector<uint8_t>(512, 0));
    errors_.DestroyRecords();

    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "1");
    EXPECT_TRUE(Launch(wrc).passed);
    std::vector<uint8_t> pattern(512);
    for (size_t i = 0; i < 512; i += 2) pattern[i] = 0xAA, pattern[i + 1] = 0x55;
    EXPECT_EQ(SectorAt(0), pattern);  // the start of the range is always visited
    SpinRange(wrc->Range(), {5, 5, 1, 1, 0, 0, 100});
    EXPECT_FALSE(Launch(wrc).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(KeysOf(errors()[0]), "17,0,10");
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 170010);
    EXPECT_EQ(ItemOf(errors()[0], "Sector"), 5u);
    EXPECT_EQ(ItemOf(errors()[0], "Head"), 1u);

    // The RWRC walk finds the lost write only as a mismatch when the sector
    // held other data than what reads back; a bad sector fails its read.
    Again("", "ata-fault 0:0 bad-sector=" + std::to_string(lba_of(0, 0, 21)) + "\n");
    rwrc = Test<SequentialDiskRWRCTest>();
    SpinRange(rwrc->Range(), {1, 63, 10, 0, 0, 1, 0, 0, 1});
    EXPECT_FALSE(Launch(rwrc).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(KeysOf(errors()[0]), "17,2,0");
    EXPECT_EQ(ItemOf(errors()[0], "Sector"), 21u);
}

// A drive the write gate refuses: both writing walks end aborted, report no
// failure and leave the drive as it was.
TEST_F(DiskTests, TheWritingWalksOnADriveTheGateRefusesEndAbortedWithNothingWritten) {
    Drive("", "ata-fault 0:0 gate=refuse\n");
    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "1");
    auto* rwrc = Test<SequentialDiskRWRCTest>();
    SpinRange(rwrc->Range(), {1, 21, 10, 0, 3, 1, 0, 1, 1});
    auto* wrc = new RandomDiskWRCTest(2327, 7129, disk_->GetNextTestId(), disk_);
    disk_->SetTest(wrc, wrc->GetTestId());
    library_->LockTestParameterArea();
    ASSERT_TRUE(wrc->CreateTestRecord());
    library_->UnlockTestParameterArea();
    SpinRange(wrc->Range(), {1, 63, 0, 0, 0, 0, 100});
    for (DiagnosticTest* t : {static_cast<DiagnosticTest*>(rwrc), static_cast<DiagnosticTest*>(wrc)}) {
        const Launched o = Launch(t);
        EXPECT_TRUE(o.aborted) << t->GetName();
        EXPECT_FALSE(o.passed) << t->GetName();
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(SectorAt(0), std::vector<uint8_t>(512, 0));
}

TEST_F(DiskTests, RandomPatternsDifferFromSectorToSector) {
    Drive();
    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "1");
    auto* wrc = new RandomDiskWRCTest(2327, 7129, disk_->GetNextTestId(), disk_);
    disk_->SetTest(wrc, wrc->GetTestId());
    library_->LockTestParameterArea();
    ASSERT_TRUE(wrc->CreateTestRecord());
    library_->UnlockTestParameterArea();
    set_selected(wrc->RandomDataControl(), 1);
    SpinRange(wrc->Range(), {1, 63, 0, 0, 0, 0, 100});
    EXPECT_TRUE(Launch(wrc).passed);
    int differing = 0, written = 0;
    std::vector<uint8_t> last;
    for (uint32_t s = 1; s <= 63; ++s) {
        const std::vector<uint8_t> d = SectorAt(lba_of(0, 0, s));
        if (d == std::vector<uint8_t>(512, 0)) continue;
        ++written;
        EXPECT_EQ(d[0], d[2]);  // one value a sector
        if (!last.empty() && d != last) ++differing;
        last = d;
    }
    EXPECT_GT(written, 10);
    EXPECT_GE(differing, written - 2);
}

// The threshold check judges pre-failure attributes only; the attribute
// check scales its limits with the capacity (45 GB at rate 5 allows 22).
TEST_F(DiskTests, TheSmartChecksFindAttributesPastTheirThresholdsAndLimits) {
    EXPECT_EQ(DiskSACTest::CapacityGb(78'125'000u), 40u);
    EXPECT_EQ(DiskSACTest::CapacityGb(976'773'168u), 501u);  // past 32 bits of sectors x 8
    EXPECT_EQ(DiskSACTest::ScaledLimit(5, 40), 20u);
    EXPECT_EQ(DiskSACTest::ScaledLimit(5, 45), 22u);
    EXPECT_EQ(DiskSACTest::ScaledLimit(10, 45), 45u);
    EXPECT_EQ(DiskSACTest::CapacityGb(87'890'625u), 45u);  // 45,000 MB exactly
    EXPECT_EQ(DiskSACTest::CapacityGb(87'892'625u), 46u);  // 45,001 MB

    struct Case {
        const char* what;
        const char* lines;
        bool dfp, sac;
        const char* keys;
        int32_t number;
    } const cases[] = {
        {"defaults", "", true, true, "", 0},
        {"threshold at the worst value", "ata-attribute 0:0 id=1 value=100 worst=16 threshold=16 flags=0x000F\n", false, true,
         "17,36,99", 173699},
        {"below threshold, advisory", "ata-attribute 0:0 id=7 value=3 worst=3 threshold=50 flags=0x0012\n", true,
         true, "", 0},
        {"20 events on 40 GB", "ata-attribute 0:0 id=196 value=100 raw=20 flags=0x0032\n", true, true, "", 0},
        {"21 events on 40 GB", "ata-attribute 0:0 id=196 value=100 raw=21 flags=0x0032\n", true, false, "17,38,99",
         173899},
        {"one CRC error", "ata-attribute 0:0 id=199 value=200 raw=1 flags=0x0032\n", true, false, "17,38,99",
         173899},
        {"bad checksum", "ata-fault 0:0 smart-checksum=bad\n", false, false, "17,36,3", 173603},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (first) Drive("", c.lines, 78'125'000);  // 40 GB
        else {
            TearDown();
            SetUp();
            disk_ = nullptr;
            Drive("", c.lines, 78'125'000);
        }
        first = false;
        auto* dfp = Test<DiskDFPTest>();
        auto* sac = Test<DiskSACTest>();
        EXPECT_EQ(Launch(dfp).passed, c.dfp) << c.what;
        EXPECT_EQ(Launch(sac).passed, c.sac) << c.what;
        if (c.keys[0]) {
            ASSERT_FALSE(errors().empty()) << c.what;
            EXPECT_EQ(KeysOf(errors()[0]), c.keys) << c.what;
            EXPECT_EQ(errors()[0]->GetErrorNumber(), c.number) << c.what;
        } else {
            EXPECT_TRUE(errors().empty()) << c.what;
        }
    }
}

}  // namespace

namespace {

// The drive's own self-test on the test clock: each kind passes on a good
// drive and fails with its code on the matching fault.
TEST_F(DiskTests, TheSelfTestPassesAndFailsWithTheDrivesResult) {
    struct Case {
        const char* what;
        const char* keys;
        const char* faults;
        int item;  // 0 comprehensive, 1 quick, 2 selective
        bool passed, aborted;
        const char* error;
        int32_t number;
    } const cases[] = {
        {"quick", "", "", 1, true, false, "", 0},
        {"comprehensive", "extended-minutes=6", "", 0, true, false, "", 0},
        {"failing", "", "ata-fault 0:0 self-test=5\n", 1, false, false, "17,37,18", 173718},
        {"never ends", "", "ata-fault 0:0 self-test=15\n", 1, false, false, "17,37,4", 173704},
        {"no polling time", "short-minutes=0", "", 1, false, false, "17,37,3", 173703},
        // 10 GB of a 40,000 MB drive: stopped once a quarter is done.
        {"selective", "", "", 2, false, true, "", 0},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            TearDown();
            SetUp();
            disk_ = nullptr;
        }
        first = false;
        Drive(c.keys, c.faults, 78'125'000);
        SaveCfgVerificationItemEx("IDE Hard Drive 1", "Size", "40000");
        // The factory's mode: the kind chosen is the kind run.
        SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
        auto* dps = Test<DiskDPSTest>();
        ASSERT_TRUE(dps);
        for (int i = 0; i < 4; ++i) set_selected(dps->Item(i), i == c.item ? 1 : 0);
        set_spin(dps->TestSizeControl(), 10);
        const uint64_t start = plat::tick_count64();
        const Launched o = Launch(dps);
        EXPECT_EQ(o.passed, c.passed) << c.what;
        EXPECT_EQ(o.aborted, c.aborted) << c.what;
        if (c.error[0]) {
            ASSERT_EQ(errors().size(), 1u) << c.what;
            EXPECT_EQ(KeysOf(errors()[0]), c.error) << c.what;
            EXPECT_EQ(errors()[0]->GetErrorNumber(), c.number) << c.what;
        } else {
            EXPECT_TRUE(errors().empty()) << c.what;
        }
        if (std::string(c.what) == "failing") {
            EXPECT_EQ(ItemOf(errors()[0], "DPS Status Bits"), 5u);
        }
        // The drive's two minutes at least, and no time-out on the way.
        if (std::string(c.what) == "quick") {
            EXPECT_GE(plat::tick_count64() - start, 120'000u);
        }
    }
}

// --- a drive behind the MegaIDE port driver ---------------------------------------------

// The port's address of a track, head and sector.
uint32_t mg_lba(uint32_t track, uint32_t head, uint32_t sector) { return (track * 15 + head) * 255 + sector - 1; }

class MegaIdeDrive : public disktest::DiskFixture {
protected:
    // One drive of 2,000,000 sectors on a MegaIDE channel of the RAID
    // controller 1095:0649, with the fault lines.
    void StartMega(const std::string& faults = "") {
        ASSERT_NO_FATAL_FAILURE(Boot("pci 00:05.0 vendor=0x1095 device=0x0649 class=0x010400\n"
                                     "ata-channel 0 driver=MegaIDE\n"
                                     "ata-drive 0:0 \"ZEMU ZR-1 RAID DISK\" \"ZR0001\" \"2.00\" sectors=2000000\n" +
                                     faults));
        const auto disks = devices_of<IdeDiskDeviceNT>();
        ASSERT_EQ(disks.size(), 1u);
        mega_ = disks[0];
        ASSERT_TRUE(mega_->IsMegaIde());
    }
    // The read walk over the first sector of head 0 of tracks 0 to last.
    SeqDiskReadTest* ReadWalk(int32_t last) {
        auto* read = test_of<SeqDiskReadTest>(mega_);
        EXPECT_TRUE(read);
        if (read) SpinRange(read->Range(), {1, 1, 1, 0, 0, 1, 0, last, 1});
        return read;
    }
    // The tolerant verify over sectors 1-2 of head 0 of tracks 0-9, one
    // error allowed.
    DtTolerantVerify* TolerantWalk() {
        auto* t = Attach<DtTolerantVerify>(mega_, kStrSeqVerifyTest, kStrKeySeqVerifyTest);
        t->tracks = 9;
        t->heads = 0;
        t->sectors = 2;
        t->SetAllowedErrors(1);
        return t;
    }
    IdeDiskDeviceNT* mega_ = nullptr;
};

TEST_F(MegaIdeDrive, TheDriveIsIdentifiedMeasuredAndReadThroughItsPort) {
    // Reads of 2 s each, so that every read's status line is posted.
    StartMega("ata-fault 0:0 access-ms=2000\n");
    EXPECT_EQ(fwtest::message_text(mega_->GetDescriptionHandle()), "ZEMU ZR-1 RAID DISK");
    int32_t cylinder = 0;
    uint8_t heads = 0, sectors = 0;
    ASSERT_TRUE(mega_->XideGeometry(&cylinder, &heads, &sectors));
    EXPECT_EQ(heads, 16);
    EXPECT_EQ(sectors, 63);
    EXPECT_EQ(cylinder, ((2'000'000 - 63) / 63 - 16 - 1) / 16 - 1);
    // No drive at the port's index: the failure's values.
    mega_->SetPhysicalIndex(3);
    EXPECT_FALSE(mega_->XideGeometry(&cylinder, &heads, &sectors));
    EXPECT_EQ(cylinder, 2);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(sectors, 1);
    mega_->SetPhysicalIndex(0);

    // 300 tracks: each read names its address, and each whole percent is
    // posted once (the pass adds its own 100).
    const Launched o = Launch(ReadWalk(299));
    EXPECT_TRUE(o.passed);
    const std::vector<std::string>& lines = o.lines;
    for (const uint32_t t : {1u, 299u})
        EXPECT_NE(std::find(lines.begin(), lines.end(), "LBA " + std::to_string(mg_lba(t, 0, 1))), lines.end()) << t;
    std::vector<int32_t> percents = o.progress;
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    percents.pop_back();
    std::vector<int32_t> whole(101);
    for (int32_t i = 0; i <= 100; ++i) whole[i] = i;
    EXPECT_EQ(percents, whole);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(MegaIdeDrive, ReadsAndTheTolerantVerifyFindTheBadSectorsAtThePortsAddress) {
    StartMega("ata-fault 0:0 bad-sector=" + std::to_string(mg_lba(7, 0, 1)) + "\n");
    EXPECT_FALSE(Launch(ReadWalk(9)).passed);
    EXPECT_EQ(ItemOf(ErrorAt(), "Track"), 7u);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,2,0 170200"});
    EXPECT_TRUE(Launch(TolerantWalk()).passed);  // one error allowed
    EXPECT_TRUE(TakeErrors().empty());

    StartMega("ata-fault 0:0 bad-sector=" + std::to_string(mg_lba(7, 0, 1)) + "\nata-fault 0:0 bad-sector=" +
              std::to_string(mg_lba(8, 0, 2)) + "\n");
    EXPECT_FALSE(Launch(TolerantWalk()).passed);
    EXPECT_EQ(ItemOf(ErrorAt(), "Track"), 8u);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,2,13 170213"});
}

}  // namespace
