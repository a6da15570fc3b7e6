/*
 * Has the operator trace a figure with the mouse on a window of the screen's size, in up to two
 * attempts. Execute reads the thresholds, clears the counts and calls RunWindow, which measures
 * the screen, paints the figure and waits. WindowProc passes pointer positions to Move, which
 * counts those that fall on the figure and sets complete_ when the counts and corners suffice.
 * Paint and Move work from the same width_, height_ and rectangleMode_, so a change to the drawn
 * shape needs a matching change to the counted areas.
 */
#include "input_mouse_draw.h"

#include <cstring>

#include "input_device.h"
#include "input_window.h"
#include "platform/input.h"
#include "point_size_font.h"

namespace {

enum : uint32_t {
    IDS_NAME_RED = 7254, IDS_NAME_BLUE = 7255, IDS_NAME_GREEN = 7256, IDS_NAME_RECTANGLE = 7257,
    IDS_NAME_DIAGONAL = 7258, IDS_TITLE_RED = 2069, IDS_TITLE_BLUE = 2070, IDS_TITLE_GREEN = 2071,
    IDS_TITLE_RECTANGLE = 2072, IDS_TITLE_DIAGONAL = 2073, IDS_DRAW_RECTANGLES = 2182, IDS_DRAW_DIAGONALS = 2074,
};

// The old pen goes back before delete_object, since GDI does not free a pen that is still selected
// into a device context. Outline and Paint keep the same order.
void Line(plat::Hdc dc, plat::Colour colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const plat::Hgdi pen = plat::create_pen(plat::kPsSolid, 10, colour);
    const plat::Hgdi old = plat::select_object(dc, pen);
    plat::move_to(dc, x0, y0);
    plat::line_to(dc, x1, y1);
    plat::select_object(dc, old);
    plat::delete_object(pen);
}

void Outline(plat::Hdc dc, plat::Colour colour, int32_t l, int32_t t, int32_t r, int32_t b) {
    const plat::Hgdi pen = plat::create_pen(plat::kPsSolid, 10, colour);
    const plat::Hgdi old = plat::select_object(dc, pen);
    // The null brush leaves the inside unpainted, so a rectangle does not cover what is already
    // drawn there.
    const plat::Hgdi oldBrush = plat::select_object(dc, plat::get_stock_object(plat::kNullBrush));
    plat::rectangle(dc, l, t, r, b);
    plat::select_object(dc, oldBrush);
    plat::select_object(dc, old);
    plat::delete_object(pen);
}

}  // namespace

// The width picks the case; the height matters for 640 and 1280 alone. 640 by 480 gives (304,
// 410), 1280 by 1024 gives (575, 775), and a width not listed gives (300, 300).
plat::Point DigitizerLetterPosition(int32_t w, int32_t h) {
    switch (w) {
    case 320: return {144, 162};
    case 640: {
        const int32_t y = h == 400 ? 350 : h == 960 ? 920 : h == 1440 ? 1400 : h == 1920 ? 1880 : 410;
        return {304, y};
    }
    case 720: return {340, 410};
    case 800: return {400, 510};
    case 1024: return {460, 680};
    case 1152: return {540, 740};
    case 1280: return {h == 480 ? 920 : 575, h == 480 ? 400 : h == 768 ? 680 : 775};
    case 1400: return {700, 800};
    case 1600: return {800, 850};
    case 1792: return {820, 870};
    case 1800: return {840, 880};
    case 1920: return {900, 950};
    case 2048: return {950, 1000};
    default: return {300, 300};
    }
}

