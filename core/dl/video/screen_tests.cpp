/*
 * Draws the pictures of the screen tests and judges them by an operator's key or by a checksum of
 * the display surface. Execute leads to RunStep, which opens a window per mode; the paint handler
 * draws once and then waits for a key or sends kWmChecksum, whose handler sets the mode result and
 * destroys the window. RunAndJudge posts the outcome and, in an unattended factory run, first
 * repeats a failed mode through RerunStep; the Y/N test judges its result itself. The tests share
 * the mode to return to (saved_) and the mode that failed (failing_), so saved_ must be read
 * before the display is switched.
 */
#include "screen_tests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kWmCommand = 0x111;
constexpr uint32_t kIdNo = 7;
constexpr int32_t kFactoryControls = 12;
constexpr uint32_t kReruns = 10;
constexpr uint32_t kMultiAdapter = 3;
// A colour keeps red in its low byte and blue in the third, as DrawColourRamp takes it apart.
constexpr plat::Colour kRed = 0x0000FF;

// The numbered resolutions of the dump names (1920x1200 has none).
constexpr struct {
    // The position counts: entry i becomes number i + 1 in the file name, so inserting or
    // reordering entries would rename the dumps of existing modes.
    uint32_t width, height;
} kNamed[15] = {
    {640, 480},   {720, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 768},  {1280, 1024}, {1400, 1050},
    {1600, 1200}, {1792, 1344}, {1800, 1440}, {1800, 1880}, {1920, 1080}, {1920, 1440}, {2048, 1536},
};

// A depth outside these four gives 0, which makes GetModeFileNames refuse the mode.
uint32_t depth_code(uint32_t bits) {
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// A missing control and a text that is no number both read as 0.
int32_t number_of(const ZVXEditText* edit) { return edit ? std::atoi(edit->GetText()) : 0; }

}  // namespace

// Builds three names that differ in their extension, from a prefix, the resolution's number and a
// two-digit depth code. 1024x768 at 16 bits is number 4 with code 2, hence MODE402.CAL, or
// BLT402.CAL for the Blt Test. An unknown resolution or depth returns false with the names left
// empty, and callers then go without dumps.
bool GetModeFileNames(DumpNaming naming, uint32_t width, uint32_t height, uint32_t bits, ModeFileNames* out) {
    *out = ModeFileNames{};
    uint32_t bb = depth_code(bits);
    uint32_t n = 0;
    for (uint32_t i = 0; i < 15 && !n; ++i)
        if (kNamed[i].width == width && kNamed[i].height == height) n = i + 1;
    if (!n || !bb) return false;
    const char* prefix = naming == DumpNaming::Blt ? "BLT" : "MODE";
    // At 16 bits the code 2 becomes 3, giving MODE803. The test for 8 must come before 20 is
    // added, and the other two namings keep the usual order.
    if (naming == DumpNaming::Mode && n == 8) bb = 5 - bb;  // 1400x1050: the depths run backwards
    // The Y/N dumps share the MODE prefix, so their numbers run from 21 to 35, clear of the 1 to
    // 15 of the Screen Mode Test.
    if (naming == DumpNaming::YesNo) n += 20;
    std::snprintf(out->cal, sizeof out->cal, "%s%u%02u.CAL", prefix, n, bb);
    std::snprintf(out->fal, sizeof out->fal, "%s%u%02u.FAL", prefix, n, bb);
    std::snprintf(out->log, sizeof out->log, "%s%u%02u.LOG", prefix, n, bb);
    return true;
}

// --- the test screen -------------------------------------------------------------
void DrawRectangleOutline(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // A GDI line leaves out its end point, so each corner is drawn as the start of the next side,
    // and the last side ends on a pixel the first one set. The pen selected by the caller is used.
    plat::move_to(dc, left, top);
    plat::line_to(dc, right, top);
    plat::line_to(dc, right, bottom);
    plat::line_to(dc, left, bottom);
    plat::line_to(dc, left, top);
}

