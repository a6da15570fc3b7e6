/*
 * Tests that the drive goes to standby by itself when its standby timer expires. RunTimeOut
 * switches the keyboard off, checks that the drive is active, sets the timer, waits out its period
 * and reads the power mode. Whatever the outcome, it then restores the keyboard, clears the timer
 * and wakes the drive before giving an abort or a pass. Failures are reported on the spot, and the
 * failed flag keeps a pass from following.
 */
#include "disk_power_timeout.h"

#include "disk_power_modes.h"
#include "kbc8042.h"
#include "platform/clock.h"

namespace {

enum : uint32_t {
    kStrWaitSeventySeconds = 2034,
    kStrSpinupFailed = 2517,
    kStrSpindownTimeoutFailed = 2519,
};

}  // namespace

bool DiskPowerModeTimeOutTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return Register(nullptr, {.userLevels = kDiskTechnicianLevels, .multiThread = false}) && base;
}

bool DiskPowerModeTimeOutTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) RunTimeOut();
    FreeMessageArea();
    return base != 0;
}

void DiskPowerModeTimeOutTest::Wake() { disk_->DoVerify(GetVerifySectorCount(), 1, 1); }

void DiskPowerModeTimeOutTest::RunTimeOut() {
    KeyboardController8042 kbc;
    // The keyboard comes back on every way out, a stop or an exception too.
    KeyboardInterfacesGuard keyboardBack;
    kbc.DisableInterfaces();
    kbc.SetLeds(1);
    PostStatusLineId(kStrWaitSeventySeconds, kDLAllLevels, true);
    ReportProgress(60, 0, 100);
    Wake();
    bool failed = false, stopped = false;
    // Any mode but active, an idle one included, fails here and skips the wait.
    if (disk_->DoCheckPwrMode() != kPowerActive) {
        kbc.Reinitialize();
        PostStatusBoth(kStrSpinupFailed);
        ReportPlainError(0, disk_->GetDeviceType(), 0, 7);
        failed = true;
    } else {
        disk_->DoStandbyTimer(kStandbyTimer);
        disk_->DoVerify(1, 1, 1);
        // The timer value 14 counts units of 5 seconds, so 70 seconds; the 79 one-second sleeps
        // leave 9 to spare.
        for (uint32_t s = 0; s < kWaitSeconds; ++s) {
            if (CheckTerminate()) {
                kbc.Reinitialize();
                stopped = true;
                break;
            }
            plat::clock().sleep(1000);
        }
        if (!stopped && disk_->DoCheckPwrMode() != kPowerStandby) {
            Wake();
            kbc.Reinitialize();
            PostStatusBoth(kStrSpindownTimeoutFailed);
            ReportPlainError(0, disk_->GetDeviceType(), 0, 8);
            failed = true;
        }
    }
    kbc.Reinitialize();
    if (!failed) ReportProgress(100, 0, 100);
    // The timer is always left off, and the drive awake.
    disk_->DoStandbyTimer(0);
    Wake();
    // A stopped test is aborted, never passed.
    if (stopped) PostTestAborted();
    else if (!failed) ReportPassed();
}
