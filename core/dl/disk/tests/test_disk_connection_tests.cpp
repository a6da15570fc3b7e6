// The drive interface, LED, power-mode, performance, region, soft-error
// and file tests on a small simulated ATA drive and the test clock: each
// passes on a good drive and fails with its code on the matching fault.
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk_dma.h"
#include "disk_drive_reset.h"
#include "disk_fixture.h"
#include "disk_fwrc.h"
#include "disk_led.h"
#include "disk_led_cable.h"
#include "disk_performance.h"
#include "disk_power_immediate.h"
#include "disk_power_timeout.h"
#include "disk_region.h"
#include "disk_soft_error.h"
#include "disk_udma.h"
#include "disk_variants.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// 4 tracks of 255 heads and 63 sectors.
constexpr uint32_t kT2Heads = 255, kT2Sectors = 63;

class DiskConnectionTests : public disktest::DiskFixture {
protected:
    void Drive(const std::string& keys = "", const std::string& faults = "", const std::string& floppy = "floppy 0") {
        disk_ = nullptr;
        floppy_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(Boot("ata-drive 0:0 \"ZEMU ZT-32 ATA DISK\" \"ZT0001\" \"1.00\" sectors=" +
                                     std::to_string(4 * kT2Heads * kT2Sectors) + " " + keys + "\ncmos 0x10 40\n" +
                                     floppy + "\n" + faults));
        const auto disks = devices_of<IdeDiskDeviceNT>();
        const auto floppies = devices_of<DisketteDeviceNT>();
        if (!floppies.empty()) floppy_ = floppies[0];
        ASSERT_FALSE(disks.empty()) << "no hard drive";
        disk_ = disks[0];
    }
    sim::AtaDrive& Ata() { return *sim_->drives().ata()[0]; }
    template <class T>
    T* Test(DiskDevice* d = nullptr) {
        T* t = test_of<T>(d ? d : disk_);
        EXPECT_TRUE(t) << "no such test";
        return t;
    }

    IdeDiskDeviceNT* disk_ = nullptr;
    DisketteDeviceNT* floppy_ = nullptr;
};

