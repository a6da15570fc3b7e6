// The storage module's library on simulated machines: its units, its hard
// drives with their titles, keywords, configuration items and geometry.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "scsi_array_device.h"
#include "scsi_fixture.h"
#include "scsi_hard_disk_device.h"
#include "scsi_library.h"
#include "zvx_util.h"

namespace {

class ScsiLibrary : public scsitest::ScsiFixture {
protected:
    std::vector<HardDiskDevice*> disks() {
        std::vector<HardDiskDevice*> out;
        for (HardDiskDevice* d : devices_of<HardDiskDevice>())
            if (!dynamic_cast<CissPhysicalDevice*>(d)) out.push_back(d);  // array drives and slots apart
        return out;
    }
};

TEST_F(ScsiLibrary, TheReferenceMachinesDisksBecomeHardDrives) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    struct Row {
        std::string title, keyword, description;
        int target;
        uint32_t last_block;
    };
    std::vector<Row> got;
    for (HardDiskDevice* d : disks()) {
        got.push_back({GetMsgEx(d->GetTitleHandle()), d->GetKeyword(), GetMsgEx(d->GetDescriptionHandle()),
                       d->GetTarget(), d->GetLastDataBlock()});
        EXPECT_TRUE(d->IsBound());
        EXPECT_EQ(d->GetErrorFamily(), 65);
        EXPECT_EQ(d->NeedsMedia(), 0);
        EXPECT_EQ(d->GetMediaBlockSize(), 512u);
    }
    // The emulator has cylinders, so it counts as a hard drive first.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].title, "SCSI Hard Drive 1");
    EXPECT_EQ(got[0].keyword, "HDSCSI1");
    EXPECT_EQ(got[0].description, "VASTEL VS9100 DISK");
    EXPECT_EQ(got[1].title, "SCSI Hard Drive 2");
    EXPECT_EQ(got[1].target, 1);
    EXPECT_EQ(got[2].title, "SCSI Hard Drive 3");
    EXPECT_EQ(got[2].description, "ZEMU DRIVE EMULATOR");
    EXPECT_EQ(library_->RootRecordIndex(), disks()[0]->GetParentRecordIndex());

    EXPECT_EQ(cfg("SCSI Hard Drive 1", "Model"), "VS9100 DISK");
    EXPECT_EQ(cfg("SCSI Hard Drive 1", "Firmware"), "1.04");
    EXPECT_EQ(cfg("SCSI Hard Drive 1", "ModelFirmware"), "VS9100 DISK/1.04");
    EXPECT_EQ(cfg("SCSI Hard Drive 2", "Controller"), "SCSI");
    EXPECT_EQ(cfg("SCSI Hard Drive 2", "ScsiDeviceId"), "1");
    EXPECT_EQ(cfg("SCSI Hard Drive 2", "Channel"), "0");
    EXPECT_EQ(cfg("SCSI Hard Drive 2", "Size"), std::to_string(disks()[1]->GetTotalBlocks() >> 11));
    char led[32] = {};
    GetSavedZVXItemEx("Super LED Test", "SCSIHardDrive", led, sizeof led);
    EXPECT_STREQ(led, "0,2,0");  // the last hard drive made
}

TEST_F(ScsiLibrary, AMachineWithoutUnitsIdentifiesNothingAndStillSucceeds) {
    use_machine_lines("name empty\nmemory 2M\n");
    EXPECT_TRUE(identify());
    EXPECT_TRUE(disks().empty());
    EXPECT_EQ(library_->State().Units().count, 0);
}

TEST_F(ScsiLibrary, TheTapeControllerIsProbedOnceAndListedBeforeItsUnit) {
    use_machine_lines("name fc\nmemory 2M\nscsi-adapter 0\n"
                      "scsi-unit 0:0:2:0 disk \"VASTEL\" \"VS-FC TAPE\" \"2.10\" type=0x01 tape-controller=yes\n"
                      "scsi-unit 0:0:2:1 disk \"VASTEL\" \"VS-FC TAPE\" \"2.10\" type=0x01 tape-controller=yes\n");
    EXPECT_TRUE(identify());
    const scsimod::UnitList& units = library_->State().Units();
    ASSERT_EQ(units.count, 3);
    const int expected[3][2] = {{11, 0}, {1, 0}, {1, 1}};  // type, lun
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(units.units[i].peripheral_type, expected[i][0]) << i;
        EXPECT_EQ(units.units[i].lun, expected[i][1]) << i;
        EXPECT_EQ(units.units[i].target, 2);
    }
    // The remembered controller is not asked again, at its other lun either.
    EXPECT_FALSE(library_->IsKORVController(0, 2, 1));
}

