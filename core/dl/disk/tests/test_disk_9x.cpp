// The Windows 9x path of the disk module on a simulated machine: the disk
// driver's stand-in loaded by the library's first open, the IDE drives it
// identifies slot by slot, and the device operations that go through its
// INT 13h blocks and ATA controls - transfers, diskette formats, SMART
// pages, the drive buffer, power modes, task registers - with the write
// gate in front of every change.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disk_buffer_cable.h"
#include "disk_diskette_fast_led.h"
#include "disk_diskette_led.h"
#include "disk_diskette_reset.h"
#include "disk_fixture.h"
#include "disk_ids.h"
#include "disk_power_timeout.h"
#include "disk_qst.h"
#include "disk_variants.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kWin9xHeads = 255, kWin9xSectors = 63;
constexpr uint32_t kWin9xDriveSectors = 8 * kWin9xHeads * kWin9xSectors;

class Win9xDisk : public disktest::DiskFixture {
protected:
    Win9xDisk() : DiskFixture(plat::OsProfile::Win98) {}
    // A machine with diskette A:, the ATA drive lines given and the module
    // identified on it.
    void Machine(const std::string& drives, const std::string& floppy = "floppy 0") {
        disks_.clear();
        floppy_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(Boot("cmos 0x10 40\n" + floppy + "\n" + drives));
        ASSERT_NE(library_->GetDriverHandle(), plat::kInvalidHandle);
        disks_ = devices_of<IdeDiskDevice>();
        const auto floppies = devices_of<DisketteDevice>();
        if (!floppies.empty()) floppy_ = floppies.back();
    }
    static std::string Drive(const char* at, const char* model, const std::string& extra = "") {
        return std::string("ata-drive ") + at + " \"" + model + "\" \"SN-" + at + "\" \"1.00\" sectors=" +
               std::to_string(kWin9xDriveSectors) + " " + extra + "\n";
    }
    // Diskette A: and one drive of 8 cylinders at 0:0 with the fault lines.
    void Start9x(const std::string& faults = "") { Machine(Drive("0:0", "ZEMU ZA ATA DISK", "extended-minutes=6") + faults); }
    IdeDiskDevice* Disk9x() { return disks_.empty() ? nullptr : disks_[0]; }
    sim::AtaDrive& Ata9x() { return *sim_->drives().ata()[0]; }
    std::string Saved(const char* section, const char* key) {
        char v[128] = {};
        GetSavedZVXItemEx(section, key, v, sizeof v);
        return v;
    }

    std::vector<IdeDiskDevice*> disks_;
    DisketteDevice* floppy_ = nullptr;
};

TEST_F(Win9xDisk, TheDiskDriverIdentifiesTheDriveOfEachSlot) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK") + Drive("1:1", "ZEMU ZB ATA DISK", "udma-selected=0x04"));
    ASSERT_EQ(disks_.size(), 2u);
    ASSERT_TRUE(floppy_);
    EXPECT_EQ(floppy_->GetDriveNumber(), 0);
    // BIOS drives in slot order; the slot is the physical index.
    EXPECT_EQ(fwtest::message_text(disks_[1]->GetDescriptionHandle()), "ZEMU ZB ATA DISK");
    EXPECT_EQ(disks_[1]->GetDriveNumber(), 0x81);
    EXPECT_EQ(disks_[1]->GetPhysicalIndex(), 3);
    EXPECT_EQ(disks_[1]->GetChannel(), 1);
    EXPECT_EQ(disks_[1]->GetPosition(), 1);
    EXPECT_EQ(disks_[1]->GetTotalSectors(), kWin9xDriveSectors);
    EXPECT_EQ(disks_[1]->GetUdmaMode(), 0x04);
    EXPECT_TRUE(disks_[1]->IsSmartReadable());
    EXPECT_TRUE(disks_[1]->IsSelfTestSupported());
    EXPECT_FALSE(disks_[1]->IsUdmaCapable());
    EXPECT_EQ(Saved("IDE DPS Test", "IdeHardDrive3Model"), "ZEMU ZB ATA DISK");
    EXPECT_EQ(Saved("IDE DPS Test", "IdeHardDrive3Serial"), "SN-1:1");
    EXPECT_EQ(Saved("IDE DPS Test", "IdeHardDrive0FW"), "1.00");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "Controller"), "Secondary");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "Position"), "Slave");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "UDMASpeed"), "33MHZ");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "Size"), std::to_string(uint64_t(kWin9xDriveSectors) * 8 / 15625));
    EXPECT_EQ(cfg("IDE Hard Drive 2", "DMA"), "No");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "ModelFirmware"), "ZEMU ZB ATA DISK/1.00");
}