// Standby commanded and by the drive's timer, on the test clock; a drive
// that ignores standby fails both; the timer is always left off and the
// keyboard on, a stopped test included.
TEST_F(DiskConnectionTests, ThePowerModeTestsSeeStandbyAndItsTimerOrItsAbsence) {
    struct Case {
        const char* what;
        const char* faults;
        bool terminate;  // stopped at its first sleep
        bool immediate, timeout;  // passed
        const char* immediateError;
        const char* timeoutError;
    } const cases[] = {
        {"good drive", "", false, true, true, "", ""},
        {"ignores standby", "ata-fault 0:0 standby=ignored\n", false, false, false, "17,0,6 170006", "17,0,8 170008"},
        {"stopped", "", true, false, false, "", ""},
    };
    for (const Case& c : cases) {
        Drive("", c.faults);
        auto* immediate = Test<DiskPowerModeImmediateTest>();
        auto* timeout = Test<DiskPowerModeTimeOutTest>();
        ASSERT_TRUE(immediate && timeout) << c.what;
        uint64_t start = plat::tick_count64();
        Launched o = Launch(immediate, c.terminate);
        EXPECT_EQ(o.passed, c.immediate) << c.what;
        EXPECT_EQ(o.aborted, c.terminate) << c.what;
        const std::vector<std::string> e1 = TakeErrors();
        EXPECT_EQ(e1.empty() ? "" : e1[0], c.immediateError) << c.what;
        // Two attempts of 60 polls half a second apart before it gives up.
        if (!c.immediate && !c.terminate) {
            EXPECT_GE(plat::tick_count64() - start, 60'000u) << c.what;
        }
        EXPECT_EQ(Ata().power(), sim::AtaDrive::Power::kActive) << c.what;

        start = plat::tick_count64();
        o = Launch(timeout, c.terminate);
        EXPECT_EQ(o.passed, c.timeout) << c.what;
        EXPECT_EQ(o.aborted, c.terminate) << c.what;
        const std::vector<std::string> e2 = TakeErrors();
        EXPECT_EQ(e2.empty() ? "" : e2[0], c.timeoutError) << c.what;
        if (!c.terminate) {
            EXPECT_GE(plat::tick_count64() - start, 79'000u) << c.what;
        }
        EXPECT_EQ(Ata().standby_timer(), 0) << c.what;
        EXPECT_EQ(Ata().power(), sim::AtaDrive::Power::kActive) << c.what;
        EXPECT_FALSE(KeyboardController8042::InterfacesLeftOff()) << c.what;
    }
}

// A drive that does not come back from standby fails the time-out test at
// once, before any wait, and its timer is still left off.
TEST_F(DiskConnectionTests, ADriveThatStaysDownFailsTheTimeOutTestAtOnce) {
    Drive("", "ata-fault 0:0 spin-up=fails\n");
    auto* timeout = Test<DiskPowerModeTimeOutTest>();
    ASSERT_TRUE(timeout);
    EXPECT_EQ(disk_->DoStandbyTimer(12), 0);
    EXPECT_EQ(disk_->DoStandbyImmediate(), 0);
    const uint64_t start = plat::tick_count64();
    EXPECT_FALSE(Launch(timeout).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,0,7 170007"});
    EXPECT_LT(plat::tick_count64() - start, 79'000u);
    EXPECT_EQ(Ata().standby_timer(), 0);
    EXPECT_EQ(Ata().power(), sim::AtaDrive::Power::kStandby);
    EXPECT_FALSE(KeyboardController8042::InterfacesLeftOff());
}

// The drive's timer value in seconds, as the time-out test programs it.
TEST_F(DiskConnectionTests, TheSimDrivesStandbyTimerFiresAfterItsPeriodOfNoCommands) {
    Drive();
    plat::Handle h = plat::device_open("\\\\.\\PhysicalDrive0", 0xC0000000u, 3, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    disk_->SetDriveHandle(h);
    EXPECT_EQ(disk_->DoStandbyTimer(DiskPowerModeTimeOutTest::kStandbyTimer), 0);
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0x80);  // idle
    clock_->advance(69'000);
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0x80);
    clock_->advance(1'000);
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0x00);  // standby after 70 s
    EXPECT_TRUE(disk_->DoVerify(1, 1, 1));
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0xFF);
    EXPECT_EQ(disk_->DoStandbyImmediate(), 0);
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0x00);
    EXPECT_EQ(disk_->DoStandbyTimer(0), 0);
    clock_->advance(3'600'000);
    EXPECT_EQ(disk_->DoCheckPwrMode(), 0x80);
}

TEST_F(DiskConnectionTests, TheUltraDmaSpeedAndTheDmaAndResetChecks) {
    // Mode 5 selected: 100 MHz.
    Drive("udma-selected=0x20");
    auto* udma = Test<HddUDMATest>();
    ASSERT_TRUE(udma);
    const uint32_t mhz[7] = {16, 25, 33, 44, 66, 100, 133};
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) set_selected(udma->Item(j), j == i ? 1 : 0);
        EXPECT_EQ(udma->ChosenMhz(), mhz[i]);
        EXPECT_EQ(Launch(udma).passed, mhz[i] <= 100) << mhz[i];
        const std::vector<std::string> e = TakeErrors();
        EXPECT_EQ(e.empty() ? "" : e[0], mhz[i] <= 100 ? "" : "17,23,20 172320") << mhz[i];
    }
    // Neither the DMA nor the reset check has an NT path: made here as the
    // 9x variant makes them, they fail with their codes.
    auto* dma = Make<DiskDMATest>(disk_, 2329, 7130);
    EXPECT_FALSE(Launch(dma).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,23,18 172318"});
    auto* reset = Make<DiskResetTest>(disk_, 2306, 7108);
    EXPECT_FALSE(Launch(reset).passed);
    const std::vector<std::string> e = TakeErrors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].substr(0, 6), "17,6,1");
}

