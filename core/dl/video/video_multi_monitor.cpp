/*
 * Puts the display into up to four dual-screen modes in turn and judges the picture by a number
 * key or by a checksum of the surface. CreateTestRecord makes boxes for the listed modes, and
 * Execute walks the same table by the same index, switches the mode and calls RunWindow. That call
 * blocks until its window is destroyed. WindowProc leaves the verdict in the mode result, which
 * Execute reads to go on, stop or post the outcome.
 */
#include "video_multi_monitor.h"

#include <cstring>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_screen.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kGranted = 11;
// The row number is also the index into boxes_, so rows and boxes must keep the same order. The
// heights 960, 1440 and 1920 are 2, 3 and 4 times 480, in step with the controller number in the
// prompt.
constexpr struct {
    VideoMode mode;
    uint32_t keyword, title;
    const char* prompt;
} kDualModes[4] = {
    {{640, 960, 8}, 7201, 2168, "Connect monitor to controller number 2 after hitting OK"},
    {{640, 1440, 8}, 7200, 2169, "Connect monitor to controller number 3 after hitting OK"},
    {{640, 1920, 8}, 7199, 2170, "Connect monitor to controller number 4 after hitting OK"},
    {{1280, 480, 8}, 7197, 2167, "Connect monitor to controller number 2 after hitting OK"},
};


}  // namespace

DualTest::DualTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

DualTest::~DualTest() = default;

bool DualTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    for (int i = 0; i < 4; ++i) {
        const VideoMode& m = kDualModes[i].mode;
        // An unlisted mode leaves its box null, which Execute later takes as not chosen.
        if (!VideoDevice::IsDisplayModeListed(m.width, m.height, m.bits)) continue;
        boxes_[i] = std::make_unique<ZVXCheckBox>(GetLibrary(), kDualModes[i].keyword);
        // Add stands before ok so that it still runs after an earlier failure.
        ok = boxes_[i]->Add(int32_t(kDualModes[i].title), 0, 0, -1) && ok;
    }
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .interactive = true,
                    .window = true,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

int32_t DualTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        // Paint can arrive more than once, as RunWindow posts one itself; a second pass would draw
        // or sum the screen again.
        if (painted_ == m.window) return 0;
        painted_ = m.window;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        DrawTiles(dc, plat::get_device_caps(dc, plat::kHorzRes), plat::get_device_caps(dc, plat::kVertRes));
        const bool checksum = !IsInteractive() && GetTestingInterface();
        if (!checksum) DrawPassNumber(dc);
        plat::release_dc(m.window, dc);
        // The checksum handler destroys the window, so the device context has to be released
        // before this.
        if (checksum) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum:
        SetModeResult(CompareScreenChecksum(0x4006, SurfaceChecksum()));
        plat::destroy_window(m.window);
        return 0;
    default: return 0;
    }
}

void DualTest::RunWindow() {
    if (RequestTestWindow() == kGranted) {
        plat::WindowSpec spec;
        spec.class_name = spec.title = "Multiple Monitor Test";
        spec.topmost = spec.fullscreen = true;
        spec.background = plat::rgb(0, 0, 0);
        const plat::Window w = plat::create_surface_window([this](const plat::WindowMessage& m) { return WindowProc(m); }, spec);
        // The surface checksum reads the window through a DirectDraw object of
        // its own (normal cooperative level), so it never sums a stale surface.
        DDraw* dd = GetDirectDraw();
        DDrawState* s = GetDirectDrawState();
        if (dd && s) {
            dd->Create(s);
            dd->SetCooperativeLevel(w, s, 2);
            dd->CreatePrimarySurface(s);
        }
        plat::show_window(w, plat::kSwShowMaximized);
        // Destroying the window is what ends the loop below. Its wait has no timeout, so an abort
        // takes effect through this timer.
        const uint32_t poll = plat::set_timer(100, [this, w](uint32_t) {
            if (CheckTerminate()) plat::destroy_window(w);
        });
        plat::post_message(w, kWmPaint, 0, 0);
        while (plat::is_window(w)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        plat::kill_timer(poll);
        if (dd && s) {
            dd->ReleaseSurfaces(s);
            dd->Release(s);
            s->directDraw = s->directDraw2 = 0;
        }
    }
    RestoreRegistryMode();
    ReleaseTestWindow();
}

bool DualTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    NewPassNumber();
    SetWrongAnswers(0);
    SetModeResult(4);  // neither passed nor failed: no mode ran
    if (!IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
    } else {
        bool first = true;
        for (int i = 0; i < 4 && !CheckTerminate(); ++i) {
            const VideoMode& m = kDualModes[i].mode;
            if (!boxes_[i] || !boxes_[i]->IsChecked() || FindListedMode(m.width, m.height, m.bits) == 0xFFFF) continue;
            // Only a result of 0 stops the walk. The result isn't reset between modes, so a 1
            // stands until a later mode replaces it.
            if (!first && GetModeResult() == 0) break;
            first = false;
            SetCurrentMode(m);
            if (IsInteractive()) PromptOk(kDualModes[i].prompt);
            if (ChangeToListedMode(m.width, m.height, m.bits) != 0) {
                SetModeResult(0);
                break;
            }
            RunWindow();
            NewPassNumber();
            SetWrongAnswers(0);
        }
    }
    // Abort is tested first so that it isn't posted as a failure. If no mode ran, the result is
    // still 4 and the error is posted.
    if (CheckTerminate()) PostTestAborted();
    else if (GetModeResult() != 1 || IsCalibrationEnabled()) PostModeError(2363, 41);
    else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    FreeMessageArea();
    return true;
}
