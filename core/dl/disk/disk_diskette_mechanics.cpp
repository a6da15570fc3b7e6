/*
 * Carries out the common run of the mechanics tests and leaves the actual check to the virtual
 * Body. Execute reads the retry limit, starts the test, makes sure a diskette drive has a medium
 * and only then calls Body. Body works through Rounds, which shares maxRetries_, aborted_ and
 * refused_ with Execute; those flags decide at the end whether a pass may be reported.
 */
#include "disk_diskette_mechanics.h"

#include "disk_diskette_common.h"

namespace {

enum : uint32_t {
    kStrStandardTitle = 2055,
    kKeyStandard = 7224,
};

}  // namespace

DisketteMechanicsTest::~DisketteMechanicsTest() {
    delete block_;
    delete retries_;
    delete standard_;
}

bool DisketteMechanicsTest::RegisterMechanics(uint32_t userLevels, bool interactive, bool standard) {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    retries_ = new ZVXSpinButton(GetLibrary(), kKeyDisketteMaxRetries);
    if (standard) standard_ = new ZVXCheckBox(GetLibrary(), kKeyStandard);
    if (!block_ || !retries_ || (standard && !standard_)) return base;
    bool ok = block_->Begin(GetTestId());
    // Add is called before ok is looked at, so one control that fails does not stop the later ones
    // or End from running.
    ok = retries_->Add(kStrDisketteRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    if (standard_) ok = standard_->Add(kStrStandardTitle, 1, 1, kDiskFactoryLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = userLevels, .interactive = interactive, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

void DisketteMechanicsTest::Fail(uint32_t textId, uint16_t code) {
    PostDisketteText(*this, textId);
    ReportPlainError(0, kDeviceTypeDiskette, kDiskKeyMedia, code);
}

bool DisketteMechanicsTest::ReadProbe(uint8_t* buffer) { return disk_->DoRead(1, 38, 1, 1, buffer); }

bool DisketteMechanicsTest::Execute(plat::Window window, int32_t recordNumber) {
    maxRetries_ = retries_ ? retries_->GetValue() : 1;
    if (maxRetries_ < 0) maxRetries_ = 0;
    // Cleared for each run, because Rounds and the bodies set these flags but do not reset them.
    aborted_ = refused_ = false;
    if (StartTest(window, recordNumber)) {
        bool failed;
        if (disk_->GetDeviceType() == kDeviceTypeDiskette && !CheckMedia()) {
            PostDisketteText(*this, kStrDisketteMissing);
            ReportPlainError(0, kDeviceTypeDiskette, kDiskKeyMedia, 3);
            failed = true;
        } else {
            failed = !Body();
        }
        // A refusal comes first: a body may return true after one, and that must not count as a
        // pass.
        if (refused_) ReportGateRefusal();
        else if (!failed && !aborted_) ReportPassed();
    }
    FreeMessageArea();
    return true;
}
