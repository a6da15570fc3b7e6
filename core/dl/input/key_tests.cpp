/*
 * Runs interactive keyboard and switch tests on one pattern: CreateTestRecord declares the
 * parameters and registers the record, and Execute later drives the attempts and reports a single
 * result. That result is 1 for a pass, 0 for a failure and -1 for a run that was stopped or, in
 * the key press test, had no window. The window tests pump messages on the calling thread; their
 * WindowProc stores what it sees in members and sets closing_, which ends the pump in RunWindow. A
 * periodic timer message lets them notice timeouts and stop requests. The programmable keys test
 * has no window procedure and polls profile entries instead.
 */
#include "key_tests.h"

#include <cstdio>
#include <cstring>

#include "energyctl.h"
#include "input_devices.h"
#include "input_ids.h"
#include "input_window.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_TITLE_RETRIES = 2153, IDS_NAME_RETRIES = 7051, IDS_TESTING_PROGRAMMABLE = 2018,
    IDS_PRESS_PROGRAMMABLE = 2019, IDS_BEGIN_LID = 2025, IDS_CLOSE_LID = 2027, IDS_TITLE_SCAN_CODE = 2160,
    IDS_TITLE_USER_PROMPT = 2161, IDS_TITLE_DISABLE_INT = 2162, IDS_TITLE_SWITCH_BIT = 2177,
    IDS_TITLE_INPUT_REGISTER = 2178, IDS_PASS = 2935, IDS_FAIL = 2936, IDS_PRESS_A_KEY = 2937,
    IDS_WINDOWS_CODE = 2938, IDS_SCAN_CODE = 2939, IDS_WINDOWS_MSG = 2946, IDS_NAME_DISABLE_INT = 7062,
    IDS_NAME_USER_PROMPT = 7082, IDS_NAME_SCAN_CODE = 7083, IDS_NAME_INPUT_REGISTER = 7084,
    // RunAttempt reaches the four key names as IDS_KEY1 + 0 to IDS_KEY1 + 3, that is 7105 to 7108,
    // so these ids must stay consecutive and IDS_PRESSED must stay above them.
    IDS_NAME_SWITCH_BIT = 7085, IDS_PROGRAMMABLE_SECTION = 7104, IDS_KEY1 = 7105, IDS_PRESSED = 7109,
    IDS_NOT_PRESSED = 7110, IDS_WM_SYSKEYUP = 7250, IDS_WM_SYSKEYDOWN = 7251, IDS_WM_KEYUP = 7252,
    IDS_WM_KEYDOWN = 7253,
};
constexpr uint16_t kBdaSegment = 0x40, kBdaKeyboardFlags = 0x17;
constexpr uint8_t kBdaNumLock = 0x20;
// The first two codes carry no input and go through DriverStatus, where 0 means accepted. The
// third takes three input bytes and is sent by SwitchSeen, where a returned word of 0 means the
// cover is closed.
constexpr uint32_t kDisableKeyboard = 0x8004, kEnableKeyboard = 0x8005, kReadSwitchBit = 0x8006;
constexpr plat::Colour kButtonFace = plat::rgb(0xC0, 0xC0, 0xC0);

void NumLockOffInBda() {
    // Read, mask and write back, so that the other flags in the byte survive: 0x60 becomes 0x40,
    // and a byte with the bit already clear is written back unchanged.
    Zvx_PokeByte(kBdaSegment, kBdaKeyboardFlags, uint8_t(Zvx_PeekByte(kBdaSegment, kBdaKeyboardFlags) & ~kBdaNumLock));
}

void LocksOff(InputDevice* device) {
    // The cast gives null for a device that is not a KeyboardDevice, and its locks are then left
    // alone.
    if (auto* keyboard = dynamic_cast<KeyboardDevice*>(device)) {
        keyboard->SetNumLock(false);
        keyboard->SetCapsLock(false);
        keyboard->SetScrollLock(false);
    }
}

// Escape pressed and released, as the system does when a window loses the
// keyboard.
void PressEscape() {
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey);
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

// Pumps the calling thread's windows until `done`.
template <class Done>
void Pump(Done done) {
    // The condition is tested before the first wait, so a window closed during setup returns at
    // once. After that it is tested only when a message has arrived, and the wait has no time
    // limit. Each caller therefore keeps a timer posting to its window; without one, a quiet
    // keyboard would leave the loop asleep past its timeout.
    while (!done()) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
}

}  // namespace

