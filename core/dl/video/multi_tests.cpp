/*
 * Shows pictures on multi-screen desktops and on a rotating tablet and turns the answers into a
 * posted pass, failure or abort. Execute draws a new pass number, opens a window and reads the
 * mode result once that window is gone. In between, the window procedure paints once per window
 * and a key, or in the dual test's unattended factory run a checksum, decides the result. The
 * rotation test also needs pen positions inside four spots, counted by PenAt from mouse messages
 * while its window is up.
 */
#include "multi_tests.h"

#include <cstring>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "screen_tests.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

// RunWindow opens a window only when RequestTestWindow returns this value; otherwise the mode
// result stays as it was.
constexpr int32_t kGranted = 11;
// The index ties each mode to its check box in boxes_, and Execute runs the modes in this order.
// The sizes are several screens joined: 640x1440 is three 480-line screens stacked, 1280x480 two
// side by side.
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

struct Spot {
    int32_t left, right, top, bottom;  // exclusive bounds
};
// With exclusive bounds the first spot takes x 26 to 49 and y 56 to 74. The spots do not overlap,
// so one position counts for one spot at most.
constexpr Spot kSpots[4] = {{25, 50, 55, 75}, {400, 440, 65, 80}, {25, 50, 260, 325}, {400, 440, 260, 350}};

// FillTestItemRecord must come first, as the fields set afterwards override what it wrote. Without
// a block, or with a negative offset, its parameter offset is kept.
void register_interactive(DiagnosticTest& test, ZVXTestParametersRecord* block) {
    TestItemRecord record;
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kGraphicsMask;
    record.UserLevelMask = 0xFFFFFFFCu;
    record.QuickTest = record.LongTest = 0;
    record.InteractiveTest = 1;
    record.MultiThreadTest = 1;
    record.NeedWindowForTest = 1;
    if (block && block->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(block->GetOffset());
    test.SetRecordIndex(AddTestItemEx(sizeof record, record));
}

}  // namespace

// --- MultiMonitor Test ------------------------------------------------------------------------
DualTest::DualTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

DualTest::~DualTest() = default;

bool DualTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    for (int i = 0; i < 4; ++i) {
        const VideoMode& m = kDualModes[i].mode;
        // An unlisted mode gets no box; its null pointer is what makes Execute skip it.
        if (!VideoDevice::IsDisplayModeListed(m.width, m.height, m.bits)) continue;
        boxes_[i] = std::make_unique<ZVXCheckBox>(GetLibrary(), kDualModes[i].keyword);
        // The call stands before "&& ok" so that the remaining controls are still added after one
        // has failed.
        ok = boxes_[i]->Add(int32_t(kDualModes[i].title), 0, 0, -1) && ok;
    }
    ok = parameters_->End() && ok;
    register_interactive(*this, parameters_.get());
    return ok;
}

int32_t DualTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (painted_ == m.window) return 0;
        painted_ = m.window;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        DrawTiles(dc, plat::get_device_caps(dc, plat::kHorzRes), plat::get_device_caps(dc, plat::kVertRes));
        // The pass number is left out when the checksum decides, because its pixels would enter
        // the sum.
        const bool checksum = !IsInteractive() && GetTestingInterface();
        if (!checksum) DrawPassNumber(dc);
        // The device context goes back first: the message is handled before send_message returns,
        // and its handler destroys the window.
        plat::release_dc(m.window, dc);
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
            // DirectDraw wants the cooperative level set before a surface is created, and both
            // must be ready before the first paint, which may take the checksum straight away.
            dd->Create(s);
            dd->SetCooperativeLevel(w, s, 2);
            dd->CreatePrimarySurface(s);
        }
        plat::show_window(w, plat::kSwShowMaximized);
        // Without this poll an abort would go unnoticed until a key or the checksum closed the
        // window.
        const uint32_t poll = plat::set_timer(100, [this, w](uint32_t) {
            if (CheckTerminate()) plat::destroy_window(w);
        });
        // Guarantees a paint even if showing the window brings none; painted_ drops the second
        // one.
        plat::post_message(w, kWmPaint, 0, 0);
        while (plat::is_window(w)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        plat::kill_timer(poll);
        if (dd && s) {
            // Surfaces go before the object that made them, and the zeroed pointers keep the
            // shared state from naming a released object.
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
            // The result is not reset between modes, so stopping here keeps a later good screen
            // from overwriting a failure.
            if (!first && GetModeResult() == 0) break;
            first = false;
            SetCurrentMode(m);
            // The prompt comes before the mode change, while the operator can still read it on the
            // present monitor.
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
    // An abort is tested first so that it is not reported as a failure. A result still at 4, or a
    // calibration run, ends in the mode error.
    if (CheckTerminate()) PostTestAborted();
    else if (GetModeResult() != 1 || IsCalibrationEnabled()) PostModeError(2363, 41);
    else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    FreeMessageArea();
    return true;
}

// --- Rotation Test ---------------------------------------------------------------------------
RotationTest::RotationTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device),
      ownDraw_(std::make_unique<DDraw>()),
      ownState_(std::make_unique<DDrawState>()) {
    if (!ownDraw_->IsLoaded()) SetModeResult(0);
}