// The operator counts the blinks, or confirms the lit LED; headless every
// prompt is answered No or 0, so the LED tests fail unattended.
TEST_F(DiskConnectionTests, TheLedTestsPassOnTheOperatorsAnswerAndFailUnattended) {
    // Reads of 2 s each: the LED-on burst stops at the first read past its 5 s.
    Drive("", "ata-fault 0:0 access-ms=2000\n");
    auto* led = Test<DiskLEDTest>();
    auto* cable = Test<DiskLEDCableTest>();
    ASSERT_TRUE(led && cable);
    set_spin(led->Control(0), 0);  // MaxRetries 0: one attempt
    Launched o = Launch(led);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.prompts.size(), 1u);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,90,0 179000"});
    set_spin(led->Control(0), 1);  // two attempts
    EXPECT_EQ(Launch(led).prompts.size(), 2u);
    TakeErrors();
    // Outside the factory's mode the LED blinks once.
    o = Launch(led, false, [](fwtest::FrontEndDouble& f) { f.script(WM_DL_PROMPT_NUMBER, 1); });
    EXPECT_TRUE(o.passed);
    EXPECT_TRUE(TakeErrors().empty());

    EXPECT_FALSE(Launch(cable).passed);
    const std::vector<std::string> e = TakeErrors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].substr(0, 7), "17,16,1");
    const uint64_t start = plat::tick_count64();
    EXPECT_TRUE(Launch(cable, false, [](fwtest::FrontEndDouble& f) { f.script(WM_DL_PROMPT_YES_NO, kAnswerYes); }).passed);
    EXPECT_GE(plat::tick_count64() - start, 5'000u);  // LED on Time 5 s
    EXPECT_LT(plat::tick_count64() - start, 8'000u);
    // Stopped at the first prompt: aborted.
    o = Launch(led, false, StopAtPrompt(led));
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
}

// Outside the factory's mode the LED blinks once; in it 1 to MaxBlinks times.
TEST_F(DiskConnectionTests, InTheFactorysModeTheLedBlinksUpToItsMaximum) {
    Drive();
    auto* led = Test<DiskLEDTest>();
    ASSERT_TRUE(led);
    bool aborted = false;
    for (int i = 0; i < 5; ++i) {
        clock_->advance(1'000);
        EXPECT_EQ(led->Blink(&aborted), 1);
    }
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    int32_t most = 0;
    for (int i = 0; i < 40; ++i) {
        clock_->advance(1'000);
        const int32_t n = led->Blink(&aborted);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);  // MaxBlinks as registered
        most = std::max(most, n);
    }
    EXPECT_EQ(most, 3);
    EXPECT_FALSE(aborted);
}

// Reads that take 51 ms each fail a limit of 50 ms, 50 ms pass it.
TEST_F(DiskConnectionTests, ThePerformanceTestJudgesTheAverageAccessTime) {
    for (const uint32_t ms : {50u, 51u}) {
        Drive("", "ata-fault 0:0 access-ms=" + std::to_string(ms) + "\n");
        auto* perf = Test<RandomDiskPerformanceTest>();
        ASSERT_TRUE(perf);
        set_spin(perf->Control(3), 100);
        EXPECT_EQ(Launch(perf).passed, ms <= 50) << ms;
        const std::vector<std::string> e = TakeErrors();
        EXPECT_EQ(e.empty() ? "" : e[0], ms <= 50 ? "" : "17,0,4 170004") << ms;
    }
}

// The region test puts back what it read; a bad sector or a refused write
// stops it with its code.
TEST_F(DiskConnectionTests, TheRegionTestKeepsTheDataAndFindsWhatWentWrong) {
    EXPECT_EQ(HDRegionTest::NextRegion(0, 1, 3, 254, 63).track, 0);
    const HDRegionTest::Position p = HDRegionTest::NextRegion(1, 2, 3, 254, 63);
    EXPECT_EQ(p.track, 1);
    EXPECT_EQ(p.head, 127);
    EXPECT_EQ(p.sector, 32);

    Drive();
    auto* region = Test<HDRegionTest>();
    ASSERT_TRUE(region);
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t k = 0; k < 200; ++k) {
        const HDRegionTest::Position q = HDRegionTest::NextRegion(k, 200, 3, 254, 63);
        const uint64_t lba = (uint64_t(q.track) * kT2Heads + q.head) * kT2Sectors + q.sector - 1;
        std::vector<uint8_t> s(512);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(k * 31 + i);
        PutSector(lba, s);
        before.push_back(s);
    }
    EXPECT_TRUE(Launch(region).passed);
    EXPECT_TRUE(TakeErrors().empty());
    for (uint32_t k = 0; k < 200; ++k) {
        const HDRegionTest::Position q = HDRegionTest::NextRegion(k, 200, 3, 254, 63);
        EXPECT_EQ(SectorAt((uint64_t(q.track) * kT2Heads + q.head) * kT2Sectors + q.sector - 1), before[k]) << k;
    }

    const uint64_t bad = (uint64_t(p.track) * kT2Heads + p.head) * kT2Sectors + p.sector - 1;
    Drive("", "ata-fault 0:0 bad-sector=" + std::to_string(bad) + "\n");
    region = Test<HDRegionTest>();
    set_spin(region->SectorsControl(), 2);
    EXPECT_FALSE(Launch(region).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,2,0 170200"});
    set_spin(region->SectorsControl(), 1);  // the start position only
    EXPECT_TRUE(Launch(region).passed);

    Drive("", "ata-fault 0:0 gate=refuse\n");
    EXPECT_FALSE(Launch(Test<HDRegionTest>()).passed);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"17,2,12 170212"});
}

