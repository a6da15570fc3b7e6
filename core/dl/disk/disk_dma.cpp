/*
 * Passes when the drive's channel and position are shown as using DMA, and otherwise posts a
 * status text and an error. It registers no parameter block, as there is nothing to set.
 */
#include "disk_dma.h"

namespace {

enum : uint32_t { kStrDmaNotUsed = 8050 };

}  // namespace

bool DiskDMATest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return Register(nullptr, {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}) && base;
}

bool DiskDMATest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const bool used = DiskDevice::IsDmaCurrentlyUsed(disk_->GetChannel(), disk_->GetPosition());
        // Tested ahead of the result, so a stop request yields neither a pass nor an error.
        if (CheckTerminate()) {
            PostTestAborted();
        } else if (used) {
            ReportPassed();
        } else {
            PostStatusBoth(kStrDmaNotUsed);
            ReportPlainError(0, disk_->GetDeviceType(), 23, 18);
        }
    }
    FreeMessageArea();
    return base != 0;
}
