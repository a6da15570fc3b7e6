/*
 * Walks the chosen heads and tracks and calls the three-mode format for each pair that
 * DisketteFormatWalk supplies.
 */
#include "disk_diskette_three_mode.h"

#include "disk_diskette_common.h"

bool Diskette3ModeTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kHeadsTracks,
                         {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}, base);
}

bool Diskette3ModeTest::Execute(plat::Window window, int32_t recordNumber) {
    if (StartTest(window, recordNumber)) {
        bytesPerSector_ = 512;
        walk_.HeadsTracks(range_, *this);
        // The drive's last sector number is passed as the sectors per track, which holds because
        // sectors count from 1.
        DisketteFormatWalk(*this, walk_, [&](uint8_t t, uint8_t h) {
            return disk_->DoFormatThreeMode(static_cast<uint8_t>(endSector_), bytesPerSector_, t, h);
        });
        walk_.Clear();
    }
    FreeMessageArea();
    return true;
}
