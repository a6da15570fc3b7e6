/*
 * Runs the read-write-read-compare over random positions: Execute must fill walk_ from range_
 * before it hands over to RWRCTest::Execute, and clears the walk afterwards.
 */
#include "disk_random_rwrc.h"

bool RandomDiskRWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kRandom,
                         {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}, base);
}

bool RandomDiskRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Random(range_, *this);
        RWRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
