/*
 * Asks the operator for one key in a window of its own and waits for the answer on the calling
 * thread. The window handler and the loop in RunKeyPrompt share `answer` and `closed`: the handler
 * sets them, and the loop runs until `closed` is set or the window is gone. A timer posts messages
 * to the same handler, which then asks the stop callback. Afterwards the earlier keyboard focus
 * and the front-end window come back.
 */
#include "scsi_key_prompt.h"

#include <algorithm>
#include <cstdio>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/sync.h"

namespace {

enum : uint32_t { kWmDestroy = 0x0002, kWmSize = 0x0005, kWmPaint = 0x000F, kWmClose = 0x0010, kWmKeyDown = 0x0100,
                  kWmTimer = 0x0113 };
constexpr int32_t kWidth = 500, kHeight = 160;
constexpr uint32_t kBeepHz = 2128, kBeepMs = 256, kStopCheckMs = 500;

// Splits the text at '\n' and moves down 22 pixels a line. For "a\nb" `at` goes 0, 2, 4 and ends
// past size 3; the `<=` lets an empty text through as one empty line.
void paint(plat::Window w, const std::string& text) {
    const plat::Hdc dc = plat::get_dc(w);
    if (!dc) return;
    plat::Rect all{0, 0, kWidth, kHeight};
    plat::fill_rect(dc, all, plat::get_stock_object(plat::kWhiteBrush));
    plat::LogFont f;
    f.height = 20;
    f.weight = 800;
    f.out_precision = 7;           // TrueType
    f.quality = 1;                 // draft
    f.pitch_and_family = 0x22;     // variable pitch, Swiss
    std::snprintf(f.face_name, sizeof f.face_name, "%s", "Arial");
    const plat::Hgdi font = plat::create_font_indirect(f);
    const plat::Hgdi old = font ? plat::select_object(dc, font) : 0;
    plat::set_bk_mode(dc, plat::kTransparent);
    int32_t y = 0;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        plat::text_out(dc, 0, y, line.c_str(), static_cast<int32_t>(line.size()));
        y += 22;
        at = end + 1;
    }
    // The old font goes back in first, since GDI cannot delete a font still selected into a device
    // context.
    if (old) plat::select_object(dc, old);
    if (font) plat::delete_object(font);
    plat::release_dc(w, dc);
}

}  // namespace

int32_t scsimod::RunKeyPrompt(const KeyPrompt& prompt, plat::Window front_end) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = prompt.title;
    spec.width = kWidth;
    spec.height = kHeight;
    // On a screen 1024 wide x is 512 - 250 = 262; the floor of 0 keeps the left edge visible on a
    // screen narrower than the window.
    spec.x = std::max(0, plat::system_metric(0) / 2 - kWidth / 2);
    spec.y = std::max(0, plat::system_metric(1) / 2 - kHeight / 2);
    spec.topmost = true;
    spec.background = plat::rgb(0xFF, 0xFF, 0xFF);
    int32_t answer = -1;
    bool closed = false;
    plat::Window w = 0;
    w = plat::create_surface_window(
        [&](const plat::WindowMessage& m) -> int32_t {
            switch (m.message) {
            case kWmPaint:
            case kWmSize: paint(m.window, prompt.text); break;
            case kWmKeyDown:
                if (m.wparam >= prompt.first && m.wparam <= prompt.last) {
                    answer = static_cast<int32_t>(m.wparam);
                    plat::destroy_window(m.window);
                    closed = true;
                } else {
                    plat::beep(kBeepHz, kBeepMs);
                }
                break;
            case kWmTimer:
                if (prompt.stop && prompt.stop()) {
                    plat::destroy_window(m.window);
                    closed = true;
                }
                break;
            case kWmClose:
                plat::destroy_window(m.window);
                closed = true;
                break;
            case kWmDestroy: closed = true; break;
            default: break;
            }
            return 0;
        },
        spec);
    if (!w) return -1;
    plat::show_window(w, plat::kSwShowNormal);
    paint(w, prompt.text);
    const plat::Window focus = plat::set_keyboard_focus(w);
    // Posting wakes the endless wait below, so a stop request is noticed without a key press.
    const uint32_t timer = plat::set_timer(kStopCheckMs, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    if (prompt.shown) prompt.shown();
    while (!closed && plat::is_window(w)) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    plat::set_keyboard_focus(focus);
    if (front_end) plat::show_window(front_end, plat::kSwShow);
    return answer;
}
