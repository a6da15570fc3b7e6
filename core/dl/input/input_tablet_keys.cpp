/*
 * Shows six keys on a full-screen window and takes each one off as it is pressed. For each attempt
 * Execute rebuilds keys_, prompts and calls RunWindow, with Prepare before and Release after.
 * WindowProc sends key-down messages to Press, which marks the matching entry, while a half-second
 * timer checks AllPressed and ends the wait through closing_. The report names the first key still
 * missing.
 */
#include "input_tablet_keys.h"

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"

namespace {

enum : uint32_t {
    IDS_TABLET_PROMPT = 2064,
};

}  // namespace

bool TabletPcSpecialKeyTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true, .window = true, .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

bool TabletPcSpecialKeyTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    factory_ = GetTestingInterface();
    AcquireTestWindow();
    // The factory mode gets a second attempt when the first leaves keys unpressed; otherwise there
    // is one.
    const int32_t attempts = factory_ ? 2 : 1;
    int32_t result = 0;
    for (int32_t i = 0; i < attempts && result == 0; ++i) {
        Prepare();
        // Filled anew for each attempt, because Press marks the entries as pressed and hidden.
        keys_ = {
            {0x10, 0x51, 0, 1, "Q", 0, 0, 0},    {0x0F, 0x09, 0, 2, "tab ->|", 0, 0, 0},
            {0x01, 0x1B, 0, 3, "esc", 0, 0, 0},  {0x48, 0x26, 0, 4, "<", 1, 0, 0},
            {0x1C, 0x0D, 0, 5, "Enter", 0, 0, 6}, {0x50, 0x28, 0, 6, ">", 1, 0, 0},
        };
        ReportProgress(i, 0, attempts);
        ticks_ = 0;
        PromptOkId(IDS_TABLET_PROMPT);
        RunWindow(window);
        Release();
        result = AllPressed() ? 1 : 0;
        // A stop request turns only an incomplete attempt into an abort; a complete one still
        // passes. The -1 also ends the loop.
        if (CheckTerminate() && result == 0) result = -1;
    }
    Sleep(100);
    ReleaseTestWindow();
    Report(result, key1, FirstMissing());
    FreeMessageArea();
    return result > 0;
}

void TabletPcSpecialKeyTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.fullscreen = true;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowMaximized);
    // Draws the keys at once by a direct call, before RunFocused starts to handle messages.
    WindowProc(w, kWmPaint, 0, 0);
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    RunFocused(w, closing_, timer, frontEnd);
}

// Finds the first unpressed entry with this scan code and extended flag. Entries already counted
// are passed over, so the repeats of a held key change nothing. A hidden entry, or a Shift key
// code, ends the search without a mark.
void TabletPcSpecialKeyTest::Press(uint32_t scanCode, uint32_t extended, uint32_t keyCode, plat::Window window) {
    for (size_t i = 0; i < keys_.size(); ++i) {
        LayoutKey& k = keys_[i];
        if (k.scanCode != scanCode || k.extended != extended || k.count != 0) continue;
        if (!k.shown || keyCode == kVkShift) return;
        // The pressed button leaves the screen.
        k.count = 1;
        // Keeps a later paint message from drawing the key again; the fill below removes it from
        // the screen now.
        k.shown = false;
        if (const plat::Hdc dc = plat::get_dc(window)) {
            const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
            plat::fill_rect(dc, KeyRect(i), face);
            plat::delete_object(face);
            plat::release_dc(window, dc);
        }
        return;
    }
}

int32_t TabletPcSpecialKeyTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const uint32_t scan = KeyScanCode(lparam), extended = KeyExtended(lparam);
        Press(scan, extended, wparam, window);
        if (!factory_ && (wparam == kVkControl || wparam == kVkMenu)) Press(scan, extended ^ 1, wparam, window);
        break;
    }
    case kWmPaint:
        if (const plat::Hdc dc = plat::get_dc(window)) {
            for (size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i].shown) PaintKey(dc, i, false, false);
            plat::release_dc(window, dc);
        }
        break;
    case kWmTimer:
        CheckTerminate();
        // The last key closes the window at the next tick. Otherwise 120 ticks of 500 ms count up
        // to the limit and the 121st closes, after about 60 seconds.
        if (AllPressed() || ticks_ >= 120) closing_ = true;
        else ++ticks_;
        break;
    case kWmKillFocus: PressEscape(); break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}