void DrawColourRamp(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom, plat::Colour colour) {
    // The strips are sized so that up to 256 shades fit. A ramp 819 wide gets 3-pixel strips, 273
    // of them, and the last 18 are black. One narrower than 256 gets 1-pixel strips and ends
    // before it reaches black.
    int32_t step = (right - left) / 256;
    if (step < 1) step = 1;
    uint32_t r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    // A strip that would pass the right edge is not drawn, so a remainder narrower than one step
    // keeps the background: 1000 wide gives 333 strips and leaves 1 pixel.
    for (int32_t x = left; x + step <= right; x += step) {
        const plat::Hgdi brush = plat::create_solid_brush(plat::rgb(uint8_t(r), uint8_t(g), uint8_t(b)));
        plat::fill_rect(dc, {x, top, x + step, bottom}, brush);
        // Freed within the loop, since a ramp can take hundreds of brushes and GDI handles are
        // limited.
        plat::delete_object(brush);
        // Each channel stops at 0 by itself, so the unsigned values do not wrap. White loses all
        // three together and runs through the greys.
        if (r) --r;
        if (g) --g;
        if (b) --b;
    }
}

// Lays the picture out in fractions of the size the device reports, so the same code serves the
// different resolutions. The checksum covers these pixels: a change to a position, a colour or the
// drawing order also changes the sum that stored values are compared with.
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
    // At 320x200 the caption starts at x 105 instead of 144 and at y 5 instead of 10, which leaves
    // it more room to the right and above the colour boxes at y 20.
    const bool small = w == 320 && h == 200;
    plat::set_bk_color(dc, small ? plat::rgb(0xFF, 0xFF, 0xFF) : plat::rgb(0xC0, 0xC0, 0xC0));
    plat::text_out(dc, small ? at_w(0.33f) : at_w(0.45f), small ? at_h(0.025f) : at_h(0.05f), caption,
                   int32_t(std::strlen(caption)));

    // Each ramp takes an eighth of the height and they start 0.15 of it apart. On 480 lines that
    // is 60 lines of colour every 72, with 12 between.
    const int32_t left = at_w(0.1f), right = at_w(0.9f), tall = at_h(0.125f);
    const struct {
        float top;
        plat::Colour colour;
    } ramps[] = {{0.2f, plat::rgb(255, 0, 0)}, {0.35f, plat::rgb(0, 255, 0)}, {0.5f, plat::rgb(0, 0, 255)},
                 {0.65f, plat::rgb(255, 255, 255)}};
    for (const auto& ramp : ramps) {
        const int32_t top = at_h(ramp.top);
        DrawColourRamp(dc, left, top, right, top + tall, ramp.colour);
        // The outline follows the fill, which would otherwise cover its top and left sides.
        DrawRectangleOutline(dc, left, top, right, top + tall);
    }

    const plat::Colour boxes[] = {plat::rgb(255, 0, 0),   plat::rgb(0, 255, 0),   plat::rgb(0, 0, 255),
                                  plat::rgb(255, 255, 0), plat::rgb(0, 255, 255), plat::rgb(255, 0, 255),
                                  plat::rgb(0, 0, 0),     plat::rgb(255, 255, 255)};
    // Eight boxes of a twentieth of the width, starting at 0.3, end at 0.7 and so sit in the
    // middle: at 640 wide they are 32 each, from 192 to 448.
    const int32_t top = at_h(0.1f), bottom = at_h(0.15f), width = at_w(0.05f);
    int32_t x = at_w(0.3f);
    for (plat::Colour c : boxes) {
        const plat::Hgdi brush = plat::create_solid_brush(c);
        const plat::Hgdi oldBrush = plat::select_object(dc, brush);
        plat::rectangle(dc, x, top, x + width, bottom);
        // GDI does not delete an object that is still selected, so the old brush goes back first.
        plat::select_object(dc, oldBrush);
        plat::delete_object(brush);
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

// The window code hands back a plain VideoTest, and the cast is valid because this procedure is
// passed on by ScreenTest objects alone. It leads to the WindowProc of the concrete test.
VideoTest::TestWindowProc ScreenTest::Proc() {
    return [](VideoTest& t, const plat::WindowMessage& m) { return static_cast<ScreenTest&>(t).WindowProc(m); };
}

// To be called once the parameter block is finished, because its offset is copied into the record
// here. With no block or a negative offset, the value from FillTestItemRecord stays.
void ScreenTest::Register(uint32_t userLevels, bool quick, bool interactive, bool multithread) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kGraphicsMask;
    record.UserLevelMask = userLevels;
    record.QuickTest = quick ? 1 : 0;
    record.LongTest = 1;
    record.InteractiveTest = interactive ? 1 : 0;
    record.MultiThreadTest = multithread ? 1 : 0;
    record.NeedWindowForTest = 1;
    if (parameters_ && parameters_->GetOffset() >= 0)
        record.TestParameterOffset = static_cast<uint32_t>(parameters_->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

// True once for each new window. Windows may send several paints, and a second pass would draw
// again and could send another checksum message to a window that is being judged.
bool ScreenTest::FirstPaint(plat::Window window) {
    if (painted_ == window) return false;
    painted_ = window;
    return true;
}

// A test that is not interactive counts as unattended whatever the option says.
bool ScreenTest::UnattendedRun() const { return !IsInteractive() || IsOptionChecked(kOptUnattended); }

// Looks for the system's dialog up to five times, 10 ms apart, and answers No. The closing 20 ms
// give it time to disappear, as it would otherwise lie over the picture and spoil the checksum. If
// no dialog turns up, the test goes on after about 70 ms.
void ScreenTest::DismissSettingsChange() {
    for (int i = 0; i < 5; ++i) {
        if (PostToWindowTitled("System Settings Change", kWmCommand, kIdNo)) break;
        Sleep(10);
    }
    Sleep(20);
}

// Judges the finished picture by its checksum and closes the window. The order is fixed: take the
// sum, save the calibration dump, compare, and only after a mismatch write on the screen.
void ScreenTest::CheckScreen(plat::Window window, DumpNaming naming, uint32_t waitMs) {
    const VideoMode display = ReadDisplayMode();
    ModeFileNames names;
    const bool named = GetModeFileNames(naming, display.width, display.height, display.bits, &names);
    DDraw* dd = GetDirectDraw();
    DDrawState* state = GetDirectDrawState();
    const bool scanAlways = IsOptionChecked(kOptScanAlways);
    const bool calibrating = IsCalibrationEnabled();
    uint32_t checksum = 0;
    // Here the dump and the sum come from one pass, which also clears the surface; that is why the
    // failure branch below does not dump again. A mode without file names is still summed, with a
    // null name.
    if (scanAlways && dd && state) {
        dd->DumpSumAndClear(state, named ? names.fal : nullptr);
        checksum = state->byteSum;
    } else {
        if (waitMs) Sleep(waitMs);
        checksum = SurfaceChecksum();
    }
    // The .CAL dump saved while calibrating is the picture that a later failure is compared with,
    // pixel by pixel.
    if (calibrating && IsOptionChecked(kOptAnalyzeCal) && named && dd && state) dd->DumpPrimaryAndFill(state, names.cal);
    if (CompareScreenChecksum(checksumTestId_, checksum)) {
        SetModeResult(1);
    } else {
        if (!calibrating && IsOptionChecked(kOptAnalyzeOn) && named && dd && state) {
            // Must precede the caption below, or the red text would appear in the dump as a
            // difference.
            if (!scanAlways) dd->DumpPrimaryAndClear(state, names.fal);
            if (const plat::Hdc dc = plat::get_dc(window)) {
                plat::set_text_color(dc, kRed);
                plat::set_bk_color(dc, plat::rgb(0, 0, 0));
                plat::text_out(dc, 5, 35, "Analyzing Failure", 17);
                plat::release_dc(window, dc);
            }
            AnalyzePixelDifferences(window, names.cal, names.fal, names.log, state);
        }
        // Keeps the mode as read on entry, so that RerunStep can repeat just this one.
        failing_ = display;
        SetModeResult(0);
    }
    // Comes last, because the failure branch still draws in the window and passes it to the
    // analysis.
    plat::destroy_window(window);
}

// The check for the Line and Palette tests, without dumps or analysis. Both start a timer while
// painting, so it is stopped here before its window goes.
void ScreenTest::CheckScreenSimple(plat::Window window) {
    const VideoMode display = ReadDisplayMode();
    if (CompareScreenChecksum(checksumTestId_, SurfaceChecksum())) {
        SetModeResult(1);
    } else {
        failing_ = display;
        SetModeResult(0);
    }
    if (GetTimerId()) plat::kill_timer(GetTimerId());
    plat::destroy_window(window);
}

// Runs the chosen modes once and returns the mode result, where 1 is a pass. The display index is
// checked before the screen is touched, so that early return has nothing to restore. Any other way
// out switches back to saved_.
int ScreenTest::RunStep() {
    const uint32_t index = static_cast<uint32_t>(number_of(display_.get()));
    // A library of another type gives null and so a count of 0. The branch that uses the pointer
    // needs at least three adapters, so it is not reached with null.
    auto* library = dynamic_cast<VideoDiagnosticLibrary*>(GetLibrary());
    const uint32_t adapters = library ? library->GetDisplayAdapterCount() : 0;
    // An adapter count of 0 (no table) accepts every index.
    if (adapters != 0 && index > adapters - 1) {
        SetModeResult(0);
        return 0;
    }
    // With a bad taskbar setting no window opens and the result keeps its value, which is 0 on the
    // first run and so counts as a failure.
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) {
        PromptOkId(2075);
    } else if (adapters < kMultiAdapter) {
        RunModes(title_.c_str(), Proc());
    } else {
        RunModesOnAdapter(title_.c_str(), Proc(), &library->GetDisplayAdapter(index).guid);
    }
    ChangeDisplayMode(saved_.width, saved_.height, saved_.bits);
    RestoreFrontEndWindow();
    return GetModeResult();
}

// Repeats only the mode that failed, not the whole selection. The old result is not cleared first:
// the window's own check replaces it, and if the taskbar prompt appears instead, it stays as it
// was.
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

// Shared by the Blt and Line tests. The controls are added between AddModeParameters and End, and
// the record is registered even if one of them failed; the return value tells the caller.
bool ScreenTest::CreatePictureRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = AddModeParameters(parameters_.get()) != 0;
    display_ = std::make_unique<ZVXEditText>(GetLibrary(), 7263);
    ok = display_->Add(2430, "0", kFactoryControls, 256) && ok;
    ok = parameters_->End() && ok;
    Register(0xFFFFFFFFu, false, !GetTestingInterface(), true);
    return ok;
}

