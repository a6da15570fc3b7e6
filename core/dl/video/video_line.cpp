/*
 * Draws four fans of lines from the screen's edges to its centre and has the picture judged.
 * Execute hands over to RunPictureTest, and the drawing itself happens in WindowProc when the
 * paint message arrives. FirstPaint gates that work, so a paint it refuses returns at once. An
 * operator's digit comes in as a key message; without an operator the window is sent kWmChecksum
 * and checks its own picture.
 */
#include "video_line.h"

#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

LineTest::LineTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Line Test", 64) {}

bool LineTest::CreateTestRecord() { return CreatePictureRecord(); }

bool LineTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    RunPictureTest(2315, 16);
    return true;
}

int32_t LineTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        StartTimer(m.window);
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        const int32_t right = plat::get_device_caps(dc, plat::kHorzRes), bottom = plat::get_device_caps(dc, plat::kVertRes);
        const int32_t left = 0, top = 0, cx = right / 2, cy = bottom / 2;
        // Solid black, dash-dot red, dotted green and dashed blue pens, 1 pixel wide.
        const struct {
            int32_t style;
            plat::Colour colour;
        } pens[4] = {{0, plat::rgb(0, 0, 0)}, {4, kScreenRed}, {2, plat::rgb(0, 0xFF, 0)}, {1, 0xFF0000}};
        // Fans 0 to 3 start from the top, right, bottom and left edges, so the index picks both
        // the pen and the edge. Start points are 10 pixels apart: a width of 1024 gives x = 0 to
        // 1020, 103 lines.
        for (int fan = 0; fan < 4; ++fan) {
            const plat::Hgdi pen = plat::create_pen(pens[fan].style, 1, pens[fan].colour);
            const plat::Hgdi old = plat::select_object(dc, pen);
            if (fan == 0 || fan == 2) {
                for (int32_t x = 0; x < right; x += 10) {
                    plat::move_to(dc, x, fan == 0 ? 0 : bottom);
                    plat::line_to(dc, cx, cy);
                }
            } else {
                for (int32_t y = top; y < bottom; y += 10) {
                    plat::move_to(dc, fan == 1 ? right : left, y);
                    plat::line_to(dc, cx, cy);
                }
            }
            // GDI does not delete a pen that is still selected, so the old one goes back first.
            plat::select_object(dc, old);
            plat::delete_object(pen);
        }
        plat::select_object(dc, plat::get_stock_object(plat::kBlackBrush));
        plat::set_bk_color(dc, plat::rgb(0xFF, 0xFF, 0xFF));
        plat::set_text_color(dc, plat::rgb(0, 0, 0));
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        plat::release_dc(m.window, dc);
        // Sent only once the picture is complete and the DC is released.
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmTimer:
        if (CheckTerminate()) {
            if (GetTimerId()) plat::kill_timer(GetTimerId());
            plat::destroy_window(m.window);
        }
        return 0;
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreenSimple(m.window); return 0;
    default: return 0;
    }
}
