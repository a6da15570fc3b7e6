/*
 * Draws the test pictures and judges them by checksum for the tests built on ScreenTest.
 * RunPictureTest saves the display mode and calls RunAndJudge, which shows the picture through
 * RunStep; CheckScreen or CheckScreenSimple compares the checksum, sets the mode result and notes
 * a failing mode in failing_. RerunStep needs that failing_, and both steps need saved_ to put the
 * display back. The drawing functions below and above the class hold no state and restore what
 * they select into a DC.
 */
#include "video_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kWmCommand = 0x111;
constexpr uint32_t kIdNo = 7;
constexpr uint32_t kReruns = 10;
constexpr uint32_t kMultiAdapter = 3;

// The numbered resolutions of the dump names (1920x1200 has none).
constexpr struct {
    uint32_t width, height;
} kNamed[15] = {
    {640, 480},   {720, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 768},  {1280, 1024}, {1400, 1050},
    {1600, 1200}, {1792, 1344}, {1800, 1440}, {1800, 1880}, {1920, 1080}, {1920, 1440}, {2048, 1536},
};

// 0 means an unsupported depth, for which GetModeFileNames returns false.
uint32_t depth_code(uint32_t bits) {
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

}  // namespace

bool GetModeFileNames(DumpNaming naming, uint32_t width, uint32_t height, uint32_t bits, ModeFileNames* out) {
    *out = ModeFileNames{};
    uint32_t bb = depth_code(bits);
    uint32_t n = 0;
    // n is the place in the table counted from 1, which leaves 0 free to mean not found.
    for (uint32_t i = 0; i < 15 && !n; ++i)
        if (kNamed[i].width == width && kNamed[i].height == height) n = i + 1;
    if (!n || !bb) return false;
    const char* prefix = naming == DumpNaming::Blt ? "BLT" : "MODE";
    // Only the Mode names are reversed, so 1400x1050 at 16 bits gives 5 - 2 = 3 and "MODE803.CAL".
    // This must come before 20 is added below, as it tests for the plain number 8.
    if (naming == DumpNaming::Mode && n == 8) bb = 5 - bb;  // 1400x1050: the depths run backwards
    // Yes/No names share the "MODE" prefix; numbers 21 to 35 keep them apart from 1 to 15.
    if (naming == DumpNaming::YesNo) n += 20;
    // 1024x768 at 16 bits is entry 4 with depth code 2, so the Mode name is "MODE402.CAL".
    std::snprintf(out->cal, sizeof out->cal, "%s%u%02u.CAL", prefix, n, bb);
    std::snprintf(out->fal, sizeof out->fal, "%s%u%02u.FAL", prefix, n, bb);
    std::snprintf(out->log, sizeof out->log, "%s%u%02u.LOG", prefix, n, bb);
    return true;
}

// --- the test screen -------------------------------------------------------------
void DrawRectangleOutline(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    plat::move_to(dc, left, top);
    plat::line_to(dc, right, top);
    plat::line_to(dc, right, bottom);
    plat::line_to(dc, left, bottom);
    plat::line_to(dc, left, top);
}

// Fades from colour to black in vertical strips, each channel falling by one per strip and
// stopping at 0. A width of 819 gives strips of 3 pixels, 273 in all; the last 17 come after the
// fade has ended and are black. Below 256 pixels the strips are 1 wide and the fade ends early. A
// remainder narrower than a strip stays unpainted.
void DrawColourRamp(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom, plat::Colour colour) {
    int32_t step = (right - left) / 256;
    if (step < 1) step = 1;
    uint32_t r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    for (int32_t x = left; x + step <= right; x += step) {
        const plat::Hgdi brush = plat::create_solid_brush(plat::rgb(uint8_t(r), uint8_t(g), uint8_t(b)));
        plat::fill_rect(dc, {x, top, x + step, bottom}, brush);
        plat::delete_object(brush);
        if (r) --r;
        if (g) --g;
        if (b) --b;
    }
}