// A drive that answers IDENTIFY with zeros or garbage is registered from
// what the BIOS reports, with empty texts.
TEST_F(Win9xDisk, ABrokenIdentifyGivesEmptyOrPrintableTexts) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK") + Drive("0:1", "ZEMU ZC ATA DISK") + "ata-fault 0:0 identify=zeros\n" +
            "ata-fault 0:1 identify=garbage\n");
    ASSERT_EQ(disks_.size(), 2u);
    EXPECT_EQ(fwtest::message_text(disks_[0]->GetDescriptionHandle()), "");
    EXPECT_EQ(disks_[0]->GetTotalSectors(), 0u);
    EXPECT_EQ(cfg("IDE Hard Drive 1", "Size"), "0");
    // Text bytes of 80h and above are no characters: blanks, stripped.
    EXPECT_EQ(fwtest::message_text(disks_[1]->GetDescriptionHandle()), "");
    EXPECT_EQ(Saved("IDE DPS Test", "IdeHardDrive1Serial"), "");
    // No geometry from IDENTIFY: the failure's values, no division.
    int32_t cylinder = 0;
    uint8_t heads = 0, sectors = 0;
    EXPECT_FALSE(disks_[0]->XideGeometry(&cylinder, &heads, &sectors));
    EXPECT_EQ(cylinder, 2);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(sectors, 1);
}

TEST_F(Win9xDisk, TransfersGoThroughTheBiosWithTheDrivesGeometry) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK"));
    ASSERT_EQ(disks_.size(), 1u);
    IdeDiskDevice* d = disks_[0];
    ASSERT_TRUE(d->CheckExtensionsPresent());
    int32_t cylinder = 0;
    uint8_t head = 0, sectors = 0;
    ASSERT_TRUE(d->DoGetDriveParameters(0x80, &cylinder, &head, &sectors));
    EXPECT_EQ(cylinder, 7);
    EXPECT_EQ(head, 254);
    EXPECT_EQ(sectors, 63);
    ASSERT_TRUE(d->DoExtendedGetDriveParameters(&cylinder, &head, &sectors));
    EXPECT_EQ(cylinder, 7);
    uint16_t flags = 0;
    EXPECT_TRUE(d->DoExtendedGetDriveFlags(&flags));
    EXPECT_EQ(flags & 0x02, 0x02);

    // Cylinder 1, head 2, sector 3 is block (255 + 2) x 63 + 2, the same
    // sector the NT path reads.
    std::vector<uint8_t> data(2 * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(d->DoWrite(2, 1, 2, 3, data.data()));
    EXPECT_EQ(d->GetLastStatus(), 0);
    EXPECT_EQ(SectorAt((255 + 2) * 63 + 2), std::vector<uint8_t>(data.begin(), data.begin() + 512));
    std::vector<uint8_t> back(2 * 512);
    ASSERT_TRUE(d->DoRead(2, 1, 2, 3, back.data()));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(d->DoVerify(63, 7, 254));

    // Past the last cylinder: sector not found, and the task registers of
    // the channel's last command (a good one) stay readable.
    EXPECT_FALSE(d->DoRead(1, 8, 0, 1, back.data()));
    EXPECT_EQ(d->GetLastStatus(), 0x04);
    uint8_t regs[7] = {};
    ASSERT_TRUE(d->DoGetTaskRegs(regs, 0));
    EXPECT_EQ(regs[6], 0x50);
    EXPECT_FALSE(d->DoRead(0, 0, 0, 1, back.data()));  // no sectors
}

