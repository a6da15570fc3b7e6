/*
 * Turns the range controls into a sequential walk and lets the inherited read test follow it. The
 * walk is built after StartTest, since the end sector it starts from belongs to the drive under
 * test, and is cleared once the read returns.
 */
#include "disk_diskette_seq_read.h"

#include "disk_diskette_common.h"

bool SeqDisketteReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kSequential,
                         {.userLevels = ZVX_UL_ALL, .interactive = DisketteInteractive(GetLibrary()), .remote = true,
                          .media = true, .multiTaskMask = kDiskMultitask},
                         base);
}

bool SeqDisketteReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t es = endSector_;
        const int32_t last = DisketteEndSector(*this, range_.Value(DiskRange::kEndSector, es, es), true);
        walk_.Sequential(range_, *this, last);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    // A test that did not start returns false here.
    return base != 0;
}