// Places everything as fractions of the size the DC reports, so one layout serves all modes. The
// caption includes that size and depth, which makes the picture differ from mode to mode.
void DrawModeTestScreen(VideoTest&, plat::Window, plat::Hdc dc) {
    const int32_t w = plat::get_device_caps(dc, plat::kHorzRes), h = plat::get_device_caps(dc, plat::kVertRes);
    const int32_t bits = plat::get_device_caps(dc, plat::kBitsPixel);
    const float fw = float(w), fh = float(h);
    auto at_w = [fw](float f) { return int32_t(f * fw); };
    auto at_h = [fh](float f) { return int32_t(f * fh); };
    const plat::Hgdi oldPen = plat::select_object(dc, plat::get_stock_object(plat::kBlackPen));
    for (int32_t inset : {5, 10, 15}) DrawRectangleOutline(dc, inset, inset, w - inset, h - inset);

    char caption[48];
    std::snprintf(caption, sizeof caption, "%d x %d x %d", w, h, bits);
    plat::set_text_color(dc, plat::rgb(0, 0, 0));
    // This one mode gets its caption further left and higher, on white instead of grey.
    const bool small = w == 320 && h == 200;
    plat::set_bk_color(dc, small ? plat::rgb(0xFF, 0xFF, 0xFF) : plat::rgb(0xC0, 0xC0, 0xC0));
    plat::text_out(dc, small ? at_w(0.33f) : at_w(0.45f), small ? at_h(0.025f) : at_h(0.05f), caption,
                   int32_t(std::strlen(caption)));

    const int32_t left = at_w(0.1f), right = at_w(0.9f), tall = at_h(0.125f);
    const struct {
        float top;
        plat::Colour colour;
    } ramps[] = {{0.2f, plat::rgb(255, 0, 0)}, {0.35f, plat::rgb(0, 255, 0)}, {0.5f, plat::rgb(0, 0, 255)},
                 {0.65f, plat::rgb(255, 255, 255)}};
    // At 768 lines the first ramp runs from 153 to 249 and the next starts at 268, so the outlines
    // stay apart.
    for (const auto& ramp : ramps) {
        const int32_t top = at_h(ramp.top);
        DrawColourRamp(dc, left, top, right, top + tall, ramp.colour);
        DrawRectangleOutline(dc, left, top, right, top + tall);
    }

    const plat::Colour boxes[] = {plat::rgb(255, 0, 0),   plat::rgb(0, 255, 0),   plat::rgb(0, 0, 255),
                                  plat::rgb(255, 255, 0), plat::rgb(0, 255, 255), plat::rgb(255, 0, 255),
                                  plat::rgb(0, 0, 0),     plat::rgb(255, 255, 255)};
    // Eight boxes of 5% each, starting at 30%, fill the middle of the screen: at 1024 pixels they
    // are 51 wide and run from 307 to 715.
    const int32_t top = at_h(0.1f), bottom = at_h(0.15f), width = at_w(0.05f);
    int32_t x = at_w(0.3f);
    for (plat::Colour c : boxes) {
        const plat::Hgdi brush = plat::create_solid_brush(c);
        const plat::Hgdi oldBrush = plat::select_object(dc, brush);
        plat::rectangle(dc, x, top, x + width, bottom);
        plat::select_object(dc, oldBrush);
        plat::delete_object(brush);
        // rectangle() leaves out its right and bottom edges, so this outline reaches one pixel
        // further and lies on the next box's left edge.
        DrawRectangleOutline(dc, x, top, x + width, bottom);
        x += width;
    }
    plat::select_object(dc, oldPen);
}

// --- the shared part ------------------------------------------------------------------
ScreenTest::ScreenTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device, const char* title,
                       uint32_t checksumTestId)
    : VideoTest(nameId, keywordId, testId, device), title_(title), checksumTestId_(checksumTestId) {}

ScreenTest::~ScreenTest() = default;

// A missing control or a text that doesn't start with a number counts as 0.
int32_t ScreenTest::NumberOf(const ZVXEditText* edit) { return edit ? std::atoi(edit->GetText()) : 0; }

// The cast holds because the procedure is handed out by a ScreenTest for its own windows; it must
// not be run with another kind of VideoTest.
VideoTest::TestWindowProc ScreenTest::Proc() {
    return [](VideoTest& t, const plat::WindowMessage& m) { return static_cast<ScreenTest&>(t).WindowProc(m); };
}

void ScreenTest::Register(uint32_t userLevels, bool interactive, bool multithread) {
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = userLevels,
                    .interactive = interactive,
                    .window = true,
                    .multiThread = multithread,
                    .parameterOffset = parameters_ ? parameters_->GetOffset() : -1});
}

// True once for each new window. Only the latest handle is remembered, so a caller can draw on
// true and skip the repeated paint messages.
bool ScreenTest::FirstPaint(plat::Window window) {
    if (painted_ == window) return false;
    painted_ = window;
    return true;
}

bool ScreenTest::UnattendedRun() const { return !IsInteractive() || IsOptionChecked(kOptUnattended); }

