/*
 * Probes write protection by reading a sector and writing the same data back. Body first wants the
 * write to fail on a protected medium; with Standard checked it then wants the original diskette
 * to accept it. Results travel through Rounds, and a refusal by the write gate ends the test
 * through refused_.
 */
#include "disk_diskette_write_protect.h"

namespace {

enum : uint32_t {
    kStrInsertProtected = 2022,
    kStrInsertOriginalUnprotected = 2023,
    kStrStillProtected = 2514,
    kStrWriteProtectFailed = 2521,
};

}  // namespace

bool DisketteWriteProtectTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, true, true); }

bool DisketteWriteProtectTest::Protected() {
    uint8_t sector[512];
    // A sector that did not read is never written: what went back would
    // not be what the diskette held.
    if (!ReadProbe(sector)) return false;
    if (disk_->DoWrite(1, 38, 1, 1, sector)) return false;
    // The gate also makes a write fail, so it must be ruled out before the failure is taken as
    // write protection.
    if (GateRefused()) {
        refused_ = true;
        return false;
    }
    return disk_->DoCheckWriteProtect();
}

bool DisketteWriteProtectTest::Body() {
    const bool standard = standard_ && standard_->IsChecked();
    const bool isProtected = Rounds(Protected(), [&](int32_t round) {
        // Without Standard, round 0 repeats the probe silently and the prompt first appears in
        // round 1.
        if (standard || round > 0) PromptOkId(kStrInsertProtected);
        if (standard) disk_->DoChangeLine();
        return Protected();
    });
    // True here means only that Body has no error to post; Execute reports the refusal.
    if (refused_) return true;
    if (!isProtected) {
        Fail(kStrWriteProtectFailed, 21);
        return false;
    }
    int reason = 13;
    const bool released = Rounds(false, [&](int32_t) {
        // Reset each round so that the last round names the failure. If round 0 misses the change
        // and round 1 sees it but the medium is still protected, code 22 is reported, not 4.
        reason = 13;
        if (!standard) return true;
        PromptOkId(kStrInsertOriginalUnprotected);
        if (disk_->DoChangeLine()) return !Protected();
        PromptOkId(kStrChangeNotDetected);
        reason = 5;
        return false;
    });
    if (released || refused_) return true;
    if (reason == 5) Fail(kStrChangeNotDetected, 4);
    else Fail(kStrStillProtected, 22);
    return false;
}