TEST_F(Win9xDisk, TheGateRefusesWritesAndTheTestsSeeWhy) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK") + "ata-fault 0:0 gate=refuse\n");
    ASSERT_EQ(disks_.size(), 1u);
    std::vector<uint8_t> data(512, 0x5A);
    plat::set_last_error(0);
    EXPECT_FALSE(disks_[0]->DoWrite(1, 0, 0, 1, data.data()));
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    EXPECT_EQ(SectorAt(0), std::vector<uint8_t>(512, 0));
    uint8_t regs[7] = {};
    ASSERT_TRUE(disks_[0]->DoGetTaskRegs(regs, 0));
    EXPECT_EQ(regs[6], 0x51);  // error
}

TEST_F(Win9xDisk, SmartBufferIdentifyAndPowerModes) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK") + Drive("0:1", "ZEMU ZC ATA DISK"));
    ASSERT_EQ(disks_.size(), 2u);
    IdeDiskDevice* d = disks_[1];
    uint8_t page[512];
    EXPECT_TRUE(d->DoReadAttributeBuffer(page));
    EXPECT_GE(page[0], 1);
    EXPECT_TRUE(d->DoReadThresholdBuffer(page));
    EXPECT_TRUE(d->DoFillIdBuffer(1));
    EXPECT_FALSE(d->DoFillIdBuffer(5));  // no drive in that slot
    EXPECT_TRUE(d->DoReadIdBuffer());
    uint8_t pattern[512], result[512] = {};
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = i % 2 ? 0x55 : 0xAA;
    ASSERT_TRUE(d->DoWriteReadBuffer(pattern, result));
    EXPECT_EQ(std::memcmp(pattern, result, sizeof pattern), 0);

    EXPECT_EQ(d->DoCheckPwrMode(), 0xFF);
    EXPECT_NE(d->DoStandbyImmediate(), 0x55);
    EXPECT_EQ(d->DoCheckPwrMode(), 0x00);
    EXPECT_EQ(disks_[0]->DoCheckPwrMode(), 0xFF);  // the other drive stays up
    EXPECT_TRUE(d->DoVerify(1, 1, 1));
    EXPECT_EQ(d->DoCheckPwrMode(), 0xFF);
    EXPECT_NE(d->DoStandbyTimer(12), 0x55);
    EXPECT_TRUE(d->ExecuteSelfTest(1));
}

TEST_F(Win9xDisk, DisketteTracksFormatAndTheMediumState) {
    Machine("");
    ASSERT_TRUE(floppy_);
    DisketteDevice* f = floppy_;
    EXPECT_FALSE(f->CheckExtensionsPresent());
    int32_t cylinder = 0;
    uint8_t head = 0, sectors = 0;
    ASSERT_TRUE(f->DoGetDriveParameters(0, &cylinder, &head, &sectors));
    EXPECT_EQ(cylinder, 79);
    EXPECT_EQ(head, 1);
    EXPECT_EQ(sectors, 18);
    ASSERT_TRUE(f->DoFormat(18, 512, 2, 1));
    EXPECT_EQ(f->GetLastStatus(), 0);
    std::vector<uint8_t> track(18 * 512);
    ASSERT_TRUE(f->DoRead(18, 2, 1, 1, track.data()));
    EXPECT_EQ(track, std::vector<uint8_t>(18 * 512, 0xF6));
    EXPECT_FALSE(f->DoFormat(21, 512, 2, 1));  // no such format
    EXPECT_FALSE(f->DoChangeLine());
    EXPECT_FALSE(f->DoCheckRemoved());
    EXPECT_FALSE(f->DoCheckWriteProtect());
    EXPECT_TRUE(f->DoReadDiskDensity());
}

TEST_F(Win9xDisk, AProtectedDisketteRefusesWritesAndFormats) {
    Machine("", "floppy 0 write-protected=yes changed=yes");
    ASSERT_TRUE(floppy_);
    DisketteDevice* f = floppy_;
    EXPECT_TRUE(f->DoChangeLine());
    EXPECT_FALSE(f->DoChangeLine());  // read once
    std::vector<uint8_t> data(512, 1);
    EXPECT_FALSE(f->DoWrite(1, 0, 0, 1, data.data()));
    EXPECT_EQ(f->GetLastStatus(), 0x03);
    EXPECT_TRUE(f->DoCheckWriteProtect());
    EXPECT_FALSE(f->DoFormat(18, 512, 0, 0));
}