// Tries up to five times, 10 ms apart, to answer No, then waits 20 ms more in any case. Without
// such a window the call costs about 70 ms and does nothing else.
void ScreenTest::DismissSettingsChange() {
    for (int i = 0; i < 5; ++i) {
        if (PostToWindowTitled("System Settings Change", kWmCommand, kIdNo)) break;
        Sleep(10);
    }
    Sleep(20);
}

// Takes the checksum while the picture is still up, sets the mode result from it and destroys the
// window last. The dumps are extra: they need a named mode, and waitMs counts only when the
// surface is not scanned through a dump.
void ScreenTest::CheckScreen(plat::Window window, DumpNaming naming, uint32_t waitMs) {
    const VideoMode display = ReadDisplayMode();
    ModeFileNames names;
    const bool named = GetModeFileNames(naming, display.width, display.height, display.bits, &names);
    DDraw* dd = GetDirectDraw();
    DDrawState* state = GetDirectDrawState();
    const bool scanAlways = IsOptionChecked(kOptScanAlways);
    const bool calibrating = IsCalibrationEnabled();
    uint32_t checksum = 0;
    if (scanAlways && dd && state) {
        // The sum comes out of the dump itself, in state->byteSum. A mode without a name passes
        // null for the file.
        dd->DumpSumAndClear(state, named ? names.fal : nullptr);
        checksum = state->byteSum;
    } else {
        if (waitMs) Sleep(waitMs);
        checksum = SurfaceChecksum();
    }
    if (calibrating && IsOptionChecked(kOptAnalyzeCal) && named && dd && state) dd->DumpPrimaryAndFill(state, names.cal);
    if (CompareScreenChecksum(checksumTestId_, checksum)) {
        SetModeResult(1);
    } else {
        if (!calibrating && IsOptionChecked(kOptAnalyzeOn) && named && dd && state) {
            // With the scan option on, the .FAL dump was already made above, before the result was
            // known.
            if (!scanAlways) dd->DumpPrimaryAndClear(state, names.fal);
            if (const plat::Hdc dc = plat::get_dc(window)) {
                plat::set_text_color(dc, kScreenRed);
                plat::set_bk_color(dc, plat::rgb(0, 0, 0));
                plat::text_out(dc, 5, 35, "Analyzing Failure", 17);
                plat::release_dc(window, dc);
            }
            AnalyzePixelDifferences(window, names.cal, names.fal, names.log, state);
        }
        // RerunStep repeats exactly this mode.
        failing_ = display;
        SetModeResult(0);
    }
    plat::destroy_window(window);
}

void ScreenTest::CheckScreenSimple(plat::Window window) {
    const VideoMode display = ReadDisplayMode();
    if (CompareScreenChecksum(checksumTestId_, SurfaceChecksum())) {
        SetModeResult(1);
    } else {
        failing_ = display;
        SetModeResult(0);
    }
    // The timer goes before the window does; an id of 0 means there is none to stop.
    if (GetTimerId()) plat::kill_timer(GetTimerId());
    plat::destroy_window(window);
}

int ScreenTest::RunStep() {
    // A negative entry turns into a very large unsigned index, which the range test below refuses
    // when adapters are counted.
    const uint32_t index = static_cast<uint32_t>(NumberOf(display_.get()));
    const VideoState& module = GetVideoDevice()->State();
    const uint32_t adapters = module.adapterCount;
    // An adapter count of 0 (no table) accepts every index.
    if (adapters != 0 && index > adapters - 1) {
        // Nothing has been shown yet, so there is no display mode to restore on this return.
        SetModeResult(0);
        return 0;
    }
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
    } else if (adapters < kMultiAdapter) {
        // With fewer than three adapters the index has only been range-checked; it picks a device
        // in the other branch alone.
        RunModes(title_.c_str(), Proc());
    } else {
        RunModesOnAdapter(title_.c_str(), Proc(), &module.adapters[index].guid);
    }
    // Runs after the taskbar prompt too, and relies on saved_ having been filled before the step.
    ChangeDisplayMode(saved_.width, saved_.height, saved_.bits);
    RestoreFrontEndWindow();
    return GetModeResult();
}

// Repeats only the mode in failing_, not the whole list. If the taskbar prompt is shown instead,
// the mode result keeps its earlier value.
int ScreenTest::RerunStep() {
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
    } else {
        SetCurrentMode(failing_);
        RunTestWindow(0, title_.c_str(), Proc(), failing_.width, failing_.height, failing_.bits);
    }
    ChangeDisplayMode(saved_.width, saved_.height, saved_.bits);
    RestoreFrontEndWindow();
    return GetModeResult();
}

