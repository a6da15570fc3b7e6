/*
 * Shows a keyboard read from keyboard.ini on the full screen and has the operator press its keys,
 * then click pass or fail. ReadLayout fills keys_ anew for each run; WindowProc turns key messages
 * into an index with FindKey, raises that key's count with Count, and repaints. The counts are the
 * state these methods share, and Paint draws the keys by them. A pass takes both AllPressed and
 * the operator's pass button, and a termination overrides either.
 */
#include "input_customized_keyboard.h"

#include <cstdio>
#include <cstring>

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "platform/input.h"
#include "point_size_font.h"

namespace {

enum : uint32_t {
    IDS_CUSTOMIZED_PROMPT = 2077, IDS_NO_LAYOUT = 2079,
};
constexpr size_t kMaxLayoutKeys = 127;
constexpr uint32_t kVkPrint = 0x2C, kVkDown = 0x28;

// A value without its comment (from ';') and trailing blanks.
std::string Uncommented(const char* text) {
    std::string s(text);
    if (const size_t at = s.find(';'); at != std::string::npos) s.erase(at);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

}  // namespace

bool CustomizedKeyboardTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true, .window = true, .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

std::vector<LayoutKey> CustomizedKeyboardTest::ReadLayout() {
    // Read afresh at each run: keys a previous file had are gone.
    std::vector<LayoutKey> out;
    // Reads KEY_0 to KEY_126 at most. The first index without a row and column ends the layout, so
    // numbers after a gap are not read.
    for (size_t n = 0; n < kMaxLayoutKeys; ++n) {
        char key[32], text[128] = {};
        std::snprintf(key, sizeof key, "KEY_%zu_LOC", n);
        ReadIniString("KeysLocations", key, "", text, sizeof text, "keyboard.ini");
        const std::string location = Uncommented(text);
        LayoutKey k;
        if (std::sscanf(location.c_str(), "%d,%d", &k.row, &k.column) != 2) break;
        std::snprintf(key, sizeof key, "KEY_%zu_ATTRIB", n);
        text[0] = 0;
        ReadIniString("KeysDefinitions", key, "", text, sizeof text, "keyboard.ini");
        int scan = 0, code = 0, extended = 0, kind = 0;
        // All four numbers are needed; with fewer, the key keeps the defaults of LayoutKey. Codes
        // are cut to a byte, so 285 becomes 29.
        if (std::sscanf(Uncommented(text).c_str(), "%d,%d,%d,%d", &scan, &code, &extended, &kind) == 4) {
            k.scanCode = uint32_t(scan) & 0xFF;
            k.keyCode = uint32_t(code) & 0xFF;
            k.extended = extended ? 1 : 0;
            k.kind = kind;
        }
        std::snprintf(key, sizeof key, "KEY_%zu_DESC", n);
        text[0] = 0;
        ReadIniString("KeysDescriptions", key, "", text, 16, "keyboard.ini");
        k.label = Uncommented(text);
        // A key without a scan code starts at -1, which is nonzero and odd, so Paint treats it
        // like a key pressed once.
        k.count = k.scanCode ? 0 : -1;
        out.push_back(k);
    }
    return out;
}

// Gives the index of the first layout key that fits the message, or -1. Scan code and extended
// flag decide; the virtual code matters for the exceptions only.
int32_t CustomizedKeyboardTest::FindKey(uint32_t scanCode, uint32_t keyCode, uint32_t extended) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        const LayoutKey& k = keys_[i];
        // Print is matched by virtual code alone, whatever scan code or extended flag came with
        // it.
        if (keyCode == kVkPrint && k.keyCode == kVkPrint) return int32_t(i);
        // Two keys of some keyboards go to position 90, where a layout has one.
        if (((scanCode == 0x71 && keyCode == 0xE9) || (scanCode == 0x73 && keyCode == 0xC1)) && keys_.size() > 90)
            return 90;
        if (k.extended == extended && (k.scanCode == scanCode || (scanCode == 0x2A && k.keyCode == kVkDown))) {
            // Print and Escape do not stand in for each other, even where the layout gives both
            // the same scan code.
            if ((keyCode == kVkPrint && k.keyCode == kVkEscape) || (keyCode == kVkEscape && k.keyCode == kVkPrint))
                continue;
            return int32_t(i);
        }
    }
    return -1;
}

// Paint and the mouse handling both take the buttons from here, so what is drawn is what can be
// clicked. It needs height_, which RunWindow sets: at 768 the pass button spans 200, 568 to 260,
// 598.
plat::Rect CustomizedKeyboardTest::ButtonRect(bool pass) const {
    const int32_t x = pass ? 200 : 300, y = height_ - 200;
    return {x, y, x + 60, y + 30};
}

bool CustomizedKeyboardTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    factory_ = GetTestingInterface();
    AcquireTestWindow();
    keys_ = ReadLayout();
    int32_t result = 0;
    size_t missing = 0;
    if (keys_.empty()) {
        // No layout, nothing to test: that is no pass.
        PostStatusLineId(IDS_NO_LAYOUT, -1, true);
        missing = size_t(-1);
    } else {
        Prepare();
        if (auto* keyboard = dynamic_cast<KeyboardDevice*>(GetInputDevice())) keyboard->SetNumLock(false);
        PromptOkId(IDS_CUSTOMIZED_PROMPT);
        // A window that closes without a button press, or is not made at all, leaves this false
        // and counts as a failure.
        pass_ = false;
        RunWindow(window);
        Release();
        result = AllPressed() && pass_ ? 1 : 0;
        if (result == 0) missing = FirstMissing();
        if (CheckTerminate()) result = -1;
    }
    Sleep(100);
    ReleaseTestWindow();
    Report(result, key1, missing);
    FreeMessageArea();
    return result > 0;
}

void CustomizedKeyboardTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.fullscreen = true;
    closing_ = false;
    lastScan_ = lastCode_ = lastExtended_ = 0;
    height_ = plat::system_metric(1);
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowMaximized);
    Paint(w);
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    RunFocused(w, closing_, timer, frontEnd);
}

void CustomizedKeyboardTest::Paint(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    for (size_t i = 0; i < keys_.size(); ++i) {
        const LayoutKey& k = keys_[i];
        // Apart from Shift, a press makes the count 1 and its release 2, so the last flag is on
        // while a key is down and off afterwards; a repeated key down flips it again. Kind 5 keys
        // get neither flag.
        PaintKey(dc, i, k.count != 0 && k.kind != 5, (k.count & 1) && k.kind != 5);
    }
    for (bool pass : {true, false}) {
        const plat::Rect r = ButtonRect(pass);
        plat::fill_rect(dc, r, plat::get_stock_object(plat::kLtGrayBrush));
        const std::string text = Text(pass ? IDS_PASS : IDS_FAIL);
        plat::set_bk_mode(dc, plat::kTransparent);
        plat::set_text_color(dc, plat::rgb(0, 0, 0));
        plat::text_out(dc, r.left + 12, r.top + 8, text.c_str(), int32_t(text.size()));
    }
    const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", 200, 0, kFontBold, true);
    if (font) plat::select_object(dc, font);
    // Each repaint draws over the previous readout, so the background must be opaque to cover the
    // old digits.
    plat::set_bk_mode(dc, plat::kOpaque);
    plat::set_bk_color(dc, plat::rgb(150, 150, 150));
    plat::set_text_color(dc, plat::rgb(255, 0, 0));
    char line[160];
    std::snprintf(line, sizeof line, "Scan Code = 0x%X (%d)    Virtual Code = 0x%X (%d)   Extended Flag = %d  ", lastScan_,
                  int(lastScan_), lastCode_, int(lastCode_), int(lastExtended_));
    plat::text_out(dc, 50, height_ - 350, line, int32_t(std::strlen(line)));
    plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
    if (font) plat::delete_object(font);
    plat::release_dc(window, dc);
}

void CustomizedKeyboardTest::Count(int32_t index, bool down, uint32_t keyCode) {
    // Takes FindKey's -1 as well as keys the layout does not show.
    if (index < 0 || size_t(index) >= keys_.size() || !keys_[size_t(index)].shown) return;
    // Shift counts on its release only.
    if (down && keyCode == kVkShift) return;
    ++keys_[size_t(index)].count;
}

int32_t CustomizedKeyboardTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const uint32_t scan = KeyScanCode(lparam), extended = KeyExtended(lparam);
        // A message without a scan code, such as the pair posted below, leaves the readout as it
        // was.
        if (scan) lastScan_ = scan, lastCode_ = wparam, lastExtended_ = extended;
        Count(FindKey(scan, wparam, extended), true, wparam);
        if (wparam == kVkF10 || wparam == kVkMenu) {
            plat::post_message(window, kWmSysKeyDown, 0, 0);
            plat::post_message(window, kWmSysKeyUp, 0, 0);
        }
        // Without factory_, pressing one Ctrl or Alt also marks its twin: left Ctrl, scan 0x1D
        // with flag 0, sets the key with 0x1D and flag 1. The count is set to 1, not raised, so
        // repeats leave it there.
        if (!factory_ && (wparam == kVkControl || wparam == kVkMenu)) {
            const int32_t other = FindKey(scan, wparam, extended ^ 1);
            if (other >= 0 && size_t(other) < keys_.size() && keys_[size_t(other)].shown) keys_[size_t(other)].count = 1;
        }
        uint8_t locks = 0;
        plat::InputBackend* input = plat::input_backend();
        // Execute turned Num Lock off; if a key press has put it on, an injected press and release
        // switch it back.
        if (input && input->lock_state(&locks) && (locks & plat::kLockNum)) {
            plat::keybd_event(0x90, 0x45, plat::kKeyEventExtendedKey);
            plat::keybd_event(0x90, 0x45, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
        }
        Paint(window);
        break;
    }
    case kWmKeyUp:
        Count(FindKey(KeyScanCode(lparam), wparam, KeyExtended(lparam)), false, wparam);
        lastScan_ = lastCode_ = lastExtended_ = 0;
        Paint(window);
        break;
    case kWmLButtonUp:
        for (bool pass : {true, false}) {
            const plat::Rect r = ButtonRect(pass);
            const int32_t x = MouseX(lparam), y = MouseY(lparam);
            // The right and bottom edges lie outside, so the pass button, starting at 200, takes x
            // from 200 to 259.
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                pass_ = pass;
                closing_ = true;
            }
        }
        break;
    case kWmCommand:
        if ((wparam & 0xFFFF) == PassId() || (wparam & 0xFFFF) == FailId()) {
            pass_ = (wparam & 0xFFFF) == PassId();
            closing_ = true;
        }
        break;
    case kWmTimer:
        if (CheckTerminate()) closing_ = true;
        break;
    case kWmPaint: Paint(window); break;
    case kWmKillFocus: PressEscape(); break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

// --- the tablet special keys test ---------------------------------------------