// The result starts at 0, so a run in which no window gets judged ends as a failure. saved_ is
// read before RunAndJudge, since its steps return to that mode.
void ScreenTest::RunPictureTest(uint32_t failureStatusId, uint16_t key) {
    SetModeResult(0);
    saved_ = ReadDisplayMode();
    if (!GetTestingInterface()) plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
    NewPassNumber();
    SetWrongAnswers(0);
    DismissSettingsChange();
    RunAndJudge(failureStatusId, key);
    FreeMessageArea();
}

// Posts one outcome: aborted, passed or failed. Termination is checked after the first run and
// again after the repeats, so that an interrupted run is not judged on a partial result.
void ScreenTest::RunAndJudge(uint32_t failureStatusId, uint16_t key) {
    const int result = RunStep();
    if (CheckTerminate()) {
        PostTestAborted();
        return;
    }
    const bool calibrating = IsCalibrationEnabled(), factory = GetTestingInterface();
    // A calibration run does not pass here even with a result of 1; it goes on to the mode error
    // below.
    if (result == 1 && !calibrating) {
        PostProgress(100, -1);
        PostTestPassed();
        return;
    }
    // A failure "Analyze on Failure" looked at stays a failure.
    const bool analysed = IsOptionChecked(kOptAnalyzeOn);
    bool rerunFailed = false;
    // Up to ten repeats, ended by the first that is not 1. If the first four repeats match and the
    // fifth does not, five were made and the test fails; ten matches let it pass.
    if (UnattendedRun() && !calibrating && factory && !analysed)
        for (uint32_t i = 0; i < kReruns && !rerunFailed && !CheckTerminate(); ++i) rerunFailed = RerunStep() != 1;
    if (CheckTerminate()) {
        PostTestAborted();
        return;
    }
    // Apart from a failed repeat, these conditions mirror the ones above. A run that was not
    // entitled to repeats therefore fails here and does not slip into the passing branch.
    if (rerunFailed || !UnattendedRun() || !factory || calibrating || analysed) {
        PostModeError(failureStatusId, key);
    } else {
        // This pass followed a first failure, so a status line is posted before it.
        PostStatusTtyId(2410, -1);
        PostProgress(100, -1);
        PostTestPassed();
    }
}