// A unit on the bus that gives no INQUIRY data is of no known kind: it is
// named in the report and gets no device, the units before it keep their
// keywords, and every keyword after it names no unit of the machine as it
// was with every unit answering, so a remote list made then cannot reach
// another unit. One process a case: the SCSI library keeps what it read of
// a bus for the process's life.
struct SilentUnitCase {
    const char* name;
    int target, lun;  // of the unit that does not answer; -1: none
    std::map<int, std::string> keywords;  // by target
};
void PrintTo(const SilentUnitCase& c, std::ostream* out) { *out << c.name; }

class SilentUnit : public ScsiLibrary, public ::testing::WithParamInterface<SilentUnitCase> {};

const std::map<int, std::string> kAllAnswering = {{0, "HDSCSI1"}, {2, "HDSCSI2"}, {4, "CDROM1"}};

TEST_P(SilentUnit, MovesNoKeywordOntoAnotherUnit) {
    const SilentUnitCase& c = GetParam();
    std::string lines = "scsi-adapter 0\n"
                        "scsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" blocks=3000\n"
                        "scsi-unit 0:0:2:0 disk \"VASTEL\" \"VS4500 DISK\" \"2.10\" \"VD2\" blocks=3000\n"
                        "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"CD1\"\n";
    const std::string address = std::to_string(c.target) + ":" + std::to_string(c.lun);
    if (c.target >= 0)
        lines += "scsi-unit 0:0:" + address + " disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD9\" inquiry-length=0\n";
    use_machine_lines(machine(lines));
    ASSERT_TRUE(identify());
    std::map<int, std::string> got;
    for (StorageDevice* d : devices()) got[d->GetTarget()] = d->GetKeyword();
    EXPECT_EQ(got, c.keywords);
    for (const auto& [target, keyword] : got)
        for (const auto& [other, was] : kAllAnswering)
            EXPECT_FALSE(other != target && was == keyword) << keyword << " now names target " << target;
    const std::string line = "SCSI unit 0," + std::to_string(c.target) + "," + std::to_string(c.lun) +
                             " (bus 0) does not answer INQUIRY: not tested";
    EXPECT_EQ(inventory(4, 0).find(line) != std::string::npos, c.target >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentUnit,
    ::testing::Values(SilentUnitCase{"None", -1, 0, kAllAnswering},
                      SilentUnitCase{"BetweenTheDisks", 1, 0, {{0, "HDSCSI1"}, {2, "HDSCSI5"}, {4, "CDROM3"}}},
                      SilentUnitCase{"OnTheFirstDisksTarget", 0, 1, {{0, "HDSCSI1"}, {2, "HDSCSI5"}, {4, "CDROM3"}}},
                      SilentUnitCase{"BeforeTheCdRom", 3, 0, {{0, "HDSCSI1"}, {2, "HDSCSI2"}, {4, "CDROM3"}}},
                      SilentUnitCase{"Last", 6, 0, kAllAnswering}),
    [](const ::testing::TestParamInfo<SilentUnitCase>& info) { return std::string(info.param.name); });

TEST(HardDiskCapacity, TextsByBlockCount) {
    EXPECT_EQ(HardDiskDevice::CapacityText(2097152), "1.000 GB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2097151), "1023 MB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2048), "1 MB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2047), "");
    EXPECT_EQ(HardDiskDevice::CapacityText(0xFFFFFFFFu), "2047.999 GB");
}

TEST_F(ScsiLibrary, TheReferenceArrayControllerItsDrivesAndTheBackplaneWithItsSlotsAreIdentified) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    std::vector<std::string> titles;
    std::vector<CissPhysicalDevice*> drives, slots;
    BackplaneDevice* backplane = nullptr;
    ArrayControllerDevice* controller = nullptr;
    for (int32_t id = 0; id < kDLMaxDevices; ++id) {
        DiagnosticDevice* d = library_->GetDevice(id);
        if (auto* c = dynamic_cast<CissPhysicalDevice*>(d)) (c->IsSlot() ? slots : drives).push_back(c);
        if (auto* b = dynamic_cast<BackplaneDevice*>(d)) backplane = b;
        if (auto* a = dynamic_cast<ArrayControllerDevice*>(d)) controller = a;
    }
    // The backplane on adapter 1 with its three slots, all occupied, each
    // with a keyword of its own; the controller and its two physical drives
    // on adapter 2, numbered after the three hard drives.
    ASSERT_TRUE(backplane);
    EXPECT_EQ(std::string(GetMsgEx(backplane->GetTitleHandle())), "SCSI Backplane 1");
    EXPECT_STREQ(backplane->GetKeyword(), "SCSIBP1");
    EXPECT_EQ(backplane->GetErrorFamily(), 71);
    EXPECT_EQ(cfg("Harddrive Backplane 1", "Model"), "BACKPLANE 3");
    EXPECT_EQ(cfg("Harddrive Backplane 1", "FanCount"), "1");
    ASSERT_EQ(slots.size(), 3u);
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(std::string(GetMsgEx(slots[i]->GetTitleHandle())), "Slot " + std::to_string(i));
        EXPECT_EQ(slots[i]->GetKeyword(), "Slot" + std::to_string(i));
        EXPECT_EQ(std::string(GetMsgEx(slots[i]->GetDescriptionHandle())), "occupied");
        EXPECT_EQ(slots[i]->GetLun(), 6) << "the backplane's target";
        EXPECT_FALSE(slots[i]->IsSlotAddressable()) << "a backplane outside an array";
    }
    ASSERT_TRUE(controller);
    EXPECT_EQ(std::string(GetMsgEx(controller->GetTitleHandle())), "Array Controller 1");
    EXPECT_STREQ(controller->GetKeyword(), "ARRYCTLR1");
    EXPECT_EQ(cfg("Array Controller 1", "Model"), "ARRAY CTRL");
    EXPECT_EQ(cfg("Array Controller 1", "DaughterboardType"), "SCSI");
    EXPECT_EQ(cfg("Array Controller 1", "TotalCache"), "64MB");
    EXPECT_EQ(cfg("Array Controller 1", "InstalledMemory"), "64MB");
    EXPECT_EQ(cfg("Array Controller 1", "BatteryCount"), "2");
    EXPECT_EQ(cfg("Array Controller 1", "BatteryStatus1"), "OK");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(std::string(GetMsgEx(drives[0]->GetTitleHandle())), "RAID Hard Drive 4");
    EXPECT_STREQ(drives[1]->GetKeyword(), "ARRYDISK5");
    EXPECT_EQ(drives[0]->GetTotalBlocks(), 4194304u) << "the last block address + 1";
    EXPECT_EQ(cfg("SCSI Hard Drive 4", "Model"), "VS9100 DISK");
    EXPECT_EQ(cfg("SCSI Hard Drive 4", "Size"), "2048");
    EXPECT_EQ(cfg("SCSI Hard Drive 5", "ScsiDeviceId"), "2");
    // Their tests: a slot's check, a drive's ready and self-test, the
    // backplane's LEDs and NVRAM tools.
    EXPECT_STREQ(slots[0]->GetTest(0)->GetName(), "Test Unit Ready");
    EXPECT_STREQ(drives[0]->GetTest(1)->GetName(), "Extended Offline SelfTest");
    EXPECT_STREQ(backplane->GetTest(0)->GetName(), "SCSI LEDs");
    EXPECT_STREQ(backplane->GetTest(3)->GetName(), "Verify NVRAM contents");
}

