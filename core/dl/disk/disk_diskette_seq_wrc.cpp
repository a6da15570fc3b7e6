/*
 * Feeds a sequential walk to the inherited write-read-compare test, in the same order as the read:
 * start, build the walk, run, clear.
 */
#include "disk_diskette_seq_wrc.h"

#include "disk_diskette_common.h"

bool SequentialDisketteWRCTest::CreateTestRecord() {
    block_ = new ZVXTestParametersRecord(GetLibrary());
    if (!block_ || !range_.Create(GetLibrary(), DiskRange::kSequential)) return false;
    bool ok = block_->Begin(GetTestId());
    // The parent's own registration runs between Begin and End, so its controls join this block
    // ahead of the range controls. Each step runs even if an earlier one failed, and ok keeps the
    // failure.
    ok = WRCTest::CreateTestRecord() && ok;
    ok = range_.Write(*this) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskFactoryLevels, .interactive = DisketteInteractive(GetLibrary()),
                             .multiTaskMask = kDiskMultitask}) &&
           ok;
}

bool SequentialDisketteWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t es = endSector_;
        const int32_t last = DisketteEndSector(*this, range_.Value(DiskRange::kEndSector, es, es), false);
        walk_.Sequential(range_, *this, last);
        WRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
