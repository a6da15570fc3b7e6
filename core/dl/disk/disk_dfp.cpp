/*
 * Judges a hard drive by its SMART data. Execute starts the test and, if that works, Check reads
 * the attribute and threshold pages, pairs their entries by attribute number and reports a single
 * verdict: unreadable, threshold reached or passed.
 */
#include "disk_dfp.h"

#include <cstdio>

#include "disk_smart_page.h"

bool DiskDFPTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    return Register(nullptr, {.userLevels = ZVX_UL_ALL, .remote = true, .multiTaskMask = kDiskMultitask}) && base;
}

// The return value says whether the test started, not whether the drive passed; the verdict goes
// out through Check's reports.
bool DiskDFPTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) Check();
    FreeMessageArea();
    return base != 0;
}

void DiskDFPTest::Check() {
    uint8_t attributes[kDiskSectorBytes] = {}, thresholds[kDiskSectorBytes] = {};
    const bool r1 = disk_->DoReadAttributeBuffer(attributes);
    const bool r2 = disk_->DoReadThresholdBuffer(thresholds);
    char line[64];
    std::snprintf(line, sizeof line, "retcode1: %d", r1 ? 1 : 0);
    PostStatusTty(line, kDiskDetail);
    std::snprintf(line, sizeof line, "retcode2: %d", r2 ? 1 : 0);
    PostStatusTty(line, kDiskDetail);
    // A page that cannot be read or fails its checksum judges nothing: the
    // check fails rather than passing a drive it never saw.
    if (!r1 || !r2) {
        PostStatusLineId(kStrSmartUnreadable, kDLAllLevels, true);
        ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyThreshold, 3, kStrSmartUnreadable);
        return;
    }
    for (int j = 0; j < kSmartEntries; ++j) {
        const uint8_t* a = SmartEntry(attributes, j);
        // Bit 0 of the flags marks a pre-failure attribute; others are not judged.
        if (!(a[1] & 1)) continue;
        const uint8_t* th = nullptr;
        // Entries are matched by the number in byte 0, because the two pages need not list
        // attributes in the same order.
        for (int k = 0; k < kSmartEntries && !th; ++k)
            if (SmartEntry(thresholds, k)[0] == a[0]) th = SmartEntry(thresholds, k);
        if (!th) continue;
        // Byte 3 is the current value and byte 4 the worst; equality counts as failure. With a
        // threshold of 51, a value of 100 and a worst of 45 still fail.
        const bool worst = th[1] >= a[4];
        const bool past = th[1] >= a[3] || worst;
        std::snprintf(line, sizeof line, "j - past_failure: %d - %d", j, worst ? 1 : 0);
        PostStatusTty(line, kDiskDetail);
        std::snprintf(line, sizeof line, "Error: %d", past ? 1 : 0);
        PostStatusTty(line, kDiskDetail);
        if (past) {
            PostStatusTtyId(kStrVigilmarkExceeded, kDLAllLevels);
            PostStatusLineId(kStrVigilmarkExceeded, kDLAllLevels, true);
            ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyThreshold, 99);
            return;
        }
    }
    ReportPassed();
}
