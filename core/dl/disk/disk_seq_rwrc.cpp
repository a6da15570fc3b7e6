/*
 * Fills the walk from the range controls once StartTest has refreshed the geometry, runs the
 * inherited compare test over it and frees the iterators; a zero from StartTest skips all three
 * steps.
 */
#include "disk_seq_rwrc.h"

bool SequentialDiskRWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kSequential,
                         {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}, base);
}

bool SequentialDiskRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Sequential(range_, *this);
        RWRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
