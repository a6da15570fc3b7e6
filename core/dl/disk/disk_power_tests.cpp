/*
 * Checks two ways an IDE drive reaches standby: at once by command, and by itself when its standby
 * timer runs out. The immediate test tries up to twice, polling the power mode after the command
 * and waking the drive after each try. The time-out test makes sure the drive is active, sets the
 * timer, sends the drive nothing for longer than the timer's period and then reads the mode. Each
 * is entered through Execute, which does the work only if StartTest succeeds and frees the message
 * area either way.
 */
#include "disk_power_tests.h"

#include <cstdio>
#include <string>

#include "disk_ids.h"
#include "disk_interface_tests.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    kStrWaitSeventySeconds = 2034,
    kStrSpinupFailed = 2517,
    kStrSpindownTimeoutFailed = 2519,
};

constexpr uint32_t kTechnicianLevels = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr int32_t kImmediateDetail = 128;
constexpr uint8_t kStandby = 0x00, kActive = 0xFF;
constexpr int kAttempts = 2, kPolls = 60;
constexpr uint32_t kPollMs = 500;

}  // namespace

// --- immediate ----------------------------------------------------------------------

bool DiskPowerModeImmediateTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterDiskTest(*this, nullptr, kTechnicianLevels, 0, 0, 0, 0, 0) && base;
}

bool DiskPowerModeImmediateTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) RunAttempts();
    FreeMessageArea();
    return base != 0;
}

bool DiskPowerModeImmediateTest::SpinDown(bool* stopped) {
    PostStatusTty("Preparing to spin down the drive", kImmediateDetail);
    *stopped = Sleep(1000) != 0;
    bool down = false;
    if (!*stopped) {
        disk_->DoStandbyImmediate();
        char line[64];
        // Ends on the first standby reading or after 60 polls of 500 ms, about 30 seconds without
        // the commands' own time.
        for (int poll = 1; poll <= kPolls && !down; ++poll) {
            // A stop leaves down false, so a true result means that standby was seen and no stop
            // was.
            if (Sleep(kPollMs)) {
                *stopped = true;
                break;
            }
            down = disk_->DoCheckPwrMode() == kStandby;
            std::snprintf(line, sizeof line, "Verifying the drive has spun down: %d", poll);
            PostStatusTty(line, kImmediateDetail);
        }
    }
    PostStatusTty(down ? "Drive spun down" : "Drive did not spin down", kImmediateDetail);
    return down;
}

// poll false: only the commands that wake the drive, for a test that stops.
void DiskPowerModeImmediateTest::SpinUp(bool poll) {
    if (poll) Sleep(1000);
    PostStatusTty("Spinning drive back up", kImmediateDetail);
    uint8_t id[512];
    disk_->ReadIdentifyData(id);
    // Reaching the medium forces a drive in standby to spin up, so this wakes it even when no
    // polling follows.
    disk_->DoVerify(1, 1, 1);
    char line[64];
    for (int i = 1; poll && i <= kPolls; ++i) {
        if (Sleep(kPollMs)) break;
        const uint8_t mode = disk_->DoCheckPwrMode();
        std::snprintf(line, sizeof line, "Verifying the drive has spun up: %d", i);
        PostStatusTty(line, kImmediateDetail);
        if (mode == kActive) break;
    }
}

void DiskPowerModeImmediateTest::RunAttempts() {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char line[32];
        std::snprintf(line, sizeof line, "Attempt #: %d", attempt + 1);
        PostStatusTty(line, kImmediateDetail);
        ReportProgress(attempt, 0, kAttempts);
        if (CheckTerminate()) {
            PostTestAborted();
            return;
        }
        FlushWindowsCache();
        bool stopped = Sleep(2000) != 0;
        const bool down = !stopped && SpinDown(&stopped);
        // The drive is woken whatever came of the spin-down.
        SpinUp(!stopped);
        if (stopped) {
            PostTestAborted();
            return;
        }
        // The verdict rests on standby having been seen; the first attempt that sees it ends the
        // test.
        if (down) {
            ReportPassed();
            return;
        }
    }
    // Reached only after both attempts ended without standby and without a stop.
    ReportPlainError(0, disk_->GetDeviceType(), 0, 6);
}

// --- time-out -----------------------------------------------------------------------

bool DiskPowerModeTimeOutTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterDiskTest(*this, nullptr, kTechnicianLevels, 0, 1, 0, 0, 0) && base;
}

bool DiskPowerModeTimeOutTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) RunTimeOut();
    FreeMessageArea();
    return base != 0;
}

void DiskPowerModeTimeOutTest::Wake() { disk_->DoVerify(GetVerifySectorCount(), 1, 1); }

void DiskPowerModeTimeOutTest::RunTimeOut() {
    // Declared before the guard, so the guard is destroyed first, while this object still exists.
    KeyboardController8042 kbc;
    // The keyboard comes back on every way out, a stop or an exception too.
    KeyboardInterfacesGuard keyboardBack;
    kbc.DisableInterfaces();
    kbc.SetLeds(1);
    PostStatusLineId(kStrWaitSeventySeconds, kDLAllLevels, true);
    ReportProgress(60, 0, 100);
    Wake();
    bool failed = false, stopped = false;
    // The drive must be spinning before the timer is set; otherwise a later standby reading would
    // say nothing about the timer.
    if (disk_->DoCheckPwrMode() != kActive) {
        kbc.Reinitialize();
        PostStatusBoth(*this, kStrSpinupFailed);
        ReportPlainError(0, disk_->GetDeviceType(), 0, 7);
        failed = true;
    } else {
        disk_->DoStandbyTimer(kStandbyTimer);
        // A last access to the medium, from which the idle period runs.
        disk_->DoVerify(1, 1, 1);
        // 79 one-second sleeps outlast the 70-second timer by 9 seconds. No disk command is sent
        // meanwhile, as one would restart the drive's countdown; a stop is noticed within about a
        // second.
        for (uint32_t s = 0; s < kWaitSeconds; ++s) {
            if (CheckTerminate()) {
                kbc.Reinitialize();
                stopped = true;
                break;
            }
            plat::clock().sleep(1000);
        }
        // After a stop the timer may not have run out yet, so the mode is not read.
        if (!stopped && disk_->DoCheckPwrMode() != kStandby) {
            Wake();
            kbc.Reinitialize();
            PostStatusBoth(*this, kStrSpindownTimeoutFailed);
            ReportPlainError(0, disk_->GetDeviceType(), 0, 8);
            failed = true;
        }
    }
    // On the failure and stop paths this is a repeated call, so Reinitialize must bear being run
    // twice.
    kbc.Reinitialize();
    if (!failed) ReportProgress(100, 0, 100);
    // The timer is always left off, and the drive awake.
    disk_->DoStandbyTimer(0);
    Wake();
    // A stopped test is aborted, never passed.
    if (stopped) PostTestAborted();
    else if (!failed) ReportPassed();
}
