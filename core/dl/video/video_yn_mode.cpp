/*
 * Draws the mode test's picture in the chosen modes and takes a verdict from a Y/N key or from a
 * checksum message that the paint handler sends to its own window. Execute clears the mode result
 * before the modes run, then turns what they leave behind into a pass or an error.
 */
#include "video_yn_mode.h"

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

YNModeTest::YNModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Screen Y/N Mode Test", 0x4008) {}

bool YNModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = AddModeParameters(parameters_.get()) != 0;
    ok = parameters_->End() && ok;
    Register(0xFFFFFFFCu, false, true);
    return ok;
}

bool YNModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Zero counts as not passed: when the taskbar check fails, the prompt replaces RunModes, the
    // result stays 0 and the error below is posted.
    SetModeResult(0);
    NewPassNumber();
    SetWrongAnswers(0);
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) PromptOkId(2075);
    else RunModes(title_.c_str(), Proc());
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (GetModeResult() != 1 || IsCalibrationEnabled()) {
        PostModeError(2409, 47);
    } else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    FreeMessageArea();
    return true;
}

int32_t YNModeTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        // Later paint messages stop here, so they neither redraw the picture nor start another
        // check.
        if (!FirstPaint(m.window)) return 0;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kScreenRed);
        DrawModeTestScreen(*this, m.window, dc);
        if (!GetTestingInterface()) plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
        const bool asks = OperatorDecides();
        if (asks) DrawYesNoLetters(dc);
        plat::release_dc(m.window, dc);
        // The send is synchronous, so the check finishes before the paint handler returns. The Y/N
        // letters are drawn only when the operator decides, which keeps them out of the screen
        // being checked.
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleYesNoKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreen(m.window, DumpNaming::YesNo, 0); return 0;
    default: return 0;
    }
}
