/*
 * Gives Rounds a step that asks for the diskette to be reinserted, where GetWindowsVersion returns
 * 1, then checks for a media change.
 */
#include "disk_diskette_change_line.h"

bool DisketteChangeLineTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, true, false); }

bool DisketteChangeLineTest::Body() {
    const bool seen = Rounds(false, [&](int32_t) {
        if (GetWindowsVersion() == 1) PromptOkId(kStrRemoveReinsert);
        return disk_->DetectMediaChange();
    });
    if (seen) return true;
    Fail(kStrChangeNotDetected, 4);
    return false;
}
