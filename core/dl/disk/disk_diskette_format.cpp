/*
 * Formats the chosen tracks and heads of a diskette. Execute turns the registered range into a
 * walk, and DisketteFormatWalk calls DoFormat for each position, with the test's end sector as the
 * sectors per track.
 */
#include "disk_diskette_format.h"

#include "disk_diskette_common.h"

bool DisketteFormatTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kHeadsTracks,
                         {.userLevels = kDiskFactoryLevels, .interactive = DisketteInteractive(GetLibrary()),
                          .multiTaskMask = kDiskMultitask},
                         base);
}

bool DisketteFormatTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        sectorSize_ = 512;
        walk_.HeadsTracks(range_, *this);
        DisketteFormatWalk(*this, walk_, [&](uint8_t t, uint8_t h) {
            return disk_->DoFormat(static_cast<uint8_t>(endSector_), sectorSize_, t, h);
        });
        // The walk is rebuilt from range_ on each run, so it is emptied once the format is done.
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
