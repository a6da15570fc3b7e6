/*
 * Makes the drive's LED blink and passes when the number the operator types equals the number of
 * blinks shown. CreateTestRecord builds three spin buttons inside a parameter block and registers
 * the test; Execute reads them, sets up the track iterator and alternates Blink with the prompt
 * until the count is right or the retries are used up.
 */
#include "disk_led.h"

namespace {

enum : uint32_t {
    kStrWatchBlinks = 2020,
    kStrBlinksTitle = 8063,
    kStrWaitTitle = 8064,
    kKeyMaxBlinks = 8089,
    kKeyWaitTime = 8090,
};

}  // namespace

DiskLEDTest::~DiskLEDTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool DiskLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    const uint32_t keys[3] = {kKeyDriveMaxRetries, kKeyMaxBlinks, kKeyWaitTime};
    for (int i = 0; i < 3; ++i) spins_[i] = new ZVXSpinButton(lib, keys[i]);
    bool ok = block_->Begin(GetTestId());
    // The call stands before "&& ok" so that it runs even after a failure, and the block still
    // reaches its End.
    ok = spins_[0]->Add(kStrDriveRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrBlinksTitle, 0, 1, 9, 3, 3, 10, kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrWaitTitle, 0, 1, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskFactoryLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

bool DiskLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    maxBlinks_ = spins_[1] ? spins_[1]->GetValue() : 3;
    waitSeconds_ = spins_[2] ? spins_[2]->GetValue() : 1;
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        delete tracks_;
        tracks_ = RandomTracks();
        int32_t count = 10, blinks = -1;
        bool aborted = false;
        // With retries at 1 there are at most two rounds. The start values 10 and -1 differ, which
        // lets the first one begin.
        for (int32_t i = 0; i <= retries && count != blinks; ++i) {
            PromptOkId(kStrWatchBlinks);
            blinks = Blink(&aborted);
            if (aborted || CheckTerminate()) {
                // Avoids a second notice, since Blink has posted one whenever it set aborted.
                if (!aborted) PostTestAborted();
                aborted = true;
                break;
            }
            count = PromptNumberId(kStrEnterBlinks, true);
        }
        if (!aborted) {
            if (count != blinks) {
                PostStatusBoth(kStrLedBlinkFailed);
                ReportPlainError(0, disk_->GetDeviceType(), 90, 0);
            } else {
                ReportPassed();
            }
        }
    }
    FreeMessageArea();
    return base != 0;
}
