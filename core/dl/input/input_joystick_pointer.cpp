/*
 * Lets the operator move the cursor with the joystick and records a hit when the right button goes
 * down over each of two target areas. Execute picks the joystick, prepares the pictures and flags,
 * and hands over to RunWindow, which feeds WindowProc both pumped messages and a few it sends by
 * hand. WindowProc turns stick positions into cursor steps, sets the hit flags and counts timer
 * ticks until closing_ ends the loop. The hit flags then give both the result and the button named
 * in the error.
 */
#include "input_joystick_pointer.h"

#include <cstdio>

#include "input_device.h"
#include "input_window.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace {

enum : uint32_t {
    IDS_NAME_PORT_BOX = 7057, IDS_NAME_PORT1 = 7058, IDS_NAME_PORT2 = 7059, IDS_TITLE_PORT_BOX = 2157,
    IDS_TITLE_PORT1 = 2158, IDS_TITLE_PORT2 = 2159, IDS_BEGIN_POINTER = 2011, IDS_BUTTON_ONE = 2012,
    IDS_BUTTON_TWO = 2013, IDS_NEED_JOYSTICK = 2022,
};
constexpr uint32_t kPointerTimer = 3, kPointerTickMs = 500, kPointerTicks = 60;
// The target pictures stand for the module's bitmaps 2808 (the target),
// 2807 and 2809 (the first and second target just hit), all of one size.
constexpr int32_t kTargetSize = 48;

// Returns a bitmap the caller must delete, or 0 when the screen context or the bitmap can't be
// made. If just the memory context fails, the bitmap comes back undrawn.
plat::Hgdi MakeTargetBitmap(plat::Colour ring) {
    const plat::Hdc screen = plat::create_dc("Display");
    if (!screen) return 0;
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(screen, kTargetSize, kTargetSize);
    const plat::Hdc memory = plat::create_compatible_dc(screen);
    if (bitmap && memory) {
        const plat::Hgdi old = plat::select_object(memory, bitmap);
        plat::fill_rect(memory, {0, 0, kTargetSize, kTargetSize}, plat::get_stock_object(plat::kWhiteBrush));
        const plat::Hgdi pen = plat::create_pen(plat::kPsSolid, 4, ring);
        const plat::Hgdi oldPen = plat::select_object(memory, pen);
        const plat::Hgdi oldBrush = plat::select_object(memory, plat::get_stock_object(plat::kNullBrush));
        // At size 48 the insets are 4 and 14, giving two nested squares of 40 and 20 pixels; the
        // next inset, 24, ends the loop.
        for (int32_t inset = 4; inset < kTargetSize / 2; inset += 10)
            plat::rectangle(memory, inset, inset, kTargetSize - inset, kTargetSize - inset);
        // The old objects go back in before the pen is deleted and the context released, because
        // GDI objects must not be deleted while selected.
        plat::select_object(memory, oldBrush);
        plat::select_object(memory, oldPen);
        plat::delete_object(pen);
        plat::select_object(memory, old);
    }
    if (memory) plat::delete_dc(memory);
    plat::delete_dc(screen);
    return bitmap;
}

// A stick's axis (0-31) as a cursor step: far from the centre it moves.
int32_t AxisStep(uint32_t value) {
    // The step grows with the deflection: 0 gives -17, 12 gives -5, 20 gives 5 and 31 gives 16.
    // Values 13 to 19 are a dead zone, so a stick resting near the centre (16) doesn't drift.
    if (value <= 12) return int32_t(value) - 17;
    if (value >= 20) return int32_t(value) - 15;
    return 0;
}

}  // namespace

JoystickPointerTest::~JoystickPointerTest() { DestroyBitmaps(); }

bool JoystickPointerTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    constexpr int32_t kMask = 3;  // end users and advanced users
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    portBox_ = std::make_unique<ZVXComboBox>(GetLibrary(), IDS_NAME_PORT_BOX);
    result = portBox_->Begin(TitleHandle(IDS_TITLE_PORT_BOX), kMask) && result;
    result = AddItem(port1_, IDS_NAME_PORT1, IDS_TITLE_PORT1, true, kMask) && result;
    result = AddItem(port2_, IDS_NAME_PORT2, IDS_TITLE_PORT2, false, kMask) && result;
    result = portBox_->End() && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFF3u, .interactive = true, .window = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

void JoystickPointerTest::MakeBitmaps() {
    // Dropping the old pictures first means a repeated call doesn't leak them.
    DestroyBitmaps();
    target_ = MakeTargetBitmap(plat::rgb(200, 0, 0));
    firstHit_ = MakeTargetBitmap(plat::rgb(0, 160, 0));
    secondHit_ = MakeTargetBitmap(plat::rgb(0, 0, 200));
    // The sizes stay 0 when the target picture is missing. They are used for the second target's
    // position, the captions and the hit areas, so this must run before the window gets its size
    // message.
    bitmapWidth_ = bitmapHeight_ = 0;
    if (target_) plat::get_object_bitmap(target_, &bitmapWidth_, &bitmapHeight_);
}

void JoystickPointerTest::DestroyBitmaps() {
    for (plat::Hgdi* b : {&target_, &firstHit_, &secondHit_}) {
        if (*b) plat::delete_object(*b);
        *b = 0;
    }
}

