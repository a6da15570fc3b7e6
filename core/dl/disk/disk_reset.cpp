/*
 * Resets the drive once and looks for a stop request before judging the result, so a stopped run
 * counts as aborted even when the reset failed.
 */
#include "disk_reset.h"

namespace {

enum : uint32_t { kStrResetFailed = 2524 };

}  // namespace

int32_t ResetTest::RunReset() {
    const bool ok = disk_->DoReset();
    if (CheckTerminate()) {
        PostTestAborted();
        return -1;
    }
    if (ok) {
        ReportPassed();
        return 1;
    }
    PostStatusBoth(kStrResetFailed);
    ReportPlainError(0, disk_->GetDeviceType(), 6, 1);
    return 0;
}
