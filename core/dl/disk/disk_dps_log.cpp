/*
 * Offers one retries control and, when run, turns the answer of the device's CheckLogHistory into
 * a verdict. Execute needs both a testing interface and a DiskDeviceNT; if one is missing it posts
 * the reason and aborts. The verdict goes out through the Report calls, while the return value is
 * just what DiagnosticTest::Execute gave.
 */
#include "disk_dps_log.h"

namespace {

enum : uint32_t {
    kKeyMaxRetries = 8000,
    kStrTestRetriesTitle = 8001,
    kStrFactoryOnly = 8013,
};

constexpr int kLogLibraryMissing = 20;

}  // namespace

DPSLOGTest::~DPSLOGTest() {
    delete block_;
    delete retries_;
}

bool DPSLOGTest::CreateTestRecord() {
    const bool base = DiagnosticTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    retries_ = new ZVXSpinButton(GetLibrary(), kKeyMaxRetries);
    if (!block_ || !retries_) return base;
    bool ok = block_->Begin(GetTestId());
    // The call stands left of && ok so that it still runs after an earlier failure, and End still
    // closes the block.
    ok = retries_->Add(kStrTestRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok;
}

bool DPSLOGTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    auto* nt = dynamic_cast<DiskDeviceNT*>(disk_);
    const uint8_t dev = disk_->GetDeviceType();
    if (!GetTestingInterface() || !nt) {
        // The log is the factory's: outside it there is nothing to check,
        // which is no pass.
        PostStatusTtyId(kStrFactoryOnly, kDLAllLevels);
        PostStatusLineId(kStrFactoryOnly, kDLAllLevels, true);
        PostTestAborted();
    } else {
        PostProgress(10, kDLAllLevels);
        uint8_t status = 0, sector = 0;
        // Zero means a recorded failure was found, and status and sector go into the report. A
        // nonzero answer passes unless it is 20, the missing library.
        if (nt->CheckLogHistory(&status, &sector) != 0) {
            if (nt->CheckLogHistory(&status, &sector) == kLogLibraryMissing) {
                PostProgress(90, kDLAllLevels);
                ReportPlainError(0, dev, kDiskKeyLogCheck, 3);
            } else {
                ReportPassed();
            }
        } else {
            PostProgress(90, kDLAllLevels);
            ReportChsError(0, dev, kDiskKeyLogCheck, 2, status, sector, 0);
        }
    }
    FreeMessageArea();
    return base;
}