// --- Screen Mode Test -----------------------------------------------------------------
ModeTest::ModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Screen Mode Test", 0x4003) {}

ModeTest::~ModeTest() = default;

bool ModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    bool ok = AddModeParameters(parameters_.get()) != 0;
    checkMode_ = std::make_unique<ZVXCheckBox>(library, 7257);
    refresh_ = std::make_unique<ZVXCheckBox>(library, 7262);
    ok = checkMode_->Add(2424, 0, 0, kFactoryControls) && ok;
    ok = refresh_->Add(2462, 0, 0, kFactoryControls) && ok;
    // Keyword and title of the four number fields. Execute reads them by position: width, height,
    // bits and then the refresh rate, so the order must stay.
    const uint32_t editKeys[4][2] = {{7258, 2425}, {7259, 2426}, {7260, 2420}, {7261, 2461}};
    for (int i = 0; i < 4; ++i) {
        edits_[i] = std::make_unique<ZVXEditText>(library, editKeys[i][0]);
        ok = edits_[i]->Add(int32_t(editKeys[i][1]), "0", kFactoryControls, 256) && ok;
    }
    display_ = std::make_unique<ZVXEditText>(library, 7263);
    ok = display_->Add(2430, "0", kFactoryControls, 256) && ok;
    ok = parameters_->End() && ok;
    const bool factory = GetTestingInterface();
    Register(0xFFFFFFFFu, true, !factory, factory);
    return ok;
}

