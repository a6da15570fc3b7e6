#include "input_rotation.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "input_device.h"
#include "input_window.h"
#include "input_mouse_draw.h"
#include "platform/input.h"
#include "point_size_font.h"

namespace {

enum : uint32_t { IDS_SHOW_SCREEN = 2065, IDS_TOUCH_SENSOR = 2066 };

}  // namespace

RotationLayout RotationDigitLayout(int32_t width, int32_t height) {
    RotationLayout l{{0, 0}, {0, 0}, DigitizerLetterPosition(width, height)};
    // The digitizer's letter table, but for the 1024-wide screen, whose
    // digits sit apart so that B reaches the origin only once it turned.
    if (width == 1024) {
        l.a = {100, 300};
        l.b = {600, 300};
        l.c = {100, 600};
    }
    return l;
}

bool RotationTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

bool RotationTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    int32_t result = 0;
    AcquireTestWindow();
    for (int32_t i = 0; i <= 1 && result == 0; ++i) {
        ReportProgress(i, 0, 2);
        passed_ = false;
        PromptOkId(IDS_SHOW_SCREEN);
        std::srand(unsigned(std::time(nullptr)) + unsigned(i));
        a_ = uint32_t(std::rand() % 10);
        b_ = uint32_t(std::rand() % 10);
        c_ = uint32_t(std::rand() % 10);
        RunWindow(window);
        if (CheckTerminate()) result = -1;
        if (passed_) result = 1;
        PromptOkId(IDS_TOUCH_SENSOR);
        Sleep(500);
    }
    ReleaseTestWindow();
    Sleep(1);
    ReportTestResult(result, key1, kRotationKey2, kErrRotationNotDetected);
    FreeMessageArea();
    return result > 0;
}

void RotationTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.fullscreen = true;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowNormal);
    Paint(w);
    RunFocused(w, closing_, 0, frontEnd);
}

void RotationTest::Paint(plat::Window window) {
    const plat::Hdc screen = plat::create_dc("Display");
    const int32_t w = screen ? plat::get_device_caps(screen, plat::kHorzRes) : plat::system_metric(0);
    const int32_t h = screen ? plat::get_device_caps(screen, plat::kVertRes) : plat::system_metric(1);
    if (screen) plat::delete_dc(screen);
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    plat::set_bk_color(dc, plat::rgb(0, 0, 0));
    plat::move_to(dc, 30, 30);
    plat::line_to(dc, w - 30, 30);
    plat::line_to(dc, w - 30, h - 50);
    plat::line_to(dc, 30, h - 50);
    plat::line_to(dc, 30, 30);
    const RotationLayout l = RotationDigitLayout(w, h);
    const struct {
        uint32_t digit;
        plat::Colour colour;
        plat::Point at;
    } digits[] = {
        {a_, plat::rgb(0, 0, 255), l.a}, {c_, plat::rgb(255, 0, 0), l.c}, {b_, plat::rgb(0, 255, 0), l.b}};
    plat::set_bk_mode(dc, plat::kOpaque);
    for (const auto& d : digits) {
        const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", 400, 0, kFontBold, true);
        if (font) plat::select_object(dc, font);
        plat::set_text_color(dc, d.colour);
        char text[4];
        std::snprintf(text, sizeof text, "%d", int(d.digit));
        plat::text_out(dc, d.at.x, d.at.y, text, 1);
        plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
        if (font) plat::delete_object(font);
    }
    plat::release_dc(window, dc);
}

int32_t RotationTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t) {
    switch (message) {
    case kWmSize:
    case kWmPaint: Paint(window); break;
    case kWmKeyDown:
        // Only the digit keys of the main block: the keypad's codes differ.
        if (wparam >= '0' && wparam <= '9' && wparam - '0' == b_) passed_ = true;
        closing_ = true;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

