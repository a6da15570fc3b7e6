// The storage module's library on simulated machines: its units, its hard
// drives with their titles, keywords, configuration items and geometry.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "front_end_stub.h"
#include "hard_disk_device.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "zvx_util.h"

namespace {

class ScsiLibrary : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
        }
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine(setting, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
    }
    void identify(bool expected = true) {
        library_ = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        EXPECT_EQ(library_->Identify(), expected);
    }
    std::vector<HardDiskDevice*> disks() {
        std::vector<HardDiskDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<HardDiskDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    static std::string cfg(const char* section, const char* key) {
        char text[200] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }
    SCSIDiagnosticLibrary* library_ = nullptr;
};

TEST_F(ScsiLibrary, TheReferenceMachinesDisksBecomeHardDrives) {
    use_machine("sim:reference");
    identify();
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
    EXPECT_EQ(got[0].title, "Hard Drive 1");
    EXPECT_EQ(got[0].keyword, "HDSCSI1");
    EXPECT_EQ(got[0].description, "VASTEL VS9100 DISK");
    EXPECT_EQ(got[1].title, "Hard Drive 2");
    EXPECT_EQ(got[1].target, 1);
    EXPECT_EQ(got[2].title, "Hard Drive 3");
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
    std::ofstream(file("machine")) << "name empty\nmemory 2M\n";
    use_machine("sim:" + file("machine"));
    identify(true);
    EXPECT_TRUE(disks().empty());
    EXPECT_EQ(library_->Units().count, 0);
}

TEST_F(ScsiLibrary, TheTapeControllerIsProbedOnceAndListedBeforeItsUnit) {
    std::ofstream(file("machine")) << "name fc\nmemory 2M\nscsi-adapter 0\n"
                                      "scsi-unit 0:0:2:0 disk \"VASTEL\" \"VS-FC TAPE\" \"2.10\" type=0x01 "
                                      "tape-controller=yes\n"
                                      "scsi-unit 0:0:2:1 disk \"VASTEL\" \"VS-FC TAPE\" \"2.10\" type=0x01 "
                                      "tape-controller=yes\n";
    use_machine("sim:" + file("machine"));
    identify(true);
    const scsimod::UnitList& units = library_->Units();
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

TEST(HardDiskCapacity, TextsByBlockCount) {
    EXPECT_EQ(HardDiskDevice::CapacityText(2097152), "1.000 GB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2097151), "1023 MB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2048), "1 MB");
    EXPECT_EQ(HardDiskDevice::CapacityText(2047), "");
    EXPECT_EQ(HardDiskDevice::CapacityText(0xFFFFFFFFu), "2047.999 GB");
}

}  // namespace