// Without factory prompts the record goes to log address 81h, never 80h,
// and the next one to 82h; a logged failure fails the history.
TEST_F(Win9xDisk, TestRecordsGoToTheFirstFreeLogSector) {
    Machine(Drive("0:0", "ZEMU ZA ATA DISK"));
    ASSERT_EQ(disks_.size(), 1u);
    IdeDiskDevice* d = disks_[0];
    SaveZVXItemEx("System", "SystemSerialNumber", "SYS-0001");
    uint8_t smart[512] = {};
    EXPECT_EQ(d->CheckLogHistory(nullptr, nullptr), 1);
    EXPECT_EQ(d->LogTestResult(smart, 1), 2);
    uint8_t log[512] = {};
    ASSERT_EQ(d->ReadLogSector(0x80, log), 1);
    EXPECT_NE(log[2], 'Z');
    ASSERT_EQ(d->ReadLogSector(0x81, log), 1);
    EXPECT_EQ(log[0], 1);
    EXPECT_EQ(log[2], 'Z');
    EXPECT_EQ(log[17], 1);
    EXPECT_EQ(log[26], 2);
    EXPECT_EQ(log[36], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(log + 37), 16), "ZEMU ZA ATA DISK");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(log + 309), 8), "SYS-0001");
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + log[i]);
    EXPECT_EQ(log[511], sum);
    EXPECT_EQ(d->CheckLogHistory(nullptr, nullptr), 1);

    smart[363] = 0x70;  // a self-test that failed
    EXPECT_EQ(d->LogTestResult(smart, 0), 2);
    ASSERT_EQ(d->ReadLogSector(0x82, log), 1);
    EXPECT_EQ(log[18], 7);
    EXPECT_EQ(d->CheckLogHistory(nullptr, nullptr), 0);
}

// --- the tests of the 9x variants, run through the disk driver -------------------------

// A diskette drive whose reset fails.
class W9StuckDiskette : public DisketteDevice {
public:
    using DisketteDevice::DisketteDevice;
    bool DoReset() override { return false; }
};

TEST_F(Win9xDisk, TheDisketteDriveIsResetAndBlinksItsLightBeforeTheFastLedTest) {
    Start9x();
    DisketteDevice* f = floppy_;
    ASSERT_TRUE(f);
    auto* reset = test_of<DisketteResetTest>(f);
    auto* led = test_of<DisketteLEDTest>(f);
    auto* fast = test_of<DisketteFastLEDTest>(f);
    ASSERT_TRUE(reset && led && fast);
    EXPECT_LT(reset->GetTestId(), led->GetTestId());
    EXPECT_LT(led->GetTestId(), fast->GetTestId());
    EXPECT_TRUE(Launch(reset).passed);
    EXPECT_TRUE(TakeErrors().empty());

    // Outside the factory a Yes passes; nobody there fails after
    // MaxRetries + 1 rounds.
    Launched o = Launch(led, false, [](fwtest::FrontEndDouble& fe) { fe.script(WM_DL_PROMPT_YES_NO, kAnswerYes); });
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.prompts, std::vector<std::string>{Text(2043)});
    o = Launch(led);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.prompts.size(), 2u);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"6,90,0 69000"});

    // In the factory the operator counts the blinks (one at most here).
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    set_spin(led->Control(1), 1);
    o = Launch(led, false, [](fwtest::FrontEndDouble& fe) { fe.script(WM_DL_PROMPT_NUMBER, 1); });
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.prompts, std::vector<std::string>{Text(2019)});
    // Stopped at the first prompt: aborted, and the blinks nobody counted
    // still fail.
    o = Launch(led, false, StopAtPrompt(led));
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"6,90,0 69000"});

    // A drive that does not reset fails with the diskette's keys.
    auto* stuck = Plug<W9StuckDiskette>("Diskette Drive9", "1.44 MB", "Floppy9", 0, library_->State());
    EXPECT_FALSE(Launch(Make<DisketteResetTest>(stuck, kStrResetTest, kStrKeyDisketteResetTest)).passed);
    const std::vector<std::string> e = TakeErrors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].substr(0, 6), "6,6,1 ");
}