bool JoystickPointerTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    int32_t answer = kAnswerYes;
    // Joystick 0 is used when the first port is selected; otherwise, also when the port item
    // doesn't exist, it is joystick 1.
    joystickId_ = port1_ && port1_->IsSelected() == 1 ? 0 : 1;
    plat::JoyInfo info;
    if (plat::joy_get_pos(joystickId_, &info) != plat::kJoyErrNoError) {
        char text[256];
        std::snprintf(text, sizeof text, Text(IDS_NEED_JOYSTICK).c_str(), int(joystickId_ + 1));
        // A joystick that gives no position isn't an immediate failure: on yes the test goes on,
        // on another answer it ends as -1 with no window opened.
        answer = PromptYesNo(text, true);
    }
    int32_t result = 0;
    if (answer != kAnswerYes) {
        result = -1;
    } else {
        AcquireTestWindow();
        MakeBitmaps();
        ReportProgress(0, 0, 1);
        hit1_ = hit2_ = false;
        justHit1_ = justHit2_ = false;
        ticks_ = 0;
        PromptOkId(IDS_BEGIN_POINTER);
        result = RunWindow(window);
        if (CheckTerminate()) result = -1;
        DestroyBitmaps();
        ReleaseTestWindow();
    }
    // The first button not yet hit is blamed. If neither was hit, that is button 1.
    const uint16_t key3 = hit1_ ? kErrButton2Failure : kErrButton1Failure;
    ReportTestResult(result, key1, kJoystickPointerKey2, key3);
    FreeMessageArea();
    return result > 0;
}

int32_t JoystickPointerTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = plat::rgb(255, 255, 255);
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return 0;
    // The create and size messages are sent by hand: the first starts the joystick capture and the
    // timer, the second places the second target from the screen's width and height.
    WindowProc(w, kWmCreate, 0, 0);
    plat::show_window(w, plat::kSwShowMaximized);
    WindowProc(w, kWmSize, 0, MousePoint(plat::system_metric(0), plat::system_metric(1)));
    plat::await_operator(w);
    while (plat::is_window(w) && !closing_) {
        // The wait has no time limit of its own; the message posted by the timer every 500 ms
        // wakes it, so closing_ gets checked even when the operator does nothing.
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    // Sent before the window is destroyed, so the capture and the timer don't outlive it.
    WindowProc(w, kWmDestroy, 0, 0);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
    return hit1_ && hit2_ ? 1 : 0;
}

void JoystickPointerTest::MoveCursorByJoystick(uint32_t position) {
    // Each half of the position word runs from 0 to 65535, and dividing by 2048 brings it to 0-31.
    // A centred axis of 32768 becomes 16 and gives no step.
    const int32_t dx = AxisStep((position & 0xFFFF) / 2048), dy = AxisStep((position >> 16) / 2048);
    if (!dx && !dy) return;
    int32_t x = 0, y = 0;
    if (plat::get_cursor_pos(&x, &y)) plat::set_cursor_pos(x + dx, y + dy);
}

void JoystickPointerTest::Paint(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    // The hit picture is shown for the 100 ms of the sleep, then the plain target is drawn over
    // it.
    if (justHit1_) DrawBitmap(dc, firstHit_, 30, 0, false);
    else if (justHit2_) DrawBitmap(dc, secondHit_, target2X_, target2Y_, false);
    Sleep(100);
    DrawBitmap(dc, target_, 30, 0, false);
    DrawBitmap(dc, target_, target2X_, target2Y_, false);
    const plat::Hgdi old = plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
    const std::string one = Text(IDS_BUTTON_ONE), two = Text(IDS_BUTTON_TWO);
    plat::text_out(dc, bitmapWidth_ + 10, bitmapHeight_ - 10, one.c_str(), int32_t(one.size()));
    plat::text_out(dc, target2X_ - 40, target2Y_ + 10, two.c_str(), int32_t(two.size()));
    if (old) plat::select_object(dc, old);
    plat::release_dc(window, dc);
    // Clearing the flags here makes a hit flash in one paint only; hit1_ and hit2_ keep the
    // lasting result.
    justHit1_ = justHit2_ = false;
}

int32_t JoystickPointerTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmCreate:
        plat::joy_set_capture(window, joystickId_, 0, false);
        // The callback just posts a message, so the tick is handled in WindowProc in turn with the
        // other messages.
        timer_ = plat::set_timer(kPointerTickMs, [window](uint32_t) { plat::post_message(window, kWmTimer, kPointerTimer, 0); });
        break;
    case kWmSize:
        target1X_ = target1Y_ = 0;
        // On a 1024 by 768 screen with 48-pixel pictures the second target lands at (928, 700).
        target2X_ = MouseX(lparam) - 2 * bitmapWidth_;
        target2Y_ = MouseY(lparam) - bitmapHeight_ - 20;
        Paint(window);
        break;
    case kWmPaint: Paint(window); break;
    case plat::kMmJoy1Move: MoveCursorByJoystick(uint32_t(lparam)); break;
    case plat::kMmJoy1ButtonDown: {
        int32_t x = 0, y = 0;
        plat::get_cursor_pos(&x, &y);
        // The changed-button bit must match the area, so button 2 over the first target counts for
        // nothing.
        if (x <= bitmapWidth_ && y <= bitmapHeight_ && (wparam & plat::kJoyButton1Chg)) {
            justHit1_ = true;
            hit1_ = true;
        } else if (x >= target2X_ && y >= target2Y_ && (wparam & plat::kJoyButton2Chg)) {
            justHit2_ = true;
            hit2_ = true;
        }
        Paint(window);
        break;
    }
    case kWmTimer:
        if (wparam != kPointerTimer) break;
        // Sixty ticks are counted and the next one closes the window, about 30 seconds after the
        // start, unless both hits or a stop request come first.
        if (CheckTerminate() || (hit1_ && hit2_) || ticks_ >= kPointerTicks) closing_ = true;
        else ++ticks_;
        break;
    case kWmDestroy:
        plat::joy_release_capture(joystickId_);
        if (timer_) plat::kill_timer(timer_);
        timer_ = 0;
        break;
    default: break;
    }
    return 0;
}

