// The NT disk device in-process on the reference machine: sector addresses
// from the stored geometry, and transfers that reach the drive the
// discovery found even where SCSI disks come first in the numbering.
#include <cstring>
#include <vector>

#include "disk_library.h"
#include "disk_variants.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

using namespace fwtest;

class DiskDeviceNt : public FrontEndTest {
protected:
    void SetUp() override {
        std::string error;
        auto machine = plat::make_machine("sim:reference", &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        plat::devices_reset();
        FrontEndTest::SetUp();
        library_ = new DiskDiagnosticLibrary(kDiskModuleName, 1, plat::module_find(kDiskModuleName), nullptr, nullptr);
    }
    void TearDown() override {
        delete library_;
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::devices_reset();
    }
    std::vector<uint8_t> sector_of(const char* drive, uint64_t lba) {
        std::vector<uint8_t> s(512);
        plat::Handle h = plat::device_open(drive, 0x80000000u, 3, 3, 0);
        EXPECT_NE(h, plat::kInvalidHandle);
        uint32_t done = 0;
        EXPECT_TRUE(plat::device_read_at(h, lba * 512, s.data(), 512, &done));
        plat::device_close(h);
        return s;
    }
    DiskDiagnosticLibrary* library_ = nullptr;
};

TEST_F(DiskDeviceNt, TransfersReachTheDiscoveredDriveAtTheGeometrysAddress) {
    // Hard drive 1 of the module is physical drive 5: the SCSI disks, the
    // optical-memory unit and the array's volume come first and are the SCSI
    // module's.
    auto* d = new IdeDiskDeviceNT("Hard Drive 1", "ZEMU ZD-4000 ATA DISK", "HDIDE1", 0, library_, -1,
                                  plat::kInvalidHandle);
    library_->SetDevice(d, 0);
    d->SetDriveNumber(0x80);
    d->SetPhysicalIndex(5);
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
    EXPECT_EQ(sector_of("\\\\.\\PhysicalDrive5", 255 * 63), data);
    EXPECT_NE(sector_of("\\\\.\\PhysicalDrive0", 255 * 63), data);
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

TEST_F(DiskDeviceNt, DisketteParametersAndAReadOfTheMedium) {
    auto* d = new DisketteDeviceNT("Diskette Drive1", "1.44 MB (3.5 inch)", "Floppy1", 0, library_, -1,
                                   plat::kInvalidHandle);
    library_->SetDevice(d, 0);
    d->SetDriveNumber(0);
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
    auto* d = new IdeDiskDeviceNT("Hard Drive 1", "ZEMU ZD-4000 ATA DISK", "HDIDE1", 0, library_, -1,
                                  plat::kInvalidHandle);
    library_->SetDevice(d, 0);
    d->SetDriveNumber(0x80);
    d->SetPhysicalIndex(5);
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
    auto* w2k = new IdeDiskDeviceNT("Hard Drive 1", "ZEMU ZD-4000 ATA DISK", "HDIDE1", 1, library_, -1,
                                    plat::kInvalidHandle);
    library_->SetDevice(w2k, 1);
    w2k->SetDriveNumber(0x80);
    w2k->SetPhysicalIndex(5);
    ASSERT_TRUE(w2k->OpenDrive());
    record[18] = 0x07;
    EXPECT_EQ(w2k->WriteLogSector(0x82, record), 1);
    std::memset(back, 0, sizeof back);
    ASSERT_EQ(w2k->ReadLogSector(0x82, back), 1);
    EXPECT_EQ(back[18], 0x02);
    plat::reset_os_profile();
}

}  // namespace
