/*
 * Runs a dialog with two scroll bars and turns what the operator does with it into a test result.
 * Execute claims the test window, calls RunWindow and reports. RunWindow opens a backing window
 * and the dialog, then waits until DialogProc sets dialogDone_, a stop is requested or the dialog
 * is gone. DialogProc passes scroll messages on to the derived test's MoveBar and counts the ends
 * reached in ends_. result_ carries the outcome back: 1 passed, 0 failed, -1 aborted.
 */
#include "input_scroll_dialog.h"

#include <algorithm>

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "platform/input.h"

namespace {

constexpr int32_t kDialogWidth = 370, kDialogHeight = 190;

}  // namespace

bool ScrollDialogTest::RegisterDialog(ZVXTestParametersRecord* parameters) {
    return Register({.userLevels = 0x0C, .interactive = true, .window = true, .multiThread = false,
                    .parameterOffset = parameters->GetOffset()});
}

bool ScrollDialogTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    // Only a starting value: each way out of RunWindow replaces it or follows a button press that
    // did.
    result_ = 1;
    AcquireTestWindow();
    RunWindow(window);
    ReleaseTestWindow();
    ReportTestResult(result_, key1, ids_.key2, ids_.error);
    FreeMessageArea();
    return result_ > 0;
}

void ScrollDialogTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.width = 640;
    spec.height = 480;
    const plat::Window w = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
    if (!w) {
        result_ = 0;
        return;
    }
    plat::show_window(w, plat::kSwShowNormal);
    bool stop = false;
    // The callback refers to the local stop, so the timer has to be killed before this method
    // returns.
    const uint32_t timer = plat::set_timer(500, [&stop, this](uint32_t) {
        // A stop request closes the dialog: the run is aborted.
        if (CheckTerminate()) stop = true;
    });
    // The dialog, modal over the window.
    InitDialog();
    plat::WindowSpec d;
    d.class_name = "#32770";
    d.title = Text(ids_.prompt);
    d.width = kDialogWidth;
    d.height = kDialogHeight;
    // Centred: a 1024 x 768 display gives 327, 289. The lower bound of 0 keeps the top-left corner
    // visible on a display smaller than the dialog.
    d.x = std::max(0, plat::system_metric(0) / 2 - kDialogWidth / 2);
    d.y = std::max(0, plat::system_metric(1) / 2 - kDialogHeight / 2);
    d.topmost = true;
    dialogDone_ = false;
    const plat::Window dialog = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return DialogProc(m.window, m.message, m.wparam, m.lparam); }, d);
    if (!dialog) {
        // A dialog that could not be shown tested nothing.
        result_ = 0;
    } else {
        plat::show_window(dialog, plat::kSwShowNormal);
        PaintDialog(dialog);
        const plat::Window focus = plat::set_keyboard_focus(dialog);
        while (!dialogDone_ && !stop && plat::is_window(dialog)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        plat::set_keyboard_focus(focus);
        // A button pressed before the stop was noticed keeps its result. With neither, the dialog
        // vanished unanswered, which counts as a failure.
        if (stop && !dialogDone_) result_ = -1;
        else if (!dialogDone_) result_ = 0;
        if (plat::is_window(dialog)) plat::destroy_window(dialog);
    }
    plat::kill_timer(timer);
    plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

void ScrollDialogTest::PaintDialog(plat::Window dialog) {
    const plat::Hdc dc = plat::get_dc(dialog);
    if (!dc) return;
    const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
    plat::fill_rect(dc, {0, 0, kDialogWidth, kDialogHeight}, face);
    plat::delete_object(face);
    plat::set_bk_mode(dc, plat::kTransparent);
    // The prompt, broken into lines that fit.
    std::string text = Text(ids_.prompt);
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    int32_t y = 12;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.size();
        int32_t width = 0, height = 0;
        // Starts with all the remaining text and drops back one blank at a time until the line is
        // at most 330 wide (370 less 40). A word too wide by itself is cut to one character, so
        // that the outer loop still advances.
        while (end > at) {
            plat::get_text_extent(dc, text.c_str() + at, int32_t(end - at), &width, &height);
            if (width <= kDialogWidth - 40) break;
            const size_t blank = text.rfind(' ', end - 1);
            end = blank == std::string::npos || blank <= at ? at + 1 : blank;
        }
        plat::text_out(dc, 16, y, text.c_str() + at, int32_t(end - at));
        y += height ? height : 16;
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    const std::string pass = "[" + Text(IDS_PASS) + "]", fail = "[" + Text(IDS_FAIL) + "]";
    plat::text_out(dc, 80, 120, pass.c_str(), int32_t(pass.size()));
    plat::text_out(dc, 230, 120, fail.c_str(), int32_t(fail.size()));
    // The bars along the bottom and the right edge, with their thumbs.
    const plat::Hgdi track = plat::get_stock_object(plat::kLtGrayBrush), thumb = plat::get_stock_object(plat::kDkGrayBrush);
    const Bar& h = bars_[0];
    const Bar& v = bars_[1];
    // At least 1, so that a bar whose ends are equal does not divide by zero.
    const int32_t span = std::max(1, h.maximum - h.minimum), vspan = std::max(1, v.maximum - v.minimum);
    if (h.visible) {
        plat::fill_rect(dc, {0, kDialogHeight - 16, kDialogWidth - 16, kDialogHeight}, track);
        // The travel leaves room for the 32 wide thumb and the 16 wide corner: 370 - 48 = 322.
        // With a range of 0 to 100, position 50 gives x = 161, and position 100 gives 322, where
        // the thumb ends at 354 with the track.
        const int32_t x = (kDialogWidth - 48) * (h.position - h.minimum) / span;
        plat::fill_rect(dc, {x, kDialogHeight - 16, x + 32, kDialogHeight}, thumb);
    }
    if (v.visible) {
        plat::fill_rect(dc, {kDialogWidth - 16, 0, kDialogWidth, kDialogHeight - 16}, track);
        const int32_t ty = (kDialogHeight - 48) * (v.position - v.minimum) / vspan;
        plat::fill_rect(dc, {kDialogWidth - 16, ty, kDialogWidth, ty + 32}, thumb);
    }
    plat::release_dc(dialog, dc);
}

// A null dialog is accepted: the state changes as usual and the painting is left out.
int32_t ScrollDialogTest::DialogProc(plat::Window dialog, uint32_t message, uint32_t wparam, int32_t) {
    switch (message) {
    case kWmHScroll:
    case kWmVScroll: {
        const bool vertical = message == kWmVScroll;
        // Only every second scroll message of a bar is handled.
        if (++messages_[vertical] != 2) break;
        Bar& bar = bars_[vertical];
        // Where the operator drives the bar: the thumb's position, or the
        // end a line or page request points to.
        switch (wparam & 0xFFFF) {
        case kSbThumbPosition:
        // The high word is the position: wparam 0x00320005 is a thumb track to 50.
        case kSbThumbTrack: bar.track = int32_t(wparam >> 16); break;
        case kSbLineDown:
        case kSbPageDown: bar.track = bar.maximum; break;
        case kSbLineUp:
        case kSbPageUp: bar.track = bar.minimum; break;
        default: bar.track = bar.position; break;
        }
        MoveBar(vertical);
        // An end counts from its third time on.
        const uint8_t bits[2][2] = {{kHMax, kHMin}, {kVMax, kVMin}};
        const int counters[2][2] = {{0, 1}, {3, 2}};
        // The first two times an end is reached, its counter goes to 1, then 2, and its done bit
        // is cleared again; the third time the bit stays. The vertical counters lie in ends_ as
        // minimum, maximum, hence the swapped 3 and 2.
        for (int i = 0; i < 2; ++i) {
            if (!(done_ & bits[vertical][i])) continue;
            uint32_t& count = ends_[counters[vertical][i]];
            if (count < 2) {
                ++count;
                done_ = uint8_t(done_ & ~bits[vertical][i]);
            }
        }
        // Both counts restart, so a single pending message of the other bar is forgotten and that
        // bar needs two new ones.
        messages_[0] = messages_[1] = 0;
        if (dialog) PaintDialog(dialog);
        break;
    }
    case kWmCommand: {
        const uint32_t control = wparam & 0xFFFF;
        if (control == ids_.pass || control == ids_.fail) {
            // Pass counts only with all four done bits set; pressed earlier, it fails the test
            // just as Fail does.
            result_ = control == ids_.pass && done_ == kAllDone ? 1 : 0;
            dialogDone_ = true;
        }
        break;
    }
    case kWmPaint:
        if (dialog) PaintDialog(dialog);
        break;
    default: break;
    }
    return 0;
}