// --- the key press test -----------------------------------------------------

bool KeyPressTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // End stands on the left of the && so that it runs even when Begin failed. The offset is read
    // only after End, and the record is likewise registered whatever the earlier result was.
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.interactive = 1;
    fields.multiThread = 0;
    fields.needWindow = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

// Reads the strings that PaintDialog draws, so the answer is what the last key message stored, or
// the initial texts before any key. An unknown control gives an empty string.
std::string KeyPressTest::Field(uint32_t control) const {
    switch (control) {
    case kMessageField: return fields_[0];
    case kScanField: return fields_[1];
    case kCodeField: return fields_[2];
    default: return "";
    }
}

// RunWindow leaves its outcome in result_ and error_, so both are set before it is called. A
// failure (0) and an aborted run (-1) both return false; only the report tells them apart.
bool KeyPressTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    result_ = 1;
    AcquireTestWindow();
    // Starting from a key-up means that the first press can never match the previous message, so
    // it starts the repeat count at 0 whatever its codes are.
    lastMessage_ = kWmKeyUp;
    lastScan_ = lastCode_ = repeats_ = 0;
    error_ = kErrKeyNotSeen;
    NumLockOffInBda();
    RunWindow(window);
    LocksOff(GetInputDevice());
    Sleep(100);
    ReleaseTestWindow();
    ReportTestResult(result_, key1, kKeyPressKey2, error_);
    FreeMessageArea();
    return result_ > 0;
}

// Draws the whole dialog again on each call, background first, because the key fields change under
// the old text. The brush created here is deleted, while the stock white brush belongs to the
// system and is not.
void KeyPressTest::PaintDialog() {
    const plat::Hdc dc = plat::get_dc(dialog_);
    if (!dc) return;
    const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
    plat::fill_rect(dc, {0, 0, 320, 250}, face);
    plat::delete_object(face);
    plat::set_bk_mode(dc, plat::kTransparent);
    auto text = [&](int32_t x, int32_t y, const std::string& s) { plat::text_out(dc, x, y, s.c_str(), int32_t(s.size())); };
    const std::string prompt = Text(IDS_PRESS_A_KEY);
    int32_t w = 0, h = 0;
    plat::get_text_extent(dc, prompt.c_str(), int32_t(prompt.size()), &w, &h);
    // Centres the prompt in the 320 wide dialog: a text 120 wide starts at x = 100.
    text((320 - w) / 2, 14, prompt);
    const uint32_t labels[3] = {IDS_WINDOWS_MSG, IDS_SCAN_CODE, IDS_WINDOWS_CODE};
    // The rows are 30 apart, and each white box starts 2 above its text: row 2 has its text at y =
    // 140 and its box from 138 to 158. The order of the labels must match fields_: message, scan
    // code, key code.
    for (int i = 0; i < 3; ++i) {
        text(12, 80 + 30 * i, Text(labels[i]));
        const plat::Hgdi white = plat::get_stock_object(plat::kWhiteBrush);
        plat::fill_rect(dc, {176, 78 + 30 * i, 290, 98 + 30 * i}, white);
        text(180, 80 + 30 * i, fields_[i]);
    }
    text(50, 210, "[" + Text(IDS_PASS) + "]");
    text(170, 210, "[" + Text(IDS_FAIL) + "]");
    plat::release_dc(dialog_, dc);
}