bool MouseDrawTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The defaults 300, 250 and 470 are repeated in Execute as fallbacks for a missing control, so
    // they must be changed together.
    result = AddSpin(red_, IDS_NAME_RED, IDS_TITLE_RED, 2, 600, 300, -1) && result;
    result = AddSpin(blue_, IDS_NAME_BLUE, IDS_TITLE_BLUE, 2, 600, 250, -1) && result;
    result = AddSpin(green_, IDS_NAME_GREEN, IDS_TITLE_GREEN, 2, 600, 470, -1) && result;
    result = AddCheck(rectangle_, IDS_NAME_RECTANGLE, IDS_TITLE_RECTANGLE, -1) && result;
    result = AddCheck(diagonal_, IDS_NAME_DIAGONAL, IDS_TITLE_DIAGONAL, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

bool MouseDrawTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    int32_t result = 0;
    AcquireTestWindow();
    for (int32_t i = 0; i <= 1 && result == 0; ++i) {
        ReportProgress(i, 0, 2);
        // What the last attempt left is cleared here and below; counts or corners carried over
        // would complete the next figure too early.
        complete_ = buttonReleased_ = endedByKey_ = false;
        redThreshold_ = uint32_t(red_ ? red_->GetValue() : 300);
        blueThreshold_ = uint32_t(blue_ ? blue_->GetValue() : 250);
        greenThreshold_ = uint32_t(green_ ? green_->GetValue() : 470);
        rectangleMode_ = rectangle_ && rectangle_->IsChecked();
        redCount_ = blueCount_ = greenCount_ = 0;
        std::memset(corners_, 0, sizeof corners_);
        PromptOkId(rectangleMode_ ? IDS_DRAW_RECTANGLES : IDS_DRAW_DIAGONALS);
        RunWindow(window);
        // A finished figure is not enough, a button must also have been released. With both
        // missing, the incomplete figure is the one reported.
        if (complete_ && buttonReleased_) {
            result = 1;
        } else {
            if (CheckTerminate()) result = -1;
            key3 = complete_ ? kErrNoButtonReleased : kErrFigureIncomplete;
        }
        Sleep(500);
    }
    ReleaseTestWindow();
    Sleep(1);
    ReportTestResult(result, key1, kMouseDrawKey2, key3);
    FreeMessageArea();
    return result > 0;
}

void MouseDrawTest::RunWindow(plat::Window frontEnd) {
    const plat::Hdc display = plat::create_dc("Display");
    // Paint and Move compute from these two, so they are set before the window exists. Without a
    // display context they are 0.
    width_ = display ? plat::get_device_caps(display, plat::kHorzRes) : 0;
    height_ = display ? plat::get_device_caps(display, plat::kVertRes) : 0;
    if (display) plat::delete_dc(display);
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.width = uint32_t(width_);
    spec.height = uint32_t(height_);
    spec.background = plat::rgb(0xC0, 0xC0, 0xC0);
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowNormal);
    Paint(w);
    // No timer: the window stays until Y or F10, or the test is stopped.
    const uint32_t poll = plat::set_timer(1000, [this](uint32_t) {
        if (CheckTerminate()) closing_ = true;
    });
    RunFocused(w, closing_, poll, frontEnd);
}

void MouseDrawTest::Paint(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    const int32_t w = width_, h = height_;
    if (rectangleMode_) {
        // On a 1024 by 768 screen green spans (30, 30) to (994, 718), blue (100, 100) to (924,
        // 618) and red (300, 300) to (724, 368).
        Outline(dc, plat::rgb(0, 250, 0), 30, 30, w - 30, h - 50);
        Outline(dc, plat::rgb(0, 0, 250), 100, 100, w - 100, h - 150);
        Outline(dc, plat::rgb(250, 0, 0), 300, 300, w - 300, h - 400);
    } else {
        Line(dc, plat::rgb(0, 0, 255), 2, 2, w - 2, h - 30);
        Line(dc, plat::rgb(255, 0, 0), w - 2, 2, 2, h - 30);
    }
    const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", 400, 0, kFontBold, true);
    const plat::Hgdi old = font ? plat::select_object(dc, font) : 0;
    plat::set_text_color(dc, plat::rgb(0, 255, 0));
    plat::set_bk_color(dc, plat::rgb(0, 0, 0));
    // Opaque mode fills the letter's box with the background colour, so figure lines behind it do
    // not show through.
    plat::set_bk_mode(dc, plat::kOpaque);
    const plat::Point at = DigitizerLetterPosition(w, h);
    plat::text_out(dc, at.x, at.y, "Y", 1);
    if (old) plat::select_object(dc, old);
    if (font) plat::delete_object(font);
    plat::release_dc(window, dc);
}

