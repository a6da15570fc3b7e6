/*
 * Waits for one key, given by its scan code, in a hidden window that holds the keyboard focus.
 * Execute can first switch a keyboard off through the driver, then makes up to retries + 1
 * attempts, each with a prompt and a run of RunWindow. WindowProc sets keySeen_ when the key
 * arrives and closing_ when the wait is over. Whatever the attempts gave, Execute switches the
 * keyboard on again before it reports.
 */
#include "input_single_key.h"

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_TITLE_SCAN_CODE = 2160, IDS_TITLE_USER_PROMPT = 2161, IDS_NAME_USER_PROMPT = 7082, IDS_NAME_SCAN_CODE = 7083,
};
constexpr uint32_t kDisableKeyboard = 0x8004, kEnableKeyboard = 0x8005;

}  // namespace

bool SingleKeyTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    userPrompt_ = std::make_unique<ZVXEditText>(GetLibrary(), IDS_NAME_USER_PROMPT);
    // The call stands left of && here and below, so that each control is still added, and End and
    // Register still run, after an earlier failure.
    result = userPrompt_->Add(TitleHandle(IDS_TITLE_USER_PROMPT), "", -1, 100) && result;
    result = AddSpin(scanCode_, IDS_NAME_SCAN_CODE, IDS_TITLE_SCAN_CODE, 0, 99, 30, -1) && result;
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = AddCheck(disableInt_, IDS_NAME_DISABLE_INT, IDS_TITLE_DISABLE_INT, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true, .window = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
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
        // Zero is the driver's success status. A refusal skips the attempts, so result stays 0 and
        // the report carries kErrDisableInt.
        if (DriverStatus(kDisableKeyboard) != 0) {
            key3 = kErrDisableInt;
            attempts = false;
        } else {
            internalDisabled_ = true;
        }
    }
    // The retries come on top of the first attempt: the default of 1 allows two. A pass (1) or an
    // abort (-1) ends the loop early.
    for (int32_t i = 0; attempts && i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        ticks_ = 0;
        keySeen_ = false;
        PromptOk(userPrompt_ ? userPrompt_->GetText() : "");
        NumLockOffInBda();
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        // Checked after the stop request, so a key that did arrive turns an abort into a pass.
        if (keySeen_) result = 1;
        else key3 = kErrKeyNotSeen;
    }
    // A keyboard that cannot be switched on again fails the test, even when the key was seen.
    if (internalDisabled_ && DriverStatus(kEnableKeyboard) != 0) {
        result = 0;
        key3 = kErrEnableInt;
    }
    LocksOff();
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
    spec.visible = false;
    spec.width = spec.height = 1;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    // Without a window keySeen_ stays false, and the attempt counts as a missed key.
    if (!w) return;
    plat::show_window(w, plat::kSwHide);
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    RunFocused(w, closing_, timer, frontEnd);
}

int32_t SingleKeyTest::WindowProc(plat::Window, uint32_t message, uint32_t, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown:
        if (scanCode_ && KeyScanCode(lparam) == uint32_t(scanCode_->GetValue())) keySeen_ = true;
        NumLockOffInBda();
        break;
    case kWmTimer:
        CheckTerminate();
        // The key closes the window at the next tick, not at once. Without it, 60 ticks of 500 ms
        // raise ticks_ from 0 to 60 and the 61st closes, after about 30 seconds.
        if (ticks_ == 60 || keySeen_) closing_ = true;
        else ++ticks_;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}