// Opens the test window and the small dialog over it, then pumps until a button, a stuck key, a
// stop request or the loss of the test window ends the run. A window that cannot be created gives
// the result -1.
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
        result_ = -1;
        return;
    }
    plat::show_window(window_, plat::kSwShowNormal);
    const plat::Window w = window_;
    // The callback only posts a message, so CheckTerminate runs inside WindowProc during the pump.
    // It captures a copy of the handle rather than the test object, whose window_ is cleared at
    // the end.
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
    // Centres the dialog on the screen: a width of 1024 gives x = 352. The lower bound of 0 keeps
    // its top left corner visible on a screen smaller than the dialog.
    d.x = std::max(0, plat::system_metric(0) / 2 - 160);
    d.y = std::max(0, plat::system_metric(1) / 2 - 125);
    d.topmost = true;
    dialog_ = plat::create_surface_window(
        [this](const plat::WindowMessage& m) -> int32_t {
            switch (m.message) {
            case kWmCommand:
                if ((m.wparam & 0xFFFF) == kPass || (m.wparam & 0xFFFF) == kFail) {
                    result_ = (m.wparam & 0xFFFF) == kPass ? 1 : 0;
                    dialogDone_ = true;
                }
                break;
            case kWmKeyDown:
            case kWmKeyUp:
            case kWmSysKeyDown:
            case kWmSysKeyUp:
                // Keys that reach the dialog take the same path as those of the test window, so
                // the fields and the repeat count do not depend on which of the two has the focus.
                // The window may already be gone, hence the check.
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
        const plat::Window focus = plat::set_keyboard_focus(window_);
        // There are three ways out: a button sets dialogDone_, WindowProc sets closing_, or the
        // window vanishes without either. Cleanup below is the same for all of them.
        Pump([&] { return dialogDone_ || closing_ || !plat::is_window(window_); });
        plat::set_keyboard_focus(focus);
        plat::destroy_window(dialog_);
    }
    // WindowProc paints only while dialog_ is not 0, so clearing it keeps messages sent during the
    // destruction of the test window from painting on a dead handle.
    dialog_ = 0;
    plat::kill_timer(timer);
    if (plat::is_window(window_)) plat::destroy_window(window_);
    window_ = 0;
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

// Turns each key message into the three texts of the dialog and watches for a key that keeps
// repeating. For the A key on a usual PC keyboard the fields become the message name, "0x1E" and
// "0x41".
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
        std::snprintf(hex, sizeof hex, "0x%02X", wparam & 0xFF);
        fields_[2] = hex;
        if (message == kWmKeyDown || message == kWmSysKeyDown) {
            NumLockOffInBda();
            // Counts only an unbroken run of identical key-down messages; another key or a release
            // resets it. The first press counts 0 and the second 1, so with a limit of 100 the
            // 101st message in a row fails the test.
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
            repeats_ = 0;
            lastMessage_ = message, lastScan_ = scan, lastCode_ = wparam;
        }
        if (dialog_) PaintDialog();
        break;
    }
    case kWmTimer:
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

// --- the single key test ----------------------------------------------------

bool SingleKeyTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    // The order is Begin, the controls, End, then the offset. Each call stands before "&& result",
    // so a control that fails does not keep the later ones from being added.
    bool result = parameters_->Begin(GetTestId());
    userPrompt_ = std::make_unique<ZVXEditText>(GetLibrary(), IDS_NAME_USER_PROMPT);
    result = userPrompt_->Add(TitleHandle(IDS_TITLE_USER_PROMPT), "", -1, 100) && result;
    result = AddSpin(scanCode_, IDS_NAME_SCAN_CODE, IDS_TITLE_SCAN_CODE, 0, 99, 30, -1) && result;
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = AddCheck(disableInt_, IDS_NAME_DISABLE_INT, IDS_TITLE_DISABLE_INT, -1) && result;
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.userLevels = 0xFFFFFFFCu;
    fields.interactive = 1;
    fields.needWindow = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

uint16_t SingleKeyTest::DriverStatus(uint32_t code) const {
    // A call that fails without writing the status counts as refused.
    uint16_t status = 1;
    uint32_t returned = 0;
    const int32_t handle = GetInputDevice()->GetDriverHandle();
    if (handle == kInputNoDriver) return status;
    if (!plat::device_control(static_cast<plat::Handle>(handle), code, nullptr, 0, &status, sizeof status, &returned) ||
        returned < sizeof status)
        return 1;
    return status;
}

// Makes up to retries + 1 attempts, each with its own prompt and window, and stops at the first
// that is not a plain failure. With one retry the operator is asked at most twice.
bool SingleKeyTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    KeyboardController8042 controller;
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    int32_t result = 0;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    AcquireTestWindow();
    internalDisabled_ = false;
    bool attempts = true;
    if (disableInt_ && disableInt_->IsChecked()) {
        // When the built-in keyboard cannot be turned off, no attempt is made at all: attempts
        // becomes false and the result stays 0 with kErrDisableInt as its code.
        if (DriverStatus(kDisableKeyboard) != 0) {
            key3 = kErrDisableInt;
            attempts = false;
        } else {
            internalDisabled_ = true;
        }
    }
    for (int32_t i = 0; attempts && i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        // Both members carry over between windows, so they are cleared for each attempt; otherwise
        // the next one would start with its time already used up.
        ticks_ = 0;
        keySeen_ = false;
        PromptOk(userPrompt_ ? userPrompt_->GetText() : "");
        NumLockOffInBda();
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        if (keySeen_) result = 1;
        else key3 = kErrKeyNotSeen;
    }
    // Runs after the loop however it ended, so a keyboard that was turned off is turned on again
    // after a pass, a failure or a stop. If that is refused, the result becomes 0 even when the
    // key was seen, and kErrEnableInt replaces the earlier code.
    if (internalDisabled_ && DriverStatus(kEnableKeyboard) != 0) {
        result = 0;
        key3 = kErrEnableInt;
    }
    LocksOff(GetInputDevice());
    controller.SetLeds(0);
    Sleep(100);
    ReleaseTestWindow();
    ReportTestResult(result, key1, kSingleKeyKey2, key3);
    FreeMessageArea();
    return result > 0;
}

void SingleKeyTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    // The window is hidden and one pixel in size: it exists only to hold the keyboard focus and
    // receive the messages.
    spec.visible = false;
    spec.width = spec.height = 1;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwHide);
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    const plat::Window focus = plat::set_keyboard_focus(w);
    Pump([&] { return closing_ || !plat::is_window(w); });
    plat::set_keyboard_focus(focus);
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

int32_t SingleKeyTest::WindowProc(plat::Window, uint32_t message, uint32_t, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown:
        // Only the press counts, not the release, and any other key is ignored without ending the
        // attempt. The window closes at the next timer message, up to half a second later.
        if (scanCode_ && KeyScanCode(lparam) == uint32_t(scanCode_->GetValue())) keySeen_ = true;
        NumLockOffInBda();
        break;
    case kWmTimer:
        CheckTerminate();
        // With a tick every 500 ms, ticks_ reaches 60 after 60 ticks and the 61st closes the
        // window, so an attempt lasts about 30 seconds.
        if (ticks_ == 60 || keySeen_) closing_ = true;
        else ++ticks_;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

// --- the lid switch test ----------------------------------------------------

bool LidSwitchTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    inputRegister_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_NAME_INPUT_REGISTER);
    result = inputRegister_->Add(TitleHandle(IDS_TITLE_INPUT_REGISTER), 0, 0, 0xFFFF, 0x7F24, 0x7F24, 16, -1) && result;
    result = AddSpin(switchBit_, IDS_NAME_SWITCH_BIT, IDS_TITLE_SWITCH_BIT, 0, 7, 2, -1) && result;
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.userLevels = 0xFFFFFFFCu;
    fields.interactive = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

// Loads and frees the library within the one call. A missing library or function makes it do
// nothing, so the test still runs where the power policy cannot be saved.
void LidSwitchTest::CallPowerPolicy(const char* name) {
    const plat::Instance lib = plat::module_load(kEnergyCtlName);
    if (!lib) return;
    if (auto call = reinterpret_cast<EnergyPowerPolicyFn>(plat::module_symbol(lib, name))) call();
    plat::module_free(lib);
}

bool LidSwitchTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    int32_t result = 0;
    AcquireTestWindow();
    // Makes at most three attempts, and this number is fixed, not a parameter. WindowProc reports
    // success by setting error_ to 0, so it is set back to kErrLidSwitch before each window opens.
    for (int32_t i = 0; i <= 2 && result == 0; ++i) {
        ReportProgress(i, 0, 3);
        error_ = kErrLidSwitch;
        ticks_ = 0;
        PromptOkId(IDS_BEGIN_LID);
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        if (error_ == 0) result = 1;
    }
    ReleaseTestWindow();
    Sleep(1);
    ReportTestResult(result, key1, kLidSwitchKey2, error_);
    FreeMessageArea();
    return result > 0;
}

void LidSwitchTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = plat::rgb(255, 255, 255);
    spec.x = plat::system_metric(0) / 2 - 225;
    spec.y = plat::system_metric(1) / 2 - 75;
    spec.width = 450;
    spec.height = 150;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    // Create and paint are handed over directly, so that the lid state is read and the policy
    // saved before the timer starts. policySaved_ keeps a second create message from saving again.
    WindowProc(w, kWmCreate, 0, 0);
    plat::show_window(w, plat::kSwShowNormal);
    WindowProc(w, kWmPaint, 0, 0);
    const uint32_t timer = plat::set_timer(100, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    // What the policy change itself caused does not count.
    plat::pump_messages();
    // The messages already waiting are handled first and the flag cleared after them; in the other
    // order, a leftover power broadcast would pass the test before the cover moved.
    powerEvent_ = false;
    Pump([&] { return closing_ || !plat::is_window(w); });
    plat::kill_timer(timer);
    // The policy goes back on every way out of the window.
    WindowProc(w, kWmDestroy, 0, 0);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

// Asked on every timer tick. The way of asking depends on the Windows version: either the driver
// is read directly, or a power event noted since the window opened is reported.
bool LidSwitchTest::SwitchSeen() {
    bool seen;
    if (GetWindowsVersion() == 1) {
        // The input driver's switch register: its word is 0 while the
        // cover is closed.
        uint8_t in[3];
        const uint16_t reg = uint16_t(inputRegister_ ? inputRegister_->GetValue() : 0x7F24);
        // The register goes low byte first, followed by the bit number: 0x7F24 with bit 2 is sent
        // as 0x24, 0x7F, 0x02.
        in[0] = uint8_t(reg & 0xFF), in[1] = uint8_t(reg >> 8);
        in[2] = uint8_t(switchBit_ ? switchBit_->GetValue() : 2);
        // Starts at 1, the open state, and the answer counts only when the call succeeds and
        // returns the full word. A missing driver or a short reply therefore reads as a cover
        // still open.
        uint16_t word = 1;
        uint32_t returned = 0;
        const int32_t handle = GetInputDevice()->GetDriverHandle();
        seen = handle != kInputNoDriver &&
               plat::device_control(static_cast<plat::Handle>(handle), kReadSwitchBit, in, sizeof in, &word, sizeof word,
                                    &returned) &&
               returned >= sizeof word && word == 0;
    } else {
        // The power broadcast that closing the cover causes; where the
        // machine reports its lid, its closing stands for that broadcast.
        bool closed = false;
        plat::InputBackend* input = plat::input_backend();
        if (input && input->lid_closed(&closed)) {
            // Only the change from open to closed counts. A cover closed from the start must first
            // be opened, which sets lidWasClosed_ to false, and then closed again.
            if (closed && !lidWasClosed_) powerEvent_ = true;
            lidWasClosed_ = closed;
        }
        seen = powerEvent_;
    }
    Sleep(1);
    return seen;
}

int32_t LidSwitchTest::WindowProc(plat::Window window, uint32_t message, uint32_t, int32_t) {
    switch (message) {
    case kWmCreate: {
        lidWasClosed_ = false;
        bool closed = false;
        if (plat::InputBackend* input = plat::input_backend(); input && input->lid_closed(&closed)) lidWasClosed_ = closed;
        if (IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_NT51) && !policySaved_) {
            CallPowerPolicy("SavePowerPolicy");
            policySaved_ = true;
        }
        break;
    }
    case kWmPaint: {
        const plat::Hdc dc = plat::get_dc(window);
        if (!dc) break;
        plat::LogFont font;
        font.height = 15;
        font.weight = 800;
        font.out_precision = 7;
        font.clip_precision = 2;
        font.quality = 1;
        font.pitch_and_family = 0x22;
        std::snprintf(font.face_name, sizeof font.face_name, "%s", "Arial");
        const plat::Hgdi f = plat::create_font_indirect(font);
        const plat::Hgdi old = f ? plat::select_object(dc, f) : 0;
        const std::string text = Text(IDS_CLOSE_LID);
        int32_t w = 0, h = 0;
        plat::get_text_extent(dc, text.c_str(), int32_t(text.size()), &w, &h);
        plat::text_out(dc, (450 - w) / 2, 10, text.c_str(), int32_t(text.size()));
        // The old font goes back into the device context before the new one is deleted, since GDI
        // does not allow deleting an object that is still selected.
        if (old) plat::select_object(dc, old);
        if (f) plat::delete_object(f);
        plat::release_dc(window, dc);
        break;
    }
    case kWmTimer:
        CheckTerminate();
        if (SwitchSeen()) {
            error_ = 0;
            closing_ = true;
        } else if (ticks_ >= 300) {
            closing_ = true;
        } else {
            ++ticks_;
        }
        break;
    case kWmPowerBroadcast:
        // Any power broadcast counts as the switch being seen. The value returned is the Windows
        // answer that refuses a request to suspend, so that the test can go on to its report.
        powerEvent_ = true;
        return kBroadcastQueryDeny;
    case kWmDestroy:
        if (policySaved_) CallPowerPolicy("RestorePowerPolicy");
        policySaved_ = false;
        closing_ = true;
        break;
    default: break;
    }
    return 0;
}

