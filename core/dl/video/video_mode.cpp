/*
 * Runs the mode picture through the chosen screen modes, after an optional check of the current
 * display mode. CreateTestRecord builds the check boxes and edit fields, and Execute reads them
 * back, but only when GetTestingInterface() is true; otherwise it shows the operator a message box
 * instead. A failed check posts an error and skips the pictures. WindowProc draws each picture and
 * passes it to the digit or checksum judgement.
 */
#include "video_mode.h"

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

ModeTest::ModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Screen Mode Test", 0x4003) {}

ModeTest::~ModeTest() = default;

bool ModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    bool ok = AddModeParameters(parameters_.get()) != 0;
    checkMode_ = std::make_unique<ZVXCheckBox>(library, 7257);
    refresh_ = std::make_unique<ZVXCheckBox>(library, 7262);
    // Add() stands left of && so that the later controls are still added after one fails; ok only
    // remembers the failure.
    ok = checkMode_->Add(2424, 0, 0, kFactoryControls) && ok;
    ok = refresh_->Add(2462, 0, 0, kFactoryControls) && ok;
    // The order matters: Execute reads edits_ by index as width, height, bits per pixel and
    // refresh rate.
    const uint32_t editKeys[4][2] = {{7258, 2425}, {7259, 2426}, {7260, 2420}, {7261, 2461}};
    for (int i = 0; i < 4; ++i) {
        edits_[i] = std::make_unique<ZVXEditText>(library, editKeys[i][0]);
        ok = edits_[i]->Add(int32_t(editKeys[i][1]), "0", kFactoryControls, 256) && ok;
    }
    display_ = std::make_unique<ZVXEditText>(library, 7263);
    ok = display_->Add(2430, "0", kFactoryControls, 256) && ok;
    ok = parameters_->End() && ok;
    const bool factory = GetTestingInterface();
    Register(0xFFFFFFFFu, !factory, factory);
    return ok;
}

bool ModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    // Read before SetRefreshRate can change anything, so it holds the mode found on entry.
    saved_ = ReadDisplayMode();
    bool checked = true;
    if (!GetTestingInterface()) {
        plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
    } else {
        if (refresh_ && refresh_->IsChecked()) SetRefreshRate(static_cast<uint32_t>(NumberOf(edits_[3].get())));
        if (checkMode_ && checkMode_->IsChecked()) {
            const VideoMode want{uint32_t(NumberOf(edits_[0].get())), uint32_t(NumberOf(edits_[1].get())),
                                 uint32_t(NumberOf(edits_[2].get()))};
            // Being supported is not enough: the display must already be in that mode. With 1024,
            // 768 and 16 in the boxes, a display running 1024x768 at 32 bits fails here and no
            // picture is run.
            if (!IsModeSupported(want.width, want.height, want.bits) || !(ReadDisplayMode() == want)) {
                PostStatusTtyId(2428, -1);
                // Without a list or a new error no error event is posted, but the check still
                // counts as failed.
                VErrorEventList* list = GetErrorEventList();
                if (VErrorClass* error = list ? list->NewError(kVideoErrorFamily, 51, 51) : nullptr) PostError(error);
                checked = false;
            }
        }
    }
    if (checked) {
        NewPassNumber();
        SetWrongAnswers(0);
        DismissSettingsChange();
        RunAndJudge(2316, 13);
    } else if (CheckTerminate()) {
        PostTestAborted();
    }
    FreeMessageArea();
    return true;
}

int32_t ModeTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kScreenRed);
        DrawModeTestScreen(*this, m.window, dc);
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        plat::release_dc(m.window, dc);
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreen(m.window, DumpNaming::Mode, 0); return 0;
    default: return 0;
    }
}
