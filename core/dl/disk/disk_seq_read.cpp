/*
 * Builds sequential track, head and sector iterators from the range controls and lets the
 * inherited read consume them. StartTest has to come first, because it refreshes the geometry that
 * the controls fall back on.
 */
#include "disk_seq_read.h"

bool SeqDiskReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        endSector_ = 15;
        endHead_ = 60;
        endTrack_ = 100;
    }
    return RegisterRange(block_, range_, DiskRange::kSequential,
                         {.userLevels = ZVX_UL_ALL, .remote = true, .multiTaskMask = kDiskMultitask}, base);
}

bool SeqDiskReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Sequential(range_, *this);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