bool ModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    saved_ = ReadDisplayMode();
    bool checked = true;
    if (!GetTestingInterface()) {
        plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
    } else {
        // The rate has to be set before RunAndJudge opens the first window.
        if (refresh_ && refresh_->IsChecked()) SetRefreshRate(static_cast<uint32_t>(number_of(edits_[3].get())));
        if (checkMode_ && checkMode_->IsChecked()) {
            const VideoMode want{uint32_t(number_of(edits_[0].get())), uint32_t(number_of(edits_[1].get())),
                                 uint32_t(number_of(edits_[2].get()))};
            // The wanted mode must be supported and also be the one the display is in now. If not,
            // an error is posted and no picture is shown.
            if (!IsModeSupported(want.width, want.height, want.bits) || !(ReadDisplayMode() == want)) {
                PostStatusTtyId(2428, -1);
                VErrorEventList* list = GetErrorEventList();
                // Without a list, or when it supplies no error object, nothing is posted, but the
                // check still counts as failed.
                if (VErrorClass* error = list ? list->NewError(kVideoErrorFamily, 51, 51) : nullptr) PostError(error);
                checked = false;
            }
        }
    }
    if (checked) {
        NewPassNumber();
        SetWrongAnswers(0);
        DismissSettingsChange();
        RunAndJudge(2316, 13);
    } else if (CheckTerminate()) {
        PostTestAborted();
    }
    FreeMessageArea();
    return true;
}

int32_t ModeTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kRed);
        DrawModeTestScreen(*this, m.window, dc);
        // The number is drawn only for an operator. On an unattended screen its changing digits
        // would alter the checksum.
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        plat::release_dc(m.window, dc);
        // The handler runs inside this call and destroys the window, so the device context had to
        // be released before it.
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreen(m.window, DumpNaming::Mode, 0); return 0;
    default: return 0;
    }
}

// --- Screen Y/N Mode Test --------------------------------------------------------------
YNModeTest::YNModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Screen Y/N Mode Test", 0x4008) {}

bool YNModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = AddModeParameters(parameters_.get()) != 0;
    ok = parameters_->End() && ok;
    Register(0xFFFFFFFCu, false, false, true);
    return ok;
}

// Judges with a single run: a failure is posted at once, without the repeats of RunAndJudge.
bool YNModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    NewPassNumber();
    SetWrongAnswers(0);
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) PromptOkId(2075);
    else RunModes(title_.c_str(), Proc());
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (GetModeResult() != 1 || IsCalibrationEnabled()) {
        PostModeError(2409, 47);
    } else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    FreeMessageArea();
    return true;
}

int32_t YNModeTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        if (!FirstPaint(m.window)) return 0;
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kRed);
        DrawModeTestScreen(*this, m.window, dc);
        // Shown after the picture is drawn and before the letters, so the instruction is read
        // before there is anything to answer.
        if (!GetTestingInterface()) plat::message_box(GetWindow(), LoadText(kStrPressNumber).c_str(), "", plat::kMbOk);
        const bool asks = OperatorDecides();
        if (asks) DrawYesNoLetters(dc);
        plat::release_dc(m.window, dc);
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleYesNoKey(m.wparam, m.window); return 0;
    case kWmChecksum: CheckScreen(m.window, DumpNaming::YesNo, 0); return 0;
    default: return 0;
    }
}

