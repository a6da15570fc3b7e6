/*
 * Fills a palette with red, green and blue ramps, draws one bar per entry and judges the screen by
 * a number key or a checksum. Execute clears the result and the wrong answers, then hands over to
 * RunAndJudge. RunStep looks for a 640x480 mode and opens the window, and WindowProc does the
 * drawing on the first paint. The verdict passes between them as the mode result.
 */
#include "video_palette.h"

#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

PaletteTest::PaletteTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Palette Test", 4096),
      ownDraw_(std::make_unique<DDraw>()),
      ownState_(std::make_unique<DDrawState>()) {
    if (!ownDraw_->IsLoaded()) SetModeResult(0);
}

PaletteTest::~PaletteTest() = default;

// The boxes are null until CreateTestRecord has run, and then count as unchecked.
bool PaletteTest::OverrideChecked(bool unattended) const {
    const ZVXCheckBox* box = unattended ? unattended_.get() : interactive_.get();
    return box && box->IsChecked();
}

bool PaletteTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    interactive_ = std::make_unique<ZVXCheckBox>(library, 7196);
    unattended_ = std::make_unique<ZVXCheckBox>(library, 7195);
    bool ok = parameters_->Begin(GetTestId());
    ok = interactive_->Add(2165, 0, 0, 4) && ok;
    ok = unattended_->Add(2166, 0, 0, 4) && ok;
    ok = parameters_->End() && ok;
    Register(0xFFFFFFFCu, false, true);
    return ok;
}

bool PaletteTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    saved_ = ReadDisplayMode();
    NewPassNumber();
    SetWrongAnswers(0);
    DismissSettingsChange();
    RunAndJudge(2303, 7);
    FreeMessageArea();
    return true;
}

int PaletteTest::RunStep() {
    if (!IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
        return GetModeResult();
    }
    // The first depth found is the one that runs. 8 bits comes first, as that is where a realised
    // palette decides the colours; the others are fallbacks.
    for (uint32_t bits : {8u, 32u, 16u, 24u}) {
        ownDraw_->FindDisplayMode(ownState_.get(), 640, 480, bits);
        if (ownState_->modeFound != 1) continue;
        SetCurrentMode({640, 480, bits});
        RunTestWindow(0, title_.c_str(), Proc(), 640, 480, bits);
        break;
    }
    ownState_->modeFound = 0;
    return GetModeResult();
}

int32_t PaletteTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        StartTimer(m.window);
        // Two contexts on one window: the palette goes into dc alone, while paint serves the pass
        // number.
        const plat::Hdc paint = plat::get_dc(m.window);
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!paint || !dc) return 0;
        plat::select_object(paint, plat::get_stock_object(plat::kNullPen));
        plat::Colour entries[236];
        for (uint32_t i = 0; i < 236; ++i) {
            // Ramps of 80, 80 and 76 entries, falling by 3 from 255. Entry 79 is 255 - 237 = 18
            // and entry 235 is 255 - 225 = 30, so the byte can't wrap.
            const uint8_t v = uint8_t(255 - 3 * (i < 80 ? i : i < 160 ? i - 80 : i - 160));
            entries[i] = i < 80 ? plat::rgb(v, 0, 0) : i < 160 ? plat::rgb(0, v, 0) : plat::rgb(0, 0, v);
        }
        const plat::Hgdi palette = plat::create_palette(entries, 236);
        if (!palette) PostStatusTty("Create Failed", -1);
        const plat::Hgdi old = palette ? plat::select_palette(dc, palette, false) : 0;
        if (palette && !old) PostStatusTty("Select Failed", -1);
        plat::realize_palette(dc);
        for (uint32_t i = 0; i < 236; ++i) {
            const plat::Hgdi brush = plat::create_solid_brush(plat::palette_index(uint8_t(i)));
            // Bars are 2 pixels wide: entry 0 covers 80 to 82 and entry 235 covers 550 to 552,
            // inside the 640 columns. The brush names a palette index, so the palette must be
            // realised first.
            plat::fill_rect(dc, {int32_t(80 + 2 * i), 50, int32_t(82 + 2 * i), 400}, brush);
            plat::delete_object(brush);
        }
        plat::set_bk_color(paint, plat::rgb(0, 0, 0));
        plat::set_text_color(paint, plat::rgb(0xFF, 0xFF, 0xFF));
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(paint);
        // A palette still selected into a context can't be properly deleted, so the old one goes
        // back first.
        if (old) plat::select_palette(dc, old, false);
        if (palette) plat::delete_object(palette);
        plat::release_dc(m.window, dc);
        plat::release_dc(m.window, paint);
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
