/*
 * Asks the operator to move the mouse and click, and passes when both are noticed before the
 * timeout. Execute makes up to three attempts: BeginAttempt clears the flags and works out the
 * limit, then RunWindow opens a full-screen window and loops until closing_ is set or the window
 * is gone. WindowProc records movement, button releases and timer ticks in members that Execute
 * reads afterwards. The PS/2 port setting is changed before the first attempt and again after the
 * last.
 */
#include "input_mouse_lines.h"

#include <algorithm>
#include <cstdio>

#include "input_device.h"
#include "input_ps2_access.h"
#include "input_window.h"

namespace {

enum : uint32_t {
    IDS_MOVE_AND_CLICK = 2051, IDS_TITLE_TIMEOUT = 2181, IDS_NAME_TIMEOUT = 7079,
};
constexpr uint32_t kTickMs = 500;

// Text lines centred across the width from the top edge given.
void DrawCentredLines(plat::Hdc dc, std::string text, int32_t width, int32_t top) {
    for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    size_t start = 0;
    // For "a\nb", start goes 0, 2, 4, and 4 is past the size of 3, which ends the loop. An empty
    // text still makes one pass.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        int32_t w = 0, h = 0;
        plat::get_text_extent(dc, line.c_str(), int32_t(line.size()), &w, &h);
        plat::text_out(dc, (width - w) / 2, top, line.c_str(), int32_t(line.size()));
        // Should a line measure 0 high, 30 is used, the font height Paint asks for, so that the
        // next line does not land on it.
        top += h ? h : 30;
        start = end + 1;
    }
}

// The caller owns the font and must delete it. Paint copes with a result of 0 by keeping the font
// already selected.
plat::Hgdi BoldArial(int32_t height) {
    plat::LogFont font;
    font.height = height;
    font.weight = 800;
    font.out_precision = 7;    // TrueType
    font.clip_precision = 2;   // always TrueType
    font.quality = 1;          // draft
    font.pitch_and_family = 0x22;  // variable pitch, Swiss
    std::snprintf(font.face_name, sizeof font.face_name, "%s", "Arial");
    return plat::create_font_indirect(font);
}
}  // namespace

bool MouseLinesTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(timeout_, IDS_NAME_TIMEOUT, IDS_TITLE_TIMEOUT, 2, 60, 30, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

bool MouseLinesTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    CPs2Access ps2;
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    int32_t result = 0;
    auto* mouse = dynamic_cast<MouseDevice*>(GetInputDevice());
    // A device that is no MouseDevice gives 0. No return lies between here and the 0xFF call
    // below, so passed, failed and stopped runs all reach it.
    ps2.SetPortsEnabled(mouse ? mouse->GetPs2Port() : 0);
    AcquireTestWindow();
    for (int32_t i = 0; i <= 2 && result == 0; ++i) {
        ReportProgress(i, 0, 3);
        BeginAttempt();
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        // Tested after termination, so success overrides a stop. Otherwise missing movement is
        // reported first; the button error means that movement was seen.
        if (buttonSeen_ && movementSeen_) result = 1;
        else key3 = movementSeen_ ? kErrButtonNotDetected : kErrMovementNotDetected;
        Sleep(500);
    }
    ReleaseTestWindow();
    ps2.SetPortsEnabled(0xFF);
    Sleep(1);
    ReportTestResult(result, key1, kMouseLinesKey2, key3);
    FreeMessageArea();
    return result > 0;
}

void MouseLinesTest::BeginAttempt() {
    buttonSeen_ = movementSeen_ = closing_ = false;
    ticks_ = 0;
    // Turns seconds into half-second ticks: 30 gives 60. The 2 belongs to kTickMs = 500, and
    // changing one means changing the other.
    tickLimit_ = uint32_t(timeout_ ? timeout_->GetValue() : 30) * 2;
}

void MouseLinesTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;  // the screen's size
    spec.fullscreen = true;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowNormal);
    Paint(w);
    plat::await_operator(w);
    // Started after await_operator returns, so time spent there is not taken from the operator's
    // limit.
    const uint32_t timer = plat::set_timer(kTickMs, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    while (plat::is_window(w) && !closing_) {
        // The wait has no limit of its own; the timer's messages are what let the loop go on when
        // the mouse stays still.
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

void MouseLinesTest::Paint(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    const plat::Hgdi font = BoldArial(30);
    const plat::Hgdi old = font ? plat::select_object(dc, font) : 0;
    plat::set_bk_color(dc, kButtonFace);
    char text[256];
    // The string serves as the format and receives one int, the seconds. The fallback of 30 equals
    // the one in BeginAttempt, so the prompt states the limit in force.
    std::snprintf(text, sizeof text, Text(IDS_MOVE_AND_CLICK).c_str(), int(timeout_ ? timeout_->GetValue() : 30));
    DrawCentredLines(dc, text, plat::system_metric(0), plat::system_metric(1) / 2);
    if (old) plat::select_object(dc, old);
    if (font) plat::delete_object(font);
    plat::release_dc(window, dc);
}

int32_t MouseLinesTest::WindowProc(plat::Window window, uint32_t message, uint32_t, int32_t) {
    switch (message) {
    case kWmPaint: Paint(window); break;
    case kWmMouseMove:
    case kWmNcMouseMove:
        movementSeen_ = true;
        // The order does not matter: whichever of movement and release comes second closes the
        // window.
        if (buttonSeen_) closing_ = true;
        break;
    case kWmLButtonUp:
    case kWmRButtonUp:
        buttonSeen_ = true;
        if (movementSeen_) closing_ = true;
        break;
    case kWmTimer:
        CheckTerminate();
        // The message after the limit is reached closes the window: with 60 ticks that is the
        // 61st, after about 30.5 seconds.
        if ((buttonSeen_ && movementSeen_) || ticks_ == tickLimit_) closing_ = true;
        else ++ticks_;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

// --- the mouse pointer test -------------------------------------------------
