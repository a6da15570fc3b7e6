/*
 * Shows the message, scan code and key code of each key the operator presses, and leaves the
 * verdict to the Pass and Fail controls of a small dialog. RunWindow opens a main window with the
 * dialog above it; both route key messages to WindowProc, which updates the three fields and
 * repaints the dialog. WindowProc also counts identical key-down messages, and too many in a row
 * end the run as a failure. The outcome travels in result_ and error_, which Execute sets
 * beforehand and reports afterwards.
 */
#include "input_key_press.h"

#include <cstdio>

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_PRESS_A_KEY = 2937, IDS_WINDOWS_CODE = 2938, IDS_SCAN_CODE = 2939, IDS_WINDOWS_MSG = 2946,
    IDS_WM_SYSKEYUP = 7250, IDS_WM_SYSKEYDOWN = 7251, IDS_WM_KEYUP = 7252, IDS_WM_KEYDOWN = 7253,
};

}  // namespace

bool KeyPressTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    // Nothing is added between Begin and End, so the test has an empty parameter record whose
    // offset is still registered.
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return Register({.interactive = true, .window = true, .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

std::string KeyPressTest::Field(uint32_t control) const {
    switch (control) {
    // The array order is message, scan code, key code; PaintDialog's labels and WindowProc's
    // writes rely on the same order. An unknown control gives an empty string.
    case kMessageField: return fields_[0];
    case kScanField: return fields_[1];
    case kCodeField: return fields_[2];
    default: return "";
    }
}

bool KeyPressTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    result_ = 1;
    AcquireTestWindow();
    // Starting from a key-up message ensures that the first key-down can't be counted as a repeat.
    lastMessage_ = kWmKeyUp;
    lastScan_ = lastCode_ = repeats_ = 0;
    // This error stands unless the repeat limit replaces it, so a press of Fail is reported with
    // it.
    error_ = kErrKeyNotSeen;
    NumLockOffInBda();
    RunWindow(window);
    // The locks are switched off after the window has gone, which undoes a lock key the operator
    // pressed as part of the test.
    LocksOff();
    Sleep(100);
    ReleaseTestWindow();
    ReportTestResult(result_, key1, kKeyPressKey2, error_);
    FreeMessageArea();
    return result_ > 0;
}

void KeyPressTest::PaintDialog() {
    const plat::Hdc dc = plat::get_dc(dialog_);
    // Without a device context the fields keep their new text, and a later paint shows it.
    if (!dc) return;
    const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
    plat::fill_rect(dc, {0, 0, 320, 250}, face);
    plat::delete_object(face);
    plat::set_bk_mode(dc, plat::kTransparent);
    auto text = [&](int32_t x, int32_t y, const std::string& s) { plat::text_out(dc, x, y, s.c_str(), int32_t(s.size())); };
    const std::string prompt = Text(IDS_PRESS_A_KEY);
    int32_t w = 0, h = 0;
    plat::get_text_extent(dc, prompt.c_str(), int32_t(prompt.size()), &w, &h);
    // Centres the prompt in the 320-pixel dialog: a text 100 pixels wide starts at 110.
    text((320 - w) / 2, 14, prompt);
    const uint32_t labels[3] = {IDS_WINDOWS_MSG, IDS_SCAN_CODE, IDS_WINDOWS_CODE};
    for (int i = 0; i < 3; ++i) {
        // The three rows sit 30 pixels apart, at 80, 110 and 140, each with a white box behind the
        // value that also wipes the previous one.
        text(12, 80 + 30 * i, Text(labels[i]));
        const plat::Hgdi white = plat::get_stock_object(plat::kWhiteBrush);
        plat::fill_rect(dc, {176, 78 + 30 * i, 290, 98 + 30 * i}, white);
        text(180, 80 + 30 * i, fields_[i]);
    }
    text(50, 210, "[" + Text(IDS_PASS) + "]");
    text(170, 210, "[" + Text(IDS_FAIL) + "]");
    plat::release_dc(dialog_, dc);
}

void KeyPressTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.width = 640;
    spec.height = 480;
    closing_ = dialogDone_ = false;
    window_ = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!window_) {
        // A window that can't be created aborts the run with -1 instead of failing the keyboard.
        result_ = -1;
        return;
    }
    plat::show_window(window_, plat::kSwShowNormal);
    const plat::Window w = window_;
    // The handle is copied into the callback, so the callback doesn't read window_, which is
    // cleared at the end.
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    // The dialog over it: its fields, Pass (1) and Fail (0); the keys it
    // receives belong to the test window.
    fields_[0] = "  ";
    fields_[1] = "0x00";
    fields_[2].clear();
    plat::WindowSpec d;
    d.class_name = "#32770";
    d.title = Text(IDS_PRESS_A_KEY);
    d.width = 320;
    d.height = 250;
    // Half the dialog's size is taken from the screen's centre: 1024 by 768 gives (352, 259). The
    // lower bound of 0 keeps the corner visible on a screen smaller than the dialog.
    d.x = std::max(0, plat::system_metric(0) / 2 - 160);
    d.y = std::max(0, plat::system_metric(1) / 2 - 125);
    d.topmost = true;
    dialog_ = plat::create_surface_window(
        [this](const plat::WindowMessage& m) -> int32_t {
            switch (m.message) {
            case kWmCommand:
                // The low 16 bits of wparam hold the control's number; the upper half carries a
                // notification code and is masked off.
                if ((m.wparam & 0xFFFF) == kPass || (m.wparam & 0xFFFF) == kFail) {
                    result_ = (m.wparam & 0xFFFF) == kPass ? 1 : 0;
                    dialogDone_ = true;
                }
                break;
            case kWmKeyDown:
            case kWmKeyUp:
            case kWmSysKeyDown:
            case kWmSysKeyUp:
                // Keys that reach the dialog are passed on, so they are shown and counted the same
                // way whichever window has the focus.
                if (plat::is_window(window_)) WindowProc(window_, m.message, m.wparam, m.lparam);
                break;
            case kWmPaint: PaintDialog(); break;
            default: break;
            }
            return 0;
        },
        d);
    if (!dialog_) {
        result_ = -1;  // the dialog call's failure value
    } else {
        plat::show_window(dialog_, plat::kSwShowNormal);
        PaintDialog();
        // The focus goes to the main window, not the dialog, and the previous holder gets it back
        // after the loop.
        const plat::Window focus = plat::set_keyboard_focus(window_);
        Pump([&] { return dialogDone_ || closing_ || !plat::is_window(window_); });
        plat::set_keyboard_focus(focus);
        plat::destroy_window(dialog_);
    }
    // Cleared before the main window is destroyed, so a late key message finds no dialog to paint.
    dialog_ = 0;
    // The timer is stopped before its target window goes.
    plat::kill_timer(timer);
    if (plat::is_window(window_)) plat::destroy_window(window_);
    window_ = 0;
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

