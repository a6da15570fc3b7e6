/*
 * Tells diskette densities apart by the size of the mounted volume. Body first wants a low-density
 * medium, then a high-density one whose insertion the change line also reports; each half runs in
 * Rounds and has its own failure.
 */
#include "disk_diskette_density.h"

#include "platform/disk_port.h"

namespace {

enum : uint32_t {
    kStrInsertLowDensity = 2030,
    kStrInsertHighDensity = 2031,
    kStrReplaceHighFailed = 2515,
    kStrWrongDensity = 2520,
};

}  // namespace

bool DisketteDensityTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, true, false); }

bool DisketteDensityTest::LowDensity() const {
    char root[] = "a:\\";
    root[0] = static_cast<char>(root[0] + disk_->GetDriveNumber());
    uint64_t total = 0;
    if (!plat::drive_total_bytes(root, &total)) return false;
    return total > 700'000 && total < 1'000'000;
}

bool DisketteDensityTest::Body() {
    const bool low = Rounds(LowDensity(), [&](int32_t) {
        PromptOkId(kStrInsertLowDensity);
        disk_->DoChangeLine();
        return LowDensity();
    });
    if (!low) {
        Fail(kStrWrongDensity, 6);
        return false;
    }
    int reason = 7;
    const bool high = Rounds(false, [&](int32_t) {
        // Reset in each round, so the failure reported below reflects the last attempt and not an
        // earlier one.
        reason = 7;
        PromptOkId(kStrInsertHighDensity);
        if (disk_->DoChangeLine()) return !LowDensity();
        PromptOkId(kStrChangeNotDetected);
        reason = 5;
        return false;
    });
    if (high) return true;
    if (reason == 5) Fail(kStrChangeNotDetected, 4);
    else Fail(kStrReplaceHighFailed, 7);
    return false;
}