bool ScreenTest::CreatePictureRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = AddModeParameters(parameters_.get()) != 0;
    display_ = std::make_unique<ZVXEditText>(GetLibrary(), 7263);
    // Add and End stand before `&& ok`, so they run even after an earlier part failed.
    ok = display_->Add(2430, "0", kFactoryControls, 256) && ok;
    ok = parameters_->End() && ok;
    // Comes after End, and reads the offset from parameters_. The test counts as interactive only
    // outside the factory interface.
    Register(0xFFFFFFFFu, !GetTestingInterface(), true);
    return ok;
}

void ScreenTest::RunPictureTest(uint32_t failureStatusId, uint16_t key) {
    SetModeResult(0);
    // Must come before the first mode change, since both steps restore the display from saved_.
    saved_ = ReadDisplayMode();
    if (!GetTestingInterface()) plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
    NewPassNumber();
    SetWrongAnswers(0);
    DismissSettingsChange();
    RunAndJudge(failureStatusId, key);
    FreeMessageArea();
}

// Posts exactly one outcome: aborted, passed or a mode error. A calibration run that isn't aborted
// is posted as an error even with a result of 1.
void ScreenTest::RunAndJudge(uint32_t failureStatusId, uint16_t key) {
    const int result = RunStep();
    if (CheckTerminate()) {
        PostTestAborted();
        return;
    }
    const bool calibrating = IsCalibrationEnabled(), factory = GetTestingInterface();
    if (result == 1 && !calibrating) {
        PostProgress(100, -1);
        PostTestPassed();
        return;
    }
    // A failure "Analyze on Failure" looked at stays a failure.
    const bool analysed = IsOptionChecked(kOptAnalyzeOn);
    bool rerunFailed = false;
    // Only an unattended factory run is repeated, up to ten times. The first failed rerun ends the
    // loop and confirms the error; if all ten pass, the first failure is overruled and the test
    // passes with status 2410.
    if (UnattendedRun() && !calibrating && factory && !analysed)
        for (uint32_t i = 0; i < kReruns && !rerunFailed && !CheckTerminate(); ++i) rerunFailed = RerunStep() != 1;
    if (CheckTerminate()) {
        PostTestAborted();
        return;
    }
    if (rerunFailed || !UnattendedRun() || !factory || calibrating || analysed) {
        PostModeError(failureStatusId, key);
    } else {
        PostStatusTtyId(2410, -1);
        PostProgress(100, -1);
        PostTestPassed();
    }
}

// The module's own tile bitmap: four coloured quarters crossed by a white
// diagonal.
void DrawTestTile(plat::Hdc memory) {
    const plat::Colour quarters[4] = {plat::rgb(0xFF, 0, 0), plat::rgb(0, 0xFF, 0), plat::rgb(0, 0, 0xFF),
                                      plat::rgb(0xFF, 0xFF, 0)};
    for (int q = 0; q < 4; ++q) {
        const plat::Hgdi brush = plat::create_solid_brush(quarters[q]);
        // q counts left to right, then down: red and green on top, blue and yellow below. For q =
        // 3 both offsets are kTile / 2.
        const int32_t x = (q % 2) * kTile / 2, y = (q / 2) * kTile / 2;
        plat::fill_rect(memory, {x, y, x + kTile / 2, y + kTile / 2}, brush);
        plat::delete_object(brush);
    }
    for (int32_t i = 0; i < kTile; ++i) plat::set_pixel(memory, i, i, plat::rgb(0xFF, 0xFF, 0xFF));
}

// Draws one tile off screen, copies it to the origin, then fills the area by copying that corner
// within dc. The corner has to be complete and uncovered before the loop starts, as it is the
// source of every other tile.
void DrawTiles(plat::Hdc dc, int32_t right, int32_t bottom) {
    const plat::Hdc memory = plat::create_compatible_dc(dc);
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(dc, kTile, kTile);
    const plat::Hgdi old = plat::select_object(memory, bitmap);
    DrawTestTile(memory);
    plat::bit_blt(dc, 0, 0, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
    plat::select_object(memory, old);
    plat::delete_object(bitmap);
    plat::delete_dc(memory);
    // Steps by whole tiles, so the last column and row may reach past right and bottom. The origin
    // is skipped because it is the source.
    for (int32_t y = 0; y < bottom; y += kTile)
        for (int32_t x = 0; x < right; x += kTile)
            if (x || y) plat::bit_blt(dc, x, y, kTile, kTile, dc, 0, 0, plat::kSrcCopy);
}
