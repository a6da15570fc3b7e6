/*
 * Asks for the diskette to be taken out and then put back, checking the drive after each prompt.
 * Both halves use Rounds, so each has its own full set of retries.
 */
#include "disk_diskette_removed.h"

namespace {

enum : uint32_t {
    kStrRemoveDiskette = 2025,
    kStrReinsertOriginal = 2029,
    kStrShouldBeEmpty = 2508,
};

}  // namespace

bool DisketteRemovedTest::CreateTestRecord() { return RegisterMechanics(kDiskTechnicianLevels, false, false); }

bool DisketteRemovedTest::Removed() {
    uint8_t sector[512];
    ReadProbe(sector);
    return disk_->DoCheckRemoved();
}

bool DisketteRemovedTest::Body() {
    // Removed() is evaluated before the rounds begin, so a drive that is already empty needs no
    // prompt.
    const bool removed = Rounds(Removed(), [&](int32_t) {
        PromptOkId(kStrRemoveDiskette);
        return Removed();
    });
    if (!removed) {
        Fail(kStrShouldBeEmpty, 8);
        return false;
    }
    // Starting from false forces at least one prompt to reinsert.
    const bool back = Rounds(false, [&](int32_t) {
        PromptOkId(kStrReinsertOriginal);
        return !Removed();
    });
    if (back) return true;
    Fail(kStrDisketteMissing, 3);
    return false;
}
