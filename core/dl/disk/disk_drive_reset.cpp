/*
 * Registers the hard drive's reset test and runs it: RunReset is skipped when StartTest returns 0,
 * but the message area is freed either way.
 */
#include "disk_drive_reset.h"

bool DiskResetTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return Register(nullptr, {.userLevels = kDiskTechnicianLevels, .multiTaskMask = kDiskMultitask}) && base;
}

bool DiskResetTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) RunReset();
    FreeMessageArea();
    return base != 0;
}
