/*
 * Paints a picture that exercises raster operations and then has it judged. A tile drawn off
 * screen fills the top row, and that row's first tile becomes the source for the tiles below it,
 * so an error in the top left corner spreads over the picture. When painting ends, either a digit
 * is shown for the operator, or a message to the same window starts the checksum comparison.
 */
#include "video_blt.h"

#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

// The order is part of the picture: moving an entry changes the screen and so its checksum.
constexpr uint32_t kRops[15] = {
    plat::kSrcCopy,  plat::kBlackness, plat::kMergeCopy,  plat::kDstInvert, plat::kNotSrcCopy,
    plat::kNotSrcErase, plat::kPatCopy, plat::kPatInvert, plat::kMergePaint, plat::kPatPaint,
    plat::kSrcAnd,   plat::kSrcErase,  plat::kSrcInvert,  plat::kSrcPaint,  plat::kWhiteness,
};

}  // namespace

BltTest::BltTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Blt Test", 32) {}

bool BltTest::CreateTestRecord() { return CreatePictureRecord(); }

bool BltTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    RunPictureTest(2310, 3);
    return true;
}

int32_t BltTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        const int32_t right = plat::get_device_caps(dc, plat::kHorzRes), bottom = plat::get_device_caps(dc, plat::kVertRes);
        const plat::Hdc memory = plat::create_compatible_dc(dc);
        const plat::Hgdi bitmap = plat::create_compatible_bitmap(dc, kTile, kTile);
        const plat::Hgdi oldBitmap = plat::select_object(memory, bitmap);
        DrawTestTile(memory);
        const plat::Hgdi brush = plat::create_solid_brush(0x32FF9B);
        const plat::Hgdi oldBrush = plat::select_object(dc, brush);
        for (int32_t x = 0; x < right; x += kTile) plat::bit_blt(dc, x, 0, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
        // The counter runs on from row to row. With 20 tiles to a row, the second of these rows
        // starts at 20 % 15 = 5, kNotSrcErase.
        uint32_t rop = 0;
        for (int32_t y = kTile; y < bottom; y += kTile)
            for (int32_t x = 0; x < right; x += kTile) plat::bit_blt(dc, x, y, kTile, kTile, dc, 0, 0, kRops[rop++ % 15]);
        // A bitmap must be out of its device context before it can be deleted.
        plat::select_object(memory, oldBitmap);
        plat::delete_object(bitmap);
        plat::delete_dc(memory);
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        else if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kScreenRed);
        plat::select_object(dc, oldBrush);
        plat::delete_object(brush);
        plat::release_dc(m.window, dc);
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreen(m.window, DumpNaming::Blt, 20); return 0;
    default: return 0;
    }
}
