/*
 * Runs the write-read-compare over random positions, but only if a saved setting permits
 * destructive tests. Execute checks the setting before it fills walk_, so a refusal reports an
 * error without WRCTest::Execute being entered.
 */
#include "disk_random_wrc.h"

#include <cstdlib>

bool RandomDiskWRCTest::CreateTestRecord() {
    block_ = new ZVXTestParametersRecord(GetLibrary());
    if (!block_ || !range_.Create(GetLibrary(), DiskRange::kRandom)) return false;
    bool ok = block_->Begin(GetTestId());
    ok = WRCTest::CreateTestRecord() && ok;
    ok = range_.Write(*this) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}) && ok;
}

bool RandomDiskWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        char value[32] = "";
        GetSavedZVXItemEx("Drive Reverification", "DestructiveTesting", value, sizeof value);
        // Text without a leading number parses as 0 and so refuses the test; a nonzero number
        // allows it.
        if (std::strtol(value, nullptr, 10) == 0) {
            ReportPlainError(0, disk_->GetDeviceType(), kDiskKeyDestructive, 1);
        } else {
            walk_.Random(range_, *this);
            WRCTest::Execute(window, recordNumber);
            walk_.Clear();
        }
    }
    FreeMessageArea();
    return base != 0;
}
