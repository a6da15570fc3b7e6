/*
 * Passes when the operator's closing of the cover is noticed, giving each of up to three attempts
 * about thirty seconds. Execute resets the attempt and calls RunWindow, which shows a small prompt
 * window and has a timer post it a message every 100 ms. WindowProc answers that message by asking
 * SwitchSeen, which looks at the switch register or at the power event, and passes the outcome
 * back through error_ and closing_. The create step must run before the wait and the destroy step
 * after it, since they save and restore the power policy.
 */
#include "input_lid_switch.h"

#include <cstdio>

#include "energyctl.h"
#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/modules.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_BEGIN_LID = 2025, IDS_CLOSE_LID = 2027, IDS_TITLE_SWITCH_BIT = 2177, IDS_TITLE_INPUT_REGISTER = 2178,
    IDS_NAME_INPUT_REGISTER = 7084, IDS_NAME_SWITCH_BIT = 7085,
};
constexpr uint32_t kReadSwitchBit = 0x8006;

}  // namespace

bool LidSwitchTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    inputRegister_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_NAME_INPUT_REGISTER);
    // The call stands left of && so that it runs even after an earlier step has failed. 0x7F24 is
    // also the value SwitchSeen falls back on without this control.
    result = inputRegister_->Add(TitleHandle(IDS_TITLE_INPUT_REGISTER), 0, 0, 0xFFFF, 0x7F24, 0x7F24, 16, -1) && result;
    result = AddSpin(switchBit_, IDS_NAME_SWITCH_BIT, IDS_TITLE_SWITCH_BIT, 0, 7, 2, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

// Loads the library for this one call and frees it again, so no handle is held between save and
// restore.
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
    for (int32_t i = 0; i <= 2 && result == 0; ++i) {
        ReportProgress(i, 0, 3);
        // The attempt starts out as failed. Only the timer branch of WindowProc clears error_, so
        // a window that cannot be created or that times out counts as a failure.
        error_ = kErrLidSwitch;
        ticks_ = 0;
        PromptOkId(IDS_BEGIN_LID);
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        // Comes after the termination test, so a closing that was seen wins over a stop request:
        // -1 becomes 1.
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
    // Called directly before the window is shown, so that the lid's starting state is known and
    // the policy saved before the first timer message.
    WindowProc(w, kWmCreate, 0, 0);
    plat::show_window(w, plat::kSwShowNormal);
    WindowProc(w, kWmPaint, 0, 0);
    const uint32_t timer = plat::set_timer(100, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    // What the policy change itself caused does not count.
    plat::pump_messages();
    powerEvent_ = false;
    Pump([&] { return closing_ || !plat::is_window(w); });
    plat::kill_timer(timer);
    // The policy goes back on every way out of the window.
    WindowProc(w, kWmDestroy, 0, 0);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

bool LidSwitchTest::SwitchSeen() {
    bool seen;
    if (GetWindowsVersion() == 1) {
        // The input driver's switch register: its word is 0 while the
        // cover is closed.
        uint8_t in[3];
        // The register goes out low byte first: 0x7F24 gives in[0] = 0x24 and in[1] = 0x7F,
        // followed by the bit number.
        const uint16_t reg = uint16_t(inputRegister_ ? inputRegister_->GetValue() : 0x7F24);
        in[0] = uint8_t(reg & 0xFF), in[1] = uint8_t(reg >> 8);
        in[2] = uint8_t(switchBit_ ? switchBit_->GetValue() : 2);
        // Starts as 1 so that a word the driver left untouched cannot pass for a closed cover.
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
            // Counts the change from open to closed, not the state: a cover already closed when
            // the window was created has to be opened first.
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
        // The flag pairs the two policy calls: a repeated create message does not save again, and
        // a repeated destroy message does not restore again.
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
        // 450 repeats the width set in RunWindow. A text 200 wide starts at (450 - 200) / 2 = 125.
        plat::text_out(dc, (450 - w) / 2, 10, text.c_str(), int32_t(text.size()));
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
            // At 100 ms a tick, 300 ticks make about 30 seconds. error_ keeps its failure code.
            closing_ = true;
        } else {
            ++ticks_;
        }
        break;
    case kWmPowerBroadcast:
        powerEvent_ = true;
        // On Windows this answer refuses a request to suspend, which would otherwise interrupt the
        // test.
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