// The 9x timer command (STANDBY with the timer) runs the drive's timer as
// the NT path's does; a drive that ignores standby or does not come back
// from it fails, and the timer is always left off.
TEST_F(Win9xDisk, TheTimeOutTestRunsTheDrivesStandbyTimerThroughTheDiskDriver) {
    struct Case {
        const char* what;
        const char* faults;
        bool passed;
        const char* error;
    } const cases[] = {
        {"good drive", "", true, ""},
        {"ignores standby", "ata-fault 0:0 standby=ignored\n", false, "17,0,8 170008"},
        {"does not spin up", "ata-fault 0:0 spin-up=fails\n", false, "17,0,7 170007"},
    };
    for (const Case& c : cases) {
        Start9x(c.faults);
        IdeDiskDevice* d = Disk9x();
        ASSERT_TRUE(d) << c.what;
        auto* timeout = test_of<DiskPowerModeTimeOutTest>(d);
        ASSERT_TRUE(timeout) << c.what;
        // The drive starts down, with a timer of its own.
        EXPECT_NE(d->DoStandbyTimer(12), 0x55) << c.what;
        EXPECT_EQ(Ata9x().standby_timer(), 12) << c.what;
        const uint64_t start = plat::tick_count64();
        const Launched o = Launch(timeout);
        EXPECT_EQ(o.passed, c.passed) << c.what;
        const std::vector<std::string> e = TakeErrors();
        EXPECT_EQ(e.empty() ? "" : e[0], c.error) << c.what;
        // Only a drive that came up waits out the 79 s.
        if (std::string(c.what) == "does not spin up") {
            EXPECT_LT(plat::tick_count64() - start, 79'000u) << c.what;
            EXPECT_EQ(Ata9x().power(), sim::AtaDrive::Power::kStandby) << c.what;
        } else {
            EXPECT_GE(plat::tick_count64() - start, 79'000u) << c.what;
            EXPECT_EQ(Ata9x().power(), sim::AtaDrive::Power::kActive) << c.what;
        }
        EXPECT_EQ(Ata9x().standby_timer(), 0) << c.what;
        EXPECT_FALSE(KeyboardController8042::InterfacesLeftOff()) << c.what;
    }
}

// The buffer test and the qualification's log records go through the disk
// driver's buffer and log controls.
TEST_F(Win9xDisk, TheBufferTestAndTheQualificationsRecordsUseTheDiskDriver) {
    Start9x();
    IdeDiskDevice* d = Disk9x();
    ASSERT_TRUE(d);
    EXPECT_TRUE(Launch(test_of<DiskBufferCableTest>(d)).passed);
    auto* qst = test_of<DiskQSTTest>(d);
    ASSERT_TRUE(qst);
    set_spin(qst->Range().control[5], 1);  // every head
    set_spin(qst->Range().control[7], 1);  // of tracks 0-1
    EXPECT_TRUE(Launch(qst).passed);
    EXPECT_TRUE(TakeErrors().empty());
    // Outside the factory the short and the extended test's records go to
    // log sectors 81h and 82h.
    uint8_t log[512] = {};
    for (uint8_t kind = 1; kind <= 2; ++kind) {
        ASSERT_EQ(d->ReadLogSector(static_cast<uint8_t>(0x80 + kind), log), 1);
        EXPECT_EQ(log[2], 'Z') << int(kind);
        EXPECT_EQ(log[17], kind);
    }
    // In the factory a failure already logged stops it before any self-test.
    uint8_t failed[512] = {1, 0, 'Z'};
    failed[18] = 4;
    ASSERT_EQ(d->WriteLogSector(0x83, failed), 1);
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    const uint32_t started = Ata9x().self_tests_started();
    EXPECT_FALSE(Launch(qst).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,37,2 173702"});
    EXPECT_EQ(Ata9x().self_tests_started(), started);

    Start9x("ata-fault 0:0 buffer=bad\n");
    EXPECT_FALSE(Launch(test_of<DiskBufferCableTest>(Disk9x())).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,0,10 170010"});
}

}  // namespace
