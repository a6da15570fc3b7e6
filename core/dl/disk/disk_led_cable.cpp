/*
 * Keeps the drive reading for a set number of seconds and asks the operator whether the LED lit.
 * CreateTestRecord supplies the retry count and the on-time, Execute installs the iterator that
 * ReadBurst needs, and LightLed does one lit period. A yes passes the test; running out of rounds
 * fails it.
 */
#include "disk_led_cable.h"

namespace {

enum : uint32_t {
    kStrWatchLit = 2027,
    kStrDidItLight = 2028,
    kStrLedNotLit = 2510,
    kStrLedOnTitle = 8065,
    kKeyLedOnTime = 8091,
};

}  // namespace

DiskLEDCableTest::~DiskLEDCableTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool DiskLEDCableTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    spins_[0] = new ZVXSpinButton(lib, kKeyDriveMaxRetries);
    spins_[1] = new ZVXSpinButton(lib, kKeyLedOnTime);
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrDriveRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrLedOnTitle, 0, 1, 10, 5, 5, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    // Registered last, once the block is closed, and placed first in the && so that an earlier
    // failure does not skip it.
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

bool DiskLEDCableTest::LightLed(int32_t seconds) {
    AcquireTestWindowWrap();
    // The result is held in a variable so that the window is released before returning, also after
    // a stop.
    const bool ok = ReadBurst(static_cast<uint32_t>(seconds) * 1000u, GetReadSectorCount());
    ReleaseTestWindowWrap();
    return ok;
}

bool DiskLEDCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
        const int32_t onTime = spins_[1] ? spins_[1]->GetValue() : 5;
        delete tracks_;
        tracks_ = RandomTracks();
        bool lit = false, aborted = false;
        // A retry count of 0 still gives one round, and 1 gives two.
        for (int32_t i = 0; !lit && i <= retries; ++i) {
            PromptOkId(kStrWatchLit);
            if (!LightLed(onTime)) {
                aborted = true;  // the notice is posted
                break;
            }
            // Catches a stop that came after the last check in ReadBurst, before the operator is
            // asked anything.
            if (CheckTerminate()) {
                PostTestAborted();
                aborted = true;
                break;
            }
            lit = PromptYesNoId(kStrDidItLight, true) == kAnswerYes;
        }
        if (aborted) {
        } else if (!lit) {
            PostStatusBoth(kStrLedNotLit);
            ReportPlainError(0, disk_->GetDeviceType(), 16, 1);
        } else {
            ReportPassed();
        }
    }
    FreeMessageArea();
    return base != 0;
}