// The diskette's sweep passes a good medium however long it takes, and fails
// a drive without one with the read's code.
class DiskConnectionSweep : public DiskConnectionTests, public ::testing::WithParamInterface<bool> {};

TEST_P(DiskConnectionSweep, TheSoftErrorSweepReadsTheDisketteFromBothEnds) {
    const bool medium = GetParam();
    Drive("", "", medium ? "floppy 0" : "floppy 0 medium=no");
    ASSERT_TRUE(floppy_);
    // No variant of this profile creates it: made without its block, it
    // runs on the defaults (12 % of the tracks, an estimate of 10 s).
    auto* sweep = Attach<SoftErrorDetectionTest>(floppy_, 2320, 7120);
    EXPECT_EQ(Launch(sweep).passed, medium);
    const std::vector<std::string> e = TakeErrors();
    EXPECT_EQ(e.empty() ? "" : e[0], medium ? "" : "6,2,0 60200");
}
INSTANTIATE_TEST_SUITE_P(Medium, DiskConnectionSweep, ::testing::Bool());

// The file test writes only on a file system of the tested drive: a sim
// drive holds none, so it ends aborted and writes nothing.
TEST_F(DiskConnectionTests, TheFileTestWritesOnlyOnAFileSystemOfTheTestedDrive) {
    EXPECT_EQ(FWRCTest::FileName(0, 5), "a:\\test.log");
    EXPECT_EQ(FWRCTest::FileName(1, 0), "b:\\test.log");
    EXPECT_EQ(FWRCTest::FileName(0x80, 0), "C:\\test.log");
    EXPECT_EQ(FWRCTest::FileName(0x81, 2), "E:\\test.log");
    Drive();
    auto* fwrc = Test<FWRCTest>();
    ASSERT_TRUE(fwrc);
    const Launched o = Launch(fwrc);
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_FALSE(plat::file_exists(plat::map_path("C:\\test.log")));
}

}  // namespace
