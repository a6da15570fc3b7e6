/*
 * Commands the drive into standby and passes if its power mode reads standby within the polls of
 * one of two attempts. Execute calls RunAttempts, which follows each try at SpinDown with SpinUp,
 * so the drive is told to wake before a verdict or another attempt. A stop seen before or during
 * the spin-down comes back through the stopped flag and ends the test as aborted.
 */
#include "disk_power_immediate.h"

#include <cstdio>

#include "disk_power_modes.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kImmediateDetail = 128;
constexpr int kAttempts = 2, kPolls = 60;
constexpr uint32_t kPollMs = 500;

}  // namespace

bool DiskPowerModeImmediateTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return Register(nullptr, {.userLevels = kDiskTechnicianLevels, .multiThread = false}) && base;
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
        // At 60 polls of 500 ms the drive has about 30 seconds, plus the time of the commands.
        // CHECK POWER MODE does not itself spin a drive up, so polling leaves standby intact.
        for (int poll = 1; poll <= kPolls && !down; ++poll) {
            if (Sleep(kPollMs)) {
                *stopped = true;
                break;
            }
            down = disk_->DoCheckPwrMode() == kPowerStandby;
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
    // The verify needs the medium, which makes a drive in standby spin up; its result and the
    // identify data are not used.
    disk_->DoVerify(1, 1, 1);
    char line[64];
    for (int i = 1; poll && i <= kPolls; ++i) {
        if (Sleep(kPollMs)) break;
        const uint8_t mode = disk_->DoCheckPwrMode();
        std::snprintf(line, sizeof line, "Verifying the drive has spun up: %d", i);
        PostStatusTty(line, kImmediateDetail);
        if (mode == kPowerActive) break;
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
        // An interrupted pause skips SpinDown; otherwise SpinDown overwrites stopped with what it
        // saw itself.
        const bool down = !stopped && SpinDown(&stopped);
        // The drive is woken whatever came of the spin-down.
        SpinUp(!stopped);
        if (stopped) {
            PostTestAborted();
            return;
        }
        if (down) {
            ReportPassed();
            return;
        }
    }
    ReportPlainError(0, disk_->GetDeviceType(), 0, 6);
}