RotationTest::~RotationTest() = default;

bool RotationTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    ok = parameters_->End() && ok;
    register_interactive(*this, parameters_.get());
    return ok;
}

void RotationTest::PenAt(int32_t x, int32_t y) {
    for (int i = 0; i < 4; ++i)
        if (kSpots[i].left < x && x < kSpots[i].right && kSpots[i].top < y && y < kSpots[i].bottom) ++spots_[i];
    // Three positions are needed in each spot: counts of 3, 3, 3 and 2 become a success with the
    // next hit in the fourth. dots_ then stays set until Execute clears it, while the counts start
    // over.
    if (spots_[0] > 2 && spots_[1] > 2 && spots_[2] > 2 && spots_[3] > 2) {
        dots_ = 1;
        std::memset(spots_, 0, sizeof spots_);
    }
}

int32_t RotationTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (painted_ == m.window) return 0;
        painted_ = m.window;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        const plat::Hgdi brush = plat::create_solid_brush(0x32FF9B);
        const plat::Hgdi old = plat::select_object(dc, brush);
        const plat::Hdc memory = plat::create_compatible_dc(dc);
        const plat::Hgdi bitmap = plat::create_compatible_bitmap(dc, kTile, kTile);
        const plat::Hgdi oldBitmap = plat::select_object(memory, bitmap);
        DrawTestTile(memory);
        // Four copies at 0 and kTile on both axes give a block of two by two tiles in the top left
        // corner.
        for (int32_t y : {0, kTile})
            for (int32_t x : {0, kTile}) plat::bit_blt(dc, x, y, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
        plat::select_object(memory, oldBitmap);
        plat::delete_object(bitmap);
        plat::delete_dc(memory);
        DrawPassNumber(dc);
        plat::select_object(dc, old);
        plat::delete_object(brush);
        plat::release_dc(m.window, dc);
        return 0;
    }
    // Both coordinates are signed 16-bit halves of lparam, so 0xFFFF arrives as -1 and falls in no
    // spot.
    case kWmMouseMove:
    case kWmNcMouseMove:
        // The window covers the screen from (0, 0): its points are the screen's.
        PenAt(int16_t(m.lparam & 0xFFFF), int16_t(uint32_t(m.lparam) >> 16));
        return 0;
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    default: return 0;
    }
}

bool RotationTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    if (!GetTestingInterface()) plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
    NewPassNumber();
    SetWrongAnswers(0);
    PromptOkId(2421);
    // The screen announced above is shown with or without FactoryPrompts;
    // a display without the mode is said as such.
    SetCurrentMode({1024, 768, 16});
    ownDraw_->FindDisplayMode(ownState_.get(), 1024, 768, 16);
    const bool listed = ownState_->modeFound == 1;
    // Cleared once copied, so the next search does not start with an old hit.
    ownState_->modeFound = 0;
    if (!IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
    } else if (!listed) {
        PostStatusTty("Rotation Test: the display offers no 1024x768x16 mode", -1);
    } else {
        RestoreGuard guard(*this);
        RunTestWindow(0, "Rotation Test",
                      [](VideoTest& t, const plat::WindowMessage& m) { return static_cast<RotationTest&>(t).WindowProc(m); },
                      1024, 768, 16);
    }
    // A later window may be given the same handle value and would then be taken for painted.
    painted_ = 0;
    // The pen hits and the right number are both required, and are read before the counters are
    // cleared below.
    const bool passed = dots_ && GetModeResult() == 1;
    PromptOkId(2422);
    if (CheckTerminate()) PostTestAborted();
    else if (passed) {
        PostProgress(100, -1);
        PostTestPassed();
    } else {
        PostModeError(2298, 50);
    }
    std::memset(spots_, 0, sizeof spots_);
    dots_ = 0;
    FreeMessageArea();
    return true;
}
