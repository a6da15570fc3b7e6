/*
 * Runs a full-screen pen test that passes only if two separate things happen: the pen was seen
 * often enough in all four spots, and the mode result was set to 1. Execute opens the window,
 * whose messages reach WindowProc; mouse moves go on to PenAt, which counts in spots_ and sets
 * dots_, while keys go to HandleNumberKey. Execute reads both results once the window is done and
 * then clears the counts for the next run.
 */
#include "video_rotation.h"

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_screen.h"
#include "zvx_util.h"

namespace {

struct Spot {
    int32_t left, right, top, bottom;  // exclusive bounds
};
// With exclusive bounds the first spot takes x from 26 to 49 and y from 56 to 74.
constexpr Spot kSpots[4] = {{25, 50, 55, 75}, {400, 440, 65, 80}, {25, 50, 260, 325}, {400, 440, 260, 350}};

}  // namespace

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
    // End is called even when Begin failed, and either failure makes the result false.
    bool ok = parameters_->Begin(GetTestId());
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .interactive = true,
                    .window = true,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

void RotationTest::PenAt(int32_t x, int32_t y) {
    for (int i = 0; i < 4; ++i)
        if (kSpots[i].left < x && x < kSpots[i].right && kSpots[i].top < y && y < kSpots[i].bottom) ++spots_[i];
    // Each spot needs at least three positions inside it; the order of the spots doesn't matter.
    // Once reached, dots_ stays 1 until Execute clears it, though the counts start again from
    // zero.
    if (spots_[0] > 2 && spots_[1] > 2 && spots_[2] > 2 && spots_[3] > 2) {
        dots_ = 1;
        std::memset(spots_, 0, sizeof spots_);
    }
}

int32_t RotationTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        // Each window is drawn once; later paint messages for it are ignored.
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
        for (int32_t y : {0, kTile})
            for (int32_t x : {0, kTile}) plat::bit_blt(dc, x, y, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
        // The bitmap has to leave the memory DC before it is deleted, and the brush below
        // likewise, since GDI does not delete an object that is still selected.
        plat::select_object(memory, oldBitmap);
        plat::delete_object(bitmap);
        plat::delete_dc(memory);
        DrawPassNumber(dc);
        plat::select_object(dc, old);
        plat::delete_object(brush);
        plat::release_dc(m.window, dc);
        return 0;
    }
    // x is the low word and y the high word, both signed: 0x0046001E is (30, 70), inside the first
    // spot. Both messages are needed because moves over the non-client area arrive separately.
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
    // ownState_ outlives the run, so modeFound is read and then reset, or a later search could see
    // this run's answer.
    const bool listed = ownState_->modeFound == 1;
    ownState_->modeFound = 0;
    // Neither this branch nor the next opens the window, so the mode result stays 0 and the run
    // ends in PostModeError.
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
    // A later window may get the same handle value and would then not be painted.
    painted_ = 0;
    const bool passed = dots_ && GetModeResult() == 1;
    PromptOkId(2422);
    // Termination is asked first, so a stopped run is posted as aborted even if it had passed.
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