// The module's own tile bitmap: four coloured quarters crossed by a white
// diagonal.
void DrawTestTile(plat::Hdc memory) {
    const plat::Colour quarters[4] = {plat::rgb(0xFF, 0, 0), plat::rgb(0, 0xFF, 0), plat::rgb(0, 0, 0xFF),
                                      plat::rgb(0xFF, 0xFF, 0)};
    for (int q = 0; q < 4; ++q) {
        const plat::Hgdi brush = plat::create_solid_brush(quarters[q]);
        // The remainder picks the column and the quotient the row: q = 2 gives x 0 and y kTile /
        // 2, the blue quarter at the lower left.
        const int32_t x = (q % 2) * kTile / 2, y = (q / 2) * kTile / 2;
        plat::fill_rect(memory, {x, y, x + kTile / 2, y + kTile / 2}, brush);
        plat::delete_object(brush);
    }
    for (int32_t i = 0; i < kTile; ++i) plat::set_pixel(memory, i, i, plat::rgb(0xFF, 0xFF, 0xFF));
}

void DrawTiles(plat::Hdc dc, int32_t right, int32_t bottom) {
    const plat::Hdc memory = plat::create_compatible_dc(dc);
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(dc, kTile, kTile);
    const plat::Hgdi old = plat::select_object(memory, bitmap);
    DrawTestTile(memory);
    // The first tile comes from memory and serves as the source of the others, which are copied
    // from screen to screen. It must therefore be in place before the loop, which skips the
    // position (0, 0).
    plat::bit_blt(dc, 0, 0, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
    plat::select_object(memory, old);
    plat::delete_object(bitmap);
    plat::delete_dc(memory);
    for (int32_t y = 0; y < bottom; y += kTile)
        for (int32_t x = 0; x < right; x += kTile)
            if (x || y) plat::bit_blt(dc, x, y, kTile, kTile, dc, 0, 0, plat::kSrcCopy);
}

// --- Blt Test ---------------------------------------------------------------------------
namespace {

// The order decides which operation lands on which tile, so changing it changes the picture and
// its checksum.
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
        // The pattern operations in kRops, such as kPatCopy and kMergeCopy, mix in the selected
        // brush, so it stays selected until the tiles are finished.
        const plat::Hgdi brush = plat::create_solid_brush(0x32FF9B);
        const plat::Hgdi oldBrush = plat::select_object(dc, brush);
        // A plain first row, whose tile at (0, 0) is the source for the rows below.
        for (int32_t x = 0; x < right; x += kTile) plat::bit_blt(dc, x, 0, kTile, kTile, memory, 0, 0, plat::kSrcCopy);
        // The counter runs on from row to row: with ten tiles in a row, the second one starts at
        // the eleventh operation, and after fifteen the list begins again.
        uint32_t rop = 0;
        for (int32_t y = kTile; y < bottom; y += kTile)
            for (int32_t x = 0; x < right; x += kTile) plat::bit_blt(dc, x, y, kTile, kTile, dc, 0, 0, kRops[rop++ % 15]);
        plat::select_object(memory, oldBitmap);
        plat::delete_object(bitmap);
        plat::delete_dc(memory);
        // An operator gets the pass number. Otherwise the fault option can set one red pixel on
        // top of the finished picture, enough to change the sum.
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        else if (IsOptionChecked(kOptFaultInjection)) plat::set_pixel(dc, 99, 100, kRed);
        plat::select_object(dc, oldBrush);
        plat::delete_object(brush);
        plat::release_dc(m.window, dc);
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    // The 20 ms wait lets the drawing settle before the sum is taken; it is skipped when every
    // screen is scanned.
    case kWmChecksum: CheckScreen(m.window, DumpNaming::Blt, 20); return 0;
    default: return 0;
    }
}