void MouseDrawTest::Move(int32_t x, int32_t y) {
    const int32_t w = width_, h = height_;
    if (rectangleMode_) {
        // Red counts moves anywhere in the middle area, not just along the line: at 1024 by 768, x
        // from 251 to 773 and y from 251 to 517.
        if (250 < x && x < w - 250 && 250 < y && y < h - 250) ++redCount_;
        // The blue bands reach 10 pixels to either side of the drawn edges. At 1024 by 768 the
        // right edge lies at x = 924, so a move at (924, 300) falls between 914 and 934 and counts
        // for blue alone.
        if ((90 < x && x < 110) || (w - 110 < x && x < w - 90 && 110 < y && y < h - 160) ||
            (90 < x && x < w - 90 && 90 < y && y < 110) || (90 < x && x < w - 90 && h - 160 < y && y < h - 140))
            ++blueCount_;
        if (((x < 40 || x > w - 40) && 40 < y && y < h - 60) || y < 40 || y > h - 60) ++greenCount_;
        if (25 < x && x < 40 && 60 < y && y < 75) corners_[0] = 1;
        if (25 < x && x < 40 && 720 < y && y < 760) corners_[1] = 1;
        if (980 < x && x < 1005 && 50 < y && y < 75) corners_[2] = 1;
        if (980 < x && x < 1005 && 740 < y && y < 760) corners_[3] = 1;
        // A count must exceed its threshold: 300 takes 301 moves. complete_ then stays set for the
        // rest of the attempt, and zeroing the counts does not undo it.
        if (redCount_ > redThreshold_ && blueCount_ > blueThreshold_ && greenCount_ > greenThreshold_ && corners_[0] &&
            corners_[1] && corners_[2] && corners_[3]) {
            complete_ = true;
            redCount_ = blueCount_ = greenCount_ = 0;
        }
        return;
    }
    // Every move counts for both diagonals; the corners count the moves
    // that reach them (8-bit counters that wrap).
    ++redCount_;
    ++blueCount_;
    if (0 < x && x < 8 && 0 < y && y < 50) ++corners_[0];
    if (w - 10 < x && x < w && 0 < y && y < 50) ++corners_[1];
    if (0 < x && x < 50 && h - 45 < y && y < h) ++corners_[2];
    // At 1024 by 768 this is x above 1014 and y above 723, around the blue line's end at (1022,
    // 738).
    if (w - 10 < x && x < w && h - 45 < y && y < h) ++corners_[3];
    // Both counts rise together, so the larger threshold decides: 300 and 250 take 301 moves. The
    // green threshold plays no part here.
    if (redCount_ > redThreshold_ && blueCount_ > blueThreshold_ && corners_[0] && corners_[1] && corners_[2] &&
        corners_[3]) {
        complete_ = true;
        redCount_ = blueCount_ = 0;
    }
}

int32_t MouseDrawTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmPaint: Paint(window); break;
    case kWmMouseMove:
    case kWmNcMouseMove: Move(MouseX(lparam), MouseY(lparam)); break;
    case kWmKeyDown:
        // Completing the figure does not close the window; the operator does so with one of these
        // keys. Pressed too early, they leave complete_ false and the attempt fails.
        if (wparam == 'Y' || wparam == kVkF10) {
            endedByKey_ = true;
            closing_ = true;
        }
        break;
    case kWmLButtonUp:
    // A release counts at any time in the attempt, before or after the figure is complete.
    case kWmRButtonUp: buttonReleased_ = true; break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