int32_t KeyPressTest::WindowProc(plat::Window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown:
    case kWmKeyUp:
    case kWmSysKeyUp: {
        const uint32_t scan = KeyScanCode(lparam);
        const uint32_t name = message == kWmKeyDown     ? IDS_WM_KEYDOWN
                              : message == kWmSysKeyDown ? IDS_WM_SYSKEYDOWN
                              : message == kWmKeyUp      ? IDS_WM_KEYUP
                                                         : IDS_WM_SYSKEYUP;
        char hex[16];
        fields_[0] = Text(name);
        std::snprintf(hex, sizeof hex, "0x%02X", scan);
        fields_[1] = hex;
        // Just the low byte is shown, while the repeat check below compares the whole value.
        std::snprintf(hex, sizeof hex, "0x%02X", wparam & 0xFF);
        fields_[2] = hex;
        if (message == kWmKeyDown || message == kWmSysKeyDown) {
            NumLockOffInBda();
            // Message, scan code and key code must all match the previous message. The first press
            // counts 0, so the limit of 100 is reached at the 101st identical key-down.
            if (message == lastMessage_ && scan == lastScan_ && wparam == lastCode_) ++repeats_;
            else repeats_ = 0;
            lastMessage_ = message, lastScan_ = scan, lastCode_ = wparam;
            if (repeats_ >= kRepeatLimit) {
                // The window goes and takes the dialog with it, without a
                // button: the result is 0.
                result_ = 0;
                error_ = kErrTypematicRate;
                closing_ = true;
            }
        } else {
            // A release ends the series, so quick separate presses of one key don't add up to a
            // stuck key.
            repeats_ = 0;
            lastMessage_ = message, lastScan_ = scan, lastCode_ = wparam;
        }
        if (dialog_) PaintDialog();
        break;
    }
    case kWmTimer:
        // The 500 ms timer is what lets a stop request through while no key is pressed.
        if (CheckTerminate()) {
            // A stop request closes the dialog: the run is aborted.
            result_ = -1;
            closing_ = true;
        }
        break;
    case kWmKillFocus: PressEscape(); break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}