// --- the programmable keys test -------------------------------------------

bool ProgrammableKeysTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.userLevels = 0xFFFFFFFCu;
    fields.longTest = 1;
    fields.interactive = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

int32_t ProgrammableKeysTest::RunAttempt(uint16_t* key3) {
    const std::string section = Text(IDS_PROGRAMMABLE_SECTION), pressed = Text(IDS_PRESSED),
                      notPressed = Text(IDS_NOT_PRESSED);
    std::string keys[4];
    for (uint32_t k = 0; k < 4; ++k) {
        keys[k] = Text(IDS_KEY1 + k);
        // All four entries are reset before the operator is prompted, so presses recorded in an
        // earlier attempt cannot pass this one.
        plat::profile_write_string(section.c_str(), keys[k].c_str(), notPressed.c_str(), nullptr);
    }
    PromptOkId(IDS_PRESS_PROGRAMMABLE);
    AcquireTestWindow();
    // The minute starts only after the prompt has returned, so time spent reading it is not
    // counted.
    const uint32_t deadline = plat::tick_count() + 60000;
    int32_t answer = 0;
    for (;;) {
        // Each round assumes success and looks for the first entry that does not hold the pressed
        // text. When the first two keys are recorded and the third is not, k is 2 and the code is
        // kErrProgrammableKey1 + 2 = 13.
        answer = 1;
        for (uint32_t k = 0; k < 4; ++k) {
            // The buffer holds 19 characters and the terminator, and the comparison is exact, so
            // the text of IDS_PRESSED must be no longer than that to match.
            char value[20] = {};
            plat::profile_get_string(section.c_str(), keys[k].c_str(), notPressed.c_str(), value, sizeof value, nullptr);
            if (pressed != value) {
                *key3 = uint16_t(kErrProgrammableKey1 + k);
                answer = 0;
                break;
            }
        }
        if (CheckTerminate()) answer = -1;
        Sleep(300);
        // Subtracting first and then reading the difference as signed keeps the timeout right when
        // the tick counter wraps: a deadline of 0x1000 and a count of 0xFFFFFF00 give -4352, so
        // the wait goes on.
        if (answer != 0 || int32_t(plat::tick_count() - deadline) >= 0) break;
    }
    ReleaseTestWindow();
    return answer;
}

bool ProgrammableKeysTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    PostStatusLineId(IDS_TESTING_PROGRAMMABLE, -1, true);
    int32_t result = 0;
    // Only a result of 0 leads to another attempt. RunAttempt can wait a full minute, so one retry
    // means up to two minutes of waiting besides the prompts.
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        result = RunAttempt(&key3);
    }
    ReportTestResult(result, key1, kProgrammableKeysKey2, key3);
    FreeMessageArea();
    return result > 0;
}

// Like the other Make functions below, returns a new object through a plain pointer and keeps no
// copy of it, so deleting it is up to the receiving side.
DiagnosticTest* MakeKeyPressTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new KeyPressTest(nameId, keywordId, testId, device);
}
DiagnosticTest* MakeSingleKeyTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new SingleKeyTest(nameId, keywordId, testId, device);
}
DiagnosticTest* MakeLidSwitchTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new LidSwitchTest(nameId, keywordId, testId, device);
}
DiagnosticTest* MakeProgrammableKeysTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new ProgrammableKeysTest(nameId, keywordId, testId, device);
}