TEST(ArrayControllerItems, InstalledMemoryAndBatteries) {
    EXPECT_EQ(scsimod::InstalledMemoryMb(3), 4u);
    EXPECT_EQ(scsimod::InstalledMemoryMb(2), 2u);
    EXPECT_EQ(scsimod::InstalledMemoryMb(17), 32u);
    EXPECT_EQ(scsimod::InstalledMemoryMb(512), 512u);
    EXPECT_EQ(scsimod::InstalledMemoryMb(1024), 1024u);
    unsigned char info[512] = {};
    info[42] = 0x01;   // battery 0 charged
    info[208] = 0x02;  // battery 1 failed
    EXPECT_STREQ(scsimod::BatteryStatus(info, 0), "OK");
    EXPECT_STREQ(scsimod::BatteryStatus(info, 1), "FAILED");
    EXPECT_STREQ(scsimod::BatteryStatus(info, 2), "LOW");
}

}  // namespace
// Request 6 on the reference machine: every drive stops, every device
// answers true, and no drive waits longer than its unit takes to stop (the
// sim units stop at once), so the module's shut-down is over in no time.
TEST_F(ScsiLibrary, ShuttingDownTheReferenceMachinesDevicesSucceedsWithoutWaiting) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    const uint64_t start = plat::tick_count64();
    DLRequest request = fwtest::make_request(DL_SHUTDOWN);
    DLReply reply = fwtest::make_reply();
    EXPECT_TRUE(library_->ShutdownAllDevices(&request, &reply));
    EXPECT_LT(plat::tick_count64() - start, 1000u);
    for (HardDiskDevice* disk : disks()) {
        SENSE_AREA sense{};
        EXPECT_NE(disk->Drive()->TestUnitReady(&sense), ZVX_SCSI_DONE) << disk->GetKeyword() << " still spins";
    }
}