// --- Line Test ---------------------------------------------------------------------------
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
        // Started before the device context is asked for, so an abort can still close the window
        // if there is none.
        StartTimer(m.window);
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!dc) return 0;
        const int32_t right = plat::get_device_caps(dc, plat::kHorzRes), bottom = plat::get_device_caps(dc, plat::kVertRes);
        const int32_t left = 0, top = 0, cx = right / 2, cy = bottom / 2;
        // Solid black, dash-dot red, dotted green and dashed blue pens, 1 pixel wide.
        const struct {
            int32_t style;
            plat::Colour colour;
        } pens[4] = {{0, plat::rgb(0, 0, 0)}, {4, kRed}, {2, plat::rgb(0, 0xFF, 0)}, {1, 0xFF0000}};
        // The fans start from the top, right, bottom and left edge in turn, with a line to the
        // centre every 10 pixels. At 640x480 that makes 64 lines from the top and 48 from the
        // right, all towards (320, 240). Later fans overwrite earlier ones where they meet.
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
            plat::select_object(dc, old);
            plat::delete_object(pen);
        }
        plat::select_object(dc, plat::get_stock_object(plat::kBlackBrush));
        plat::set_bk_color(dc, plat::rgb(0xFF, 0xFF, 0xFF));
        plat::set_text_color(dc, plat::rgb(0, 0, 0));
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(dc);
        plat::release_dc(m.window, dc);
        if (!asks) plat::send_message(m.window, kWmChecksum, 0, 0);
        return 0;
    }
    // An operator's screen would otherwise stay up until a key is pressed, even after the run was
    // aborted.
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

// --- Palette Test ---------------------------------------------------------------------------
PaletteTest::PaletteTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : ScreenTest(nameId, keywordId, testId, device, "Palette Test", 4096),
      ownDraw_(std::make_unique<DDraw>()),
      ownState_(std::make_unique<DDrawState>()) {
    if (!ownDraw_->IsLoaded()) SetModeResult(0);
}

PaletteTest::~PaletteTest() = default;

// A box that has not been created yet counts as not ticked.
bool PaletteTest::OverrideChecked(bool unattended) const {
    const ZVXCheckBox* box = unattended ? unattended_.get() : interactive_.get();
    return box && box->IsChecked();
}

// Offers no choice of modes, since RunStep picks the mode itself; the two boxes are read through
// OverrideChecked.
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
    Register(0xFFFFFFFCu, false, false, true);
    return ok;
}

bool PaletteTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetModeResult(0);
    // RunStep does not use this; it is the mode RerunStep goes back to.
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
    // Takes the first depth the display offers at 640x480, with 8 bits tried first, and shows that
    // one alone. If none is found, no window opens and the result stays at the 0 set by Execute.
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
        // Two contexts on the same window: the palette is selected into dc alone, while the pass
        // number is written through paint with its own colours.
        const plat::Hdc paint = plat::get_dc(m.window);
        const plat::Hdc dc = plat::get_dc(m.window);
        if (!paint || !dc) return 0;
        plat::select_object(paint, plat::get_stock_object(plat::kNullPen));
        plat::Colour entries[236];
        for (uint32_t i = 0; i < 236; ++i) {
            // Each third starts at 255 and falls by 3 per entry. The 80 reds and 80 greens end at
            // 18, the 76 blues at 30.
            const uint8_t v = uint8_t(255 - 3 * (i < 80 ? i : i < 160 ? i - 80 : i - 160));
            entries[i] = i < 80 ? plat::rgb(v, 0, 0) : i < 160 ? plat::rgb(0, v, 0) : plat::rgb(0, 0, v);
        }
        const plat::Hgdi palette = plat::create_palette(entries, 236);
        if (!palette) PostStatusTty("Create Failed", -1);
        const plat::Hgdi old = palette ? plat::select_palette(dc, palette, false) : 0;
        if (palette && !old) PostStatusTty("Select Failed", -1);
        // Maps the selected palette onto the device. The brushes below name entries by index, so
        // they would show other colours if this came later.
        plat::realize_palette(dc);
        for (uint32_t i = 0; i < 236; ++i) {
            const plat::Hgdi brush = plat::create_solid_brush(plat::palette_index(uint8_t(i)));
            // Strips 2 pixels wide, side by side from x 80; the last one, i = 235, covers 550 to
            // 552 and still fits in 640.
            plat::fill_rect(dc, {int32_t(80 + 2 * i), 50, int32_t(82 + 2 * i), 400}, brush);
            plat::delete_object(brush);
        }
        plat::set_bk_color(paint, plat::rgb(0, 0, 0));
        plat::set_text_color(paint, plat::rgb(0xFF, 0xFF, 0xFF));
        const bool asks = OperatorDecides();
        if (asks) DrawPassNumber(paint);
        // The old palette goes back first, as one that is still selected should not be deleted.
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
