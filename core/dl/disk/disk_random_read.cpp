/*
 * Reads random positions of the configured range: Execute fills walk_ from range_, lets
 * ReadTest::Execute do the reading and reporting, then clears the walk.
 */
#include "disk_random_read.h"

bool RandomDiskReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        // These end limits are set before RegisterRange, which registers the range.
        endSector_ = 10;
        endHead_ = 15;
        endTrack_ = 100;
    }
    return RegisterRange(block_, range_, DiskRange::kRandom,
                         {.userLevels = ZVX_UL_ALL, .remote = true, .multiTaskMask = kDiskMultitask}, base);
}

bool RandomDiskReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Random(range_, *this);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
