/*
 * Waits in a small window for the operator to press both Y and Enter, and allows three attempts.
 * Execute clears the flags and calls RunWindow, whose messages reach WindowProc; that sets the
 * flags and raises closing_ once the attempt is decided. Execute then reads the flags, so they may
 * be cleared only after the error key is chosen. A failure put down to a key press goes out with
 * its scan code through ReportCollapseResult.
 */
#include "input_collapse.h"

#include <cstdio>

#include "input_device.h"
#include "input_window.h"
#include "platform/input.h"

namespace {

enum : uint32_t {
    IDS_NAME_TEST_MOUSE = 7077, IDS_TITLE_TEST_MOUSE = 2179, IDS_BEGIN_COLLAPSE = 2026, IDS_CLOSE_COVER = 2017,
};
constexpr int32_t kWidth = 450, kHeight = 150;

}  // namespace

bool CollapseTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddCheck(testMouse_, IDS_NAME_TEST_MOUSE, IDS_TITLE_TEST_MOUSE, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

// lastScan_ is left alone, because Execute clears the flags before the report that names it.
void CollapseTest::ClearFlags() { yPressed_ = enterPressed_ = leftReleased_ = rightReleased_ = false; }

bool CollapseTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    int32_t result = 0;
    AcquireTestWindow();
    ClearFlags();
    // Stops at the first pass or termination; key3 keeps the last failure's cause.
    for (int32_t i = 0; i <= 2 && result == 0; ++i) {
        ReportProgress(i, 0, 3);
        PromptOkId(IDS_BEGIN_COLLAPSE);
        RunWindow(window);
        if (yPressed_ && enterPressed_) {
            result = 1;
        } else {
            // A button release outranks the key press, which is also the fallback when neither
            // button flag is set, as when no window could be made.
            key3 = rightReleased_ ? kErrRightButton : leftReleased_ ? kErrLeftButton : kErrKeyPressOccurred;
            if (CheckTerminate()) result = -1;
        }
        ClearFlags();
        Sleep(500);
    }
    ReleaseTestWindow();
    Sleep(1);
    ReportCollapseResult(result, key1, kCollapseKey2, key3);
    FreeMessageArea();
    return result > 0;
}

int32_t CollapseTest::ReportCollapseResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    // Only a failure needs a record built here, to carry the scan code; the other results take the
    // common route.
    if (result != 0) return ReportResult(result, key1, key2, key3);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    if (key3 == kErrKeyPressOccurred) record->AddUnsignedItem16ById(IDS_LABEL_SCAN_CODE, IDS_SCAN_CODE_TEXT, lastScan_, 1);
    return PostError(record);
}

void CollapseTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    // 225 and 75 are half of kWidth and kHeight: a 1024 by 768 screen puts the corner at 287, 309.
    spec.x = plat::system_metric(0) / 2 - 225;
    spec.y = plat::system_metric(1) / 2 - 75;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.background = plat::rgb(255, 255, 255);
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowNormal);
    WindowProc(w, kWmPaint, 0, 0);
    // The timer only posts a message, so a termination is noticed in WindowProc even when no key
    // arrives.
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    RunFocused(w, closing_, timer, frontEnd);
}

int32_t CollapseTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmPaint: {
        const plat::Hdc dc = plat::get_dc(window);
        if (!dc) break;
        plat::LogFont font;
        font.height = 25;
        font.weight = 800;
        font.out_precision = 7;
        font.pitch_and_family = 0x22;
        std::snprintf(font.face_name, sizeof font.face_name, "%s", "Arial");
        const plat::Hgdi f = plat::create_font_indirect(font);
        const plat::Hgdi old = f ? plat::select_object(dc, f) : 0;
        plat::set_bk_mode(dc, plat::kTransparent);
        // The text centred, broken into lines that fit the window.
        const std::string text = Text(IDS_CLOSE_COVER);
        int32_t y = 10;
        size_t at = 0;
        // Each pass draws one line: end steps back from the end of the text, blank by blank, until
        // the piece is at most 440 wide. If "AB CD" is too wide, end goes from 5 to 2, "AB" is
        // drawn, and the next line starts at 3.
        while (at < text.size()) {
            size_t end = text.size();
            int32_t width = 0, height = 0;
            while (end > at) {
                plat::get_text_extent(dc, text.c_str() + at, int32_t(end - at), &width, &height);
                if (width <= kWidth - 10) break;
                // Searching from end - 1 passes over the blank that end already stands on; without
                // an earlier blank the line falls back to one character.
                const size_t blank = text.rfind(' ', end - 1);
                end = blank == std::string::npos || blank <= at ? at + 1 : blank;
            }
            plat::get_text_extent(dc, text.c_str() + at, int32_t(end - at), &width, &height);
            plat::text_out(dc, (kWidth - width) / 2, y, text.c_str() + at, int32_t(end - at));
            y += height ? height : 25;
            at = end;
            while (at < text.size() && text[at] == ' ') ++at;
        }
        if (old) plat::select_object(dc, old);
        if (f) plat::delete_object(f);
        plat::release_dc(window, dc);
        break;
    }
    case kWmKeyDown:
        if (wparam == kVkReturn) {
            enterPressed_ = true;
        } else if (wparam == 'Y') {
            yPressed_ = true;
        } else {
            lastScan_ = uint16_t(KeyScanCode(lparam));
            closing_ = true;
        }
        // Y and Enter may come in either order, since each flag stays set until both are there.
        if (yPressed_ && enterPressed_) closing_ = true;
        break;
    case kWmTimer:
        if (CheckTerminate()) closing_ = true;
        break;
    case kWmLButtonUp:
    case kWmRButtonUp:
        if (testMouse_ && testMouse_->IsChecked()) {
            (message == kWmLButtonUp ? leftReleased_ : rightReleased_) = true;
            closing_ = true;
        }
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

