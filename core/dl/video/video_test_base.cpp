/*
 * Runs a test's window full screen in the selected display modes and turns the operator's keys
 * into a verdict. The check boxes built from the tables here decide which rows run; for each one a
 * window is opened, DirectDraw is set up on it, and messages are pumped until a key handler or a
 * termination destroys the window. The verdict travels through modeResult_, where 1 is a pass and
 * 0 a failure that ends the run, and current_ names the mode in hand for the error data. The mode
 * and the display time-out are put back when the run ends.
 */
#include "video_test_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "point_size_font.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_settings.h"
#include "video_vxd.h"
#include "zvx_util.h"
#include "energyctl.h"

namespace {

// The depth stays 0 here and comes from kDepths. Resolution r at depth d is row 4 * r + d in the
// mode table, and the title and keyword tables use the same r and d. So 1024x768x16 is r 3, d 1:
// row 13, title 2144, keyword 7112. A new resolution needs its place in all three tables.
constexpr VideoMode kResolutions[16] = {
    {640, 480, 0},   {720, 480, 0},   {800, 600, 0},   {1024, 768, 0},  {1152, 864, 0},  {1280, 768, 0},
    {1280, 1024, 0}, {1400, 1050, 0}, {1600, 1200, 0}, {1792, 1344, 0}, {1800, 1440, 0}, {1800, 1880, 0},
    {1920, 1080, 0}, {1920, 1200, 0}, {1920, 1440, 0}, {2048, 1536, 0},
};
constexpr uint32_t kDepths[4] = {8, 16, 24, 32};
constexpr uint32_t kTitleIds[16][4] = {
    {2131, 2132, 2133, 2134}, {2135, 2136, 2137, 2138}, {2139, 2140, 2141, 2142}, {2143, 2144, 2145, 2146},
    {2147, 2148, 2149, 2150}, {2456, 2457, 2458, 2459}, {2151, 2152, 2153, 2154}, {2174, 2175, 2176, 2177},
    {2155, 2156, 2157, 2158}, {2190, 2191, 2192, 2193}, {2452, 2453, 2454, 2455}, {2194, 2195, 2196, 2197},
    {2178, 2179, 2180, 2181}, {2186, 2187, 2188, 2189}, {2182, 2183, 2184, 2185}, {2198, 2199, 2450, 2451},
};
// Keywords fall as the depth rises, except in the last row, where they rise, so they have to be
// looked up and cannot be computed.
constexpr uint32_t kKeywordIds[16][4] = {
    {7129, 7128, 7127, 7126}, {7125, 7124, 7123, 7122}, {7121, 7120, 7119, 7118}, {7113, 7112, 7111, 7110},
    {7117, 7116, 7115, 7114}, {7252, 7251, 7250, 7249}, {7109, 7108, 7107, 7106}, {7219, 7218, 7217, 7216},
    {7105, 7104, 7103, 7102}, {7239, 7238, 7237, 7236}, {7247, 7246, 7245, 7244}, {7243, 7242, 7241, 7240},
    {7227, 7226, 7225, 7224}, {7231, 7230, 7229, 7228}, {7223, 7222, 7221, 7220}, {7232, 7233, 7234, 7235},
};
// The position in kOptions is the VideoOption value that IsOptionChecked takes, so reordering the
// rows would change what the options mean.
struct OptionRow {
    uint32_t keyword, title;
    int32_t mask;
};
constexpr OptionRow kOptions[kVideoOptionBoxes] = {
    {7182, 2160, 8}, {7183, 2159, 8}, {7184, 2162, 8}, {7192, 2163, 8}, {7181, 2161, 8},
    {7191, 2164, 8}, {7196, 2165, 4}, {7195, 2166, 4}, {7212, 2390, 4}, {7253, 2416, 4},
};
// Looked at just to decide whether the 640x480x8 box starts checked; these modes are not rows of
// the run.
constexpr VideoMode kSpanningModes[] = {
    {1280, 480, 8},  {1600, 600, 8},  {1536, 1152, 8}, {1600, 1000, 8}, {1600, 1280, 8}, {1920, 1080, 8},
    {1920, 1200, 8}, {2048, 768, 8},  {2304, 864, 8},  {2560, 1024, 8}, {3072, 1152, 8}, {3200, 1000, 8},
    {3200, 1200, 8}, {3200, 1280, 8}, {3840, 1080, 8}, {3840, 1200, 8},
};
constexpr uint32_t kTerminatePollMs = 100;
constexpr uint32_t kModeChangeSettleMs = 1000;
constexpr uint32_t kPowerSettleMs = 2000;

VideoMode g_table[kVideoModeRows];
std::once_flag g_tableOnce;

struct Place {
    int32_t x, y;
};

// Takes the digit keys of the main row and of the number pad, so 0x37 and 0x67 both give 7. The
// result 10 means no digit and can never equal a pass number.
uint32_t Digit(uint32_t key) {
    if (key >= 0x30 && key <= 0x39) return key - 0x30;
    if (key >= 0x60 && key <= 0x69) return key - 0x60;
    return 10;
}

}  // namespace

// The table is filled on the first call, once even with several threads. A row past the end wraps
// round instead of reading outside the table, and the reference stays valid for the life of the
// program.
const VideoMode& VideoModeTableRow(uint32_t row) {
    std::call_once(g_tableOnce, [] {
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t d = 0; d < 4; ++d) g_table[4 * r + d] = {kResolutions[r].width, kResolutions[r].height, kDepths[d]};
    });
    return g_table[row % kVideoModeRows];
}

// The highest mode is worked out here, so the device must already have its mode list: a mode
// listed later does not count. Without a device both pointers are null and no mode is supported.
VideoTest::VideoTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device),
      device_(device),
      directDraw_(device ? device->GetDirectDraw() : nullptr),
      state_(device ? device->GetDirectDrawState() : nullptr) {
    for (uint32_t row = 0; row < kVideoModeRows; ++row) {
        const VideoMode& m = VideoModeTableRow(row);
        NoteHighestMode(m.width, m.height, m.bits);
    }
}

VideoTest::~VideoTest() = default;

// Reads the mode from the display's device context, which gives size and depth but no refresh
// rate.
VideoMode VideoTest::ReadDisplayMode() const {
    const plat::Hdc dc = plat::create_dc("Display");
    VideoMode m{static_cast<uint32_t>(plat::get_device_caps(dc, plat::kHorzRes)),
                static_cast<uint32_t>(plat::get_device_caps(dc, plat::kVertRes)),
                static_cast<uint32_t>(plat::get_device_caps(dc, plat::kBitsPixel))};
    plat::delete_dc(dc);
    return m;
}

// --- parameters -----------------------------------------------------------------
bool VideoTest::AddModeCheckBox(ZVXCheckBox* box, uint32_t titleId, uint32_t width, uint32_t height, uint32_t bits) {
    // The box of the mode now on the display starts checked and has that as its default too. An
    // unsupported mode gets mask 0 and starts unchecked, but its box is still added.
    const bool supported = IsModeSupported(width, height, bits) != 0;
    const VideoMode display = ReadDisplayMode();
    const uint8_t checked = supported && display == VideoMode{width, height, bits} ? 1 : 0;
    return box->Add(static_cast<int32_t>(titleId), checked, checked, supported ? -1 : 0);
}

// Creates new boxes for the options and modes, then adds them to the block, options first. Until
// this has run, IsOptionChecked and IsModeChecked answer false. A null block gives 0 and leaves
// the boxes as they were.
int VideoTest::AddModeParameters(ZVXTestParametersRecord* block) {
    if (!block) return 0;
    const VideoMode display = ReadDisplayMode();
    DiagnosticLibrary* library = GetLibrary();
    for (uint32_t i = 0; i < kVideoOptionBoxes; ++i) options_[i] = std::make_unique<ZVXCheckBox>(library, kOptions[i].keyword);
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t d = 0; d < 4; ++d) modes_[4 * r + d] = std::make_unique<ZVXCheckBox>(library, kKeywordIds[r][d]);
    bool ok = block->Begin(GetTestId());
    // The Add call stands before "&& ok" so that it still runs after an earlier failure; the other
    // way round, one failed box would leave out the rest.
    for (uint32_t i = 0; i < kVideoOptionBoxes; ++i)
        ok = options_[i]->Add(static_cast<int32_t>(kOptions[i].title), 0, 0, kOptions[i].mask) && ok;
    for (uint32_t row = 0; row < kVideoModeRows; ++row) {
        const VideoMode& m = VideoModeTableRow(row);
        const uint32_t title = kTitleIds[row / 4][row % 4];
        if (row != 0) {
            ok = AddModeCheckBox(modes_[row].get(), title, m.width, m.height, m.bits) && ok;
            continue;
        }
        // 640x480x8 is also checked when an 8-bit mode spanning two monitors is offered.
        const bool supported = IsModeSupported(640, 480, 8) != 0;
        // Both grounds for the check mark need 640x480x8 itself to be supported.
        bool checked = supported && display == VideoMode{640, 480, 8};
        for (const VideoMode& s : kSpanningModes) checked = checked || (supported && IsModeSupported(s.width, s.height, s.bits));
        ok = modes_[0]->Add(static_cast<int32_t>(title), checked, checked, supported ? -1 : 0) && ok;
    }
    return ok ? 1 : 0;
}

// False as well for an option out of range or a box not yet created, so it can be asked before the
// parameters exist.
bool VideoTest::IsOptionChecked(VideoOption option) const {
    return option < kVideoOptionBoxes && options_[option] && options_[option]->IsChecked();
}

bool VideoTest::IsModeChecked(uint32_t row) const { return row < kVideoModeRows && modes_[row] && modes_[row]->IsChecked(); }

// --- modes -----------------------------------------------------------------------
int VideoTest::IsModeSupported(uint32_t width, uint32_t height, uint32_t bits) const {
    if (!device_ || !state_) return 0;
    const uint32_t count = device_->GetModeCount();
    // Bounded by the size of the mode array as well as by the device's count, so a larger count
    // cannot lead past the array.
    for (uint32_t i = 0; i < count && i < kDDMaxModes; ++i) {
        if (state_->modeFound == 1) break;
        const DDModeEntry& m = state_->modes[i];
        if (m.width == width && m.height == height && m.bitsPerPixel == bits) return 1;
    }
    return 0;
}

// One larger measure is enough to replace the mode, so the order of the calls matters: after
// 1800x1880x32, a supported 1920x1080x8 takes over by its width alone.
void VideoTest::NoteHighestMode(uint32_t width, uint32_t height, uint32_t bits) {
    if (!IsModeSupported(width, height, bits)) return;
    if (width > highest_.width || height > highest_.height || bits > highest_.bits) highest_ = {width, height, bits};
}

int VideoTest::RunModes(const char* windowClass, TestWindowProc proc) {
    return RunModesOnAdapter(windowClass, std::move(proc), nullptr);
}

// Goes through the table in row order and stops at the first failure or at a termination. The
// result starts at 1, so a run in which no row is selected returns a pass.
int VideoTest::RunModesOnAdapter(const char* windowClass, TestWindowProc proc, const DDGuid* guid) {
    // Takes note of the display mode before anything changes it; its destructor puts it back on
    // each way out of the function.
    RestoreGuard guard(*this);
    modeResult_ = 1;
    bool started = false;
    for (uint32_t row = 0; row < kVideoModeRows && modeResult_ == 1; ++row) {
        if (CheckTerminate()) break;
        current_ = VideoModeTableRow(row);
        const bool high = IsOptionChecked(kOptHighMode);
        // With the high mode option, the mode boxes and the check-all option are ignored and just
        // the row equal to highest_ runs.
        const bool selected = high ? current_ == highest_ : (IsModeChecked(row) || IsOptionChecked(kOptCheckAll));
        if (!selected) continue;
        if (!IsModeSupported(current_.width, current_.height, current_.bits)) {
            modeResult_ = 1;  // a selected mode the display lacks counts as passed
            continue;
        }
        if (!started || modeResult_ == 1) {
            if (guid) RunTestWindowInMode(0, windowClass, proc, current_.width, current_.height, current_.bits, guid);
            else RunTestWindow(0, windowClass, proc, current_.width, current_.height, current_.bits);
        }
        // Prepares the next mode: a new number to ask for, and no wrong answers carried over from
        // this one.
        NewPassNumber();
        wrongAnswers_ = 0;
        started = true;
    }
    return modeResult_;
}

// Runs one row whatever the boxes say, for a caller that picks the mode itself. Unlike the full
// run it takes no restore guard and resets neither the result nor the wrong answers, so that is
// left to the caller. An unsupported mode counts as passed.
void VideoTest::RunMode(uint32_t row, const char* windowClass, const TestWindowProc& proc, const DDGuid* guid) {
    current_ = VideoModeTableRow(row);
    if (IsModeSupported(current_.width, current_.height, current_.bits)) {
        if (guid) RunTestWindowInMode(0, windowClass, proc, current_.width, current_.height, current_.bits, guid);
        else RunTestWindow(0, windowClass, proc, current_.width, current_.height, current_.bits);
    } else {
        modeResult_ = 1;
    }
}

// Changes the desktop mode before the window is opened, while RunTestWindow alone leaves the
// change to DirectDraw. The old mode is not put back here; RunModesOnAdapter has its guard for
// that.
int VideoTest::RunTestWindowInMode(int state, const char* windowClass, TestWindowProc proc, uint32_t width,
                                   uint32_t height, uint32_t bits, const DDGuid* guid) {
    ChangeDisplayMode(width, height, bits);
    windowMode_ = {};
    const int result = RunTestWindow(state, windowClass, std::move(proc), width, height, bits);
    (void)guid;  // one adapter: the primary display driver
    return result;
}

// Blocks until the window is gone and returns the state it was given, unchanged; the verdict is in
// modeResult_. A width of 0 or a missing DirectDraw opens no window.
int VideoTest::RunTestWindow(int state, const char* windowClass, TestWindowProc proc, uint32_t width,
                             uint32_t height, uint32_t bits) {
    // Both ways out below must release this again.
    AcquireTestWindow();
    if (width == 0 || !directDraw_ || !state_) {
        ReleaseTestWindow();
        return state;
    }
    plat::WindowSpec spec;
    spec.class_name = spec.title = windowClass ? windowClass : "";
    spec.topmost = spec.fullscreen = true;
    spec.visible = false;
    spec.background = plat::rgb(0, 0, 0);
    if (plat::os_profile() == plat::OsProfile::Win95) spec.width = width, spec.height = height;
    // The lambda holds proc by reference, which works because this function does not return before
    // the window is destroyed. A window that outlived the call would use a dead reference.
    const plat::Window w = plat::create_surface_window(
        [this, &proc](const plat::WindowMessage& m) { return proc ? proc(*this, m) : 0; }, spec);
    window_ = w;
    windowMode_ = {width, height, bits};

    // Each step runs only if the one before it left kDDOk in the shared state. The order matters:
    // the cooperative level belongs to the window and comes before the mode change, and the
    // primary surface is created in the new mode.
    directDraw_->Create(state_);
    bool ready = state_->result == kDDOk;
    if (ready) {
        directDraw_->SetCooperativeLevel(w, state_, 1);
        ready = state_->result == kDDOk;
    }
    if (ready) {
        directDraw_->SetDisplayMode(state_, width, height, bits, refresh_);
        ready = state_->result == kDDOk;
    }
    if (ready) {
        directDraw_->CreatePrimarySurface(state_);
        ready = state_->result == kDDOk;
    }
    if (ready) {
        plat::show_window(w, plat::kSwShowMaximized);
        plat::show_cursor(false);
        // A terminated test closes its window: the window itself has no time-out.
        const uint32_t poll = plat::set_timer(kTerminatePollMs, [this, w](uint32_t) {
            if (CheckTerminate()) plat::destroy_window(w);
        });
        // The first paint is posted, not called, so that the picture is drawn from the loop below,
        // with the terminate poll already running.
        plat::post_message(w, kWmPaint, 0, 0);
        // Destroying the window is the one way out of this loop, which is why the key handlers and
        // the terminate poll all end in destroy_window.
        while (plat::is_window(w)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        plat::kill_timer(poll);
        // This timer comes from StartTimer. It is stopped here because it would go on posting to a
        // window that no longer exists.
        if (timerId_) plat::kill_timer(timerId_);
        timerId_ = 0;
        plat::show_cursor(true);
    } else if (plat::is_window(w)) {
        // A failed setup never reaches the message loop, so the hidden window has to be destroyed
        // here.
        plat::destroy_window(w);
    }
    // Runs after a failed setup too. Surfaces go before the DirectDraw object they came from, and
    // the handles are cleared because the state belongs to the device and is used again by the
    // next window.
    directDraw_->ReleaseSurfaces(state_);
    directDraw_->Release(state_);
    state_->directDraw = state_->directDraw2 = 0;
    window_ = 0;
    ReleaseTestWindow();
    return state;
}

// Asks for 60 Hz and then waits a second, so that the caller opens its window on a display that
// has settled.
void VideoTest::ChangeDisplayMode(uint32_t width, uint32_t height, uint32_t bits) {
    VideoDevMode mode;
    mode.fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency;
    mode.width = width, mode.height = height, mode.bitsPerPel = bits, mode.frequency = 60;
    ChangeVideoDisplaySettings(&mode, 0);
    Sleep(kModeChangeSettleMs);
}

// The search goes on after a match, so the last of several entries with the same size and depth
// wins; they can differ in refresh rate. With at most 2000 entries looked at, an index can never
// be mistaken for 0xFFFF, the answer for none.
uint32_t VideoTest::FindListedMode(uint32_t width, uint32_t height, uint32_t bits) {
    uint32_t found = 0xFFFF;
    VideoDevMode mode;
    for (uint32_t i = 0; i < 2000 && EnumVideoDisplaySettings(i, &mode); ++i)
        if (mode.bitsPerPel == bits && mode.width == width && mode.height == height) found = i;
    return found;
}

// Sets the listed entry with its own refresh rate, not a fixed 60 Hz. A mode that is not listed
// gives 0xFFFF, which differs from the change results 0, -1 and -2.
int32_t VideoTest::ChangeToListedMode(uint32_t width, uint32_t height, uint32_t bits) {
    const uint32_t index = FindListedMode(width, height, bits);
    if (index == 0xFFFF) return 0xFFFF;
    VideoDevMode mode;
    EnumVideoDisplaySettings(index, &mode);
    return ChangeVideoDisplaySettings(&mode, 0);
}

void VideoTest::RestoreRegistryMode() { ChangeVideoDisplaySettings(nullptr, 0); }

VideoTest::RestoreGuard::RestoreGuard(VideoTest& test) : test_(test), mode_(test.ReadDisplayMode()) {}

// Changes the mode only when it differs from the one noted, and not at all if that one could not
// be read (width 0). The frequency flag is left out, so the refresh rate stays as it is.
VideoTest::RestoreGuard::~RestoreGuard() {
    if (mode_.width && !(test_.ReadDisplayMode() == mode_)) {
        VideoDevMode mode;
        mode.fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight;
        mode.width = mode_.width, mode.height = mode_.height, mode.bitsPerPel = mode_.bits;
        ChangeVideoDisplaySettings(&mode, 0);
    }
    bool restore = false;
    {
        // The lock covers just the reading of the flag. SetPowerState takes the same mutex, which
        // is not recursive, so calling it inside this block would deadlock.
        VideoState& state = test_.GetVideoDevice()->State();
        std::lock_guard g(state.powerMutex);
        restore = state.timeoutSaved;
    }
    if (restore) test_.SetPowerState(1);
}

// --- prompts and keys -----------------------------------------------------------------
void VideoTest::NewPassNumber() {
    // Gives 0 to 9, so one key press can answer it. The seed is in whole seconds, so calls within
    // the same second give the same digit.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    passNumber_ = std::rand() % 10;
}

void VideoTest::DrawText(plat::Hdc dc, int32_t x, int32_t y, const char* text, int32_t tenths) {
    const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", tenths, 0, kFontBold, true);
    plat::select_object(dc, font);
    plat::set_text_color(dc, plat::rgb(0, 0xFF, 0));
    plat::set_bk_color(dc, plat::rgb(0, 0, 0));
    plat::text_out(dc, x, y, text, static_cast<int32_t>(std::strlen(text)));
    // The font must be selected out of the context before it is deleted, as GDI does not delete an
    // object still in use.
    plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
    plat::delete_object(font);
}

void VideoTest::DrawPassNumber(plat::Hdc dc) {
    DrawPassNumberForWidth(dc, static_cast<uint32_t>(plat::system_metric(0)));
}

// Picks a position by width, and by height where several modes share a width: at 1280 the number
// stands at (920, 400) for height 480, (575, 680) for 768 and (575, 775) for other heights. A
// width not listed uses (300, 300). The height is always the screen's own, even if the caller
// passes another width.
void VideoTest::DrawPassNumberForWidth(plat::Hdc dc, uint32_t width) {
    const int32_t height = plat::system_metric(1);
    Place p{300, 300};
    switch (width) {
    case 320: p = {144, 162}; break;
    case 640: p = {304, height == 400 ? 350 : height == 960 ? 920 : height == 1440 ? 1400 : height == 1920 ? 1880 : 410}; break;
    case 720: p = {340, 410}; break;
    case 800: p = {400, 510}; break;
    case 1024: p = {460, 680}; break;
    case 1152: p = {540, 740}; break;
    case 1280: p = height == 480 ? Place{920, 400} : Place{575, height == 768 ? 680 : 775}; break;
    case 1400: p = {700, 800}; break;
    case 1600: p = {800, 850}; break;
    case 1792: p = {820, 870}; break;
    case 1800: p = {840, 880}; break;
    case 1920: p = {900, 950}; break;
    case 2048: p = {950, 1000}; break;
    default: break;
    }
    char digit[4];
    std::snprintf(digit, sizeof digit, "%d", passNumber_);
    DrawText(dc, p.x, p.y, digit, 400);
}

// The number shown passes the mode and F1 (0x70) fails it at once. Each other key, digit or not,
// counts as a wrong answer, and the second one fails the mode.
void VideoTest::HandleNumberKey(uint32_t key, plat::Window window) {
    const uint32_t digit = Digit(key);
    if (digit < 10 && static_cast<int>(digit) == passNumber_) {
        answer_ = modeResult_ = 1;
        plat::destroy_window(window);
        return;
    }
    if (key == 0x70) {
        answer_ = modeResult_ = 0;
        plat::destroy_window(window);
        return;
    }
    char text[96];
    GetLibrary()->LoadModuleString(kStrPressNumber, text, sizeof text);
    // Shown before the count is checked, so the operator sees the message after the second wrong
    // key too.
    plat::message_box(0, text, "", plat::kMbOk);
    if (++wrongAnswers_ >= 2) {
        answer_ = modeResult_ = 0;
        plat::destroy_window(window);
    }
}

// Y passes at once, in either case. The first N draws the prompt and leaves the window open, and
// the second one fails the mode, so a single slip does not fail it. Other keys are ignored and not
// counted.
void VideoTest::HandleYesNoKey(uint32_t key, plat::Window window) {
    if (key == 0x59 || key == 0x79) {
        answer_ = modeResult_ = 1;
        plat::destroy_window(window);
    } else if (key == 0x4E || key == 0x6E) {
        const plat::Hdc dc = plat::get_dc(window);
        DrawYesNoPrompt(dc);
        plat::release_dc(window, dc);
        if (++wrongAnswers_ >= 2) {
            answer_ = modeResult_ = 0;
            plat::destroy_window(window);
        }
    }
}

// The letters stand 55 pixels apart around the chosen position: at width 1024, Y is at x 450 and N
// at 505, both at y 640. Widths without a case, such as 800 and 1400, use (350, 485).
void VideoTest::DrawYesNoLetters(plat::Hdc dc) {
    const int32_t width = plat::system_metric(0), height = plat::system_metric(1);
    Place p{350, 485};
    switch (width) {
    case 320: p = {144, 162}; break;
    case 640: p = height == 400 ? Place{304, 320} : Place{280, 380}; break;
    case 720: p = {290, 380}; break;
    case 1024: p = {460, 640}; break;
    case 1152: p = {530, 740}; break;
    case 1280: p = {580, 870}; break;
    case 1600: p = {775, 1000}; break;
    case 1792: p = {800, 1005}; break;
    case 1800: p = {835, 1075}; break;
    case 1920: p = {875, 1100}; break;
    case 2048: p = {900, 1200}; break;
    default: break;
    }
    DrawText(dc, p.x - 10, p.y, "Y", 400);
    DrawText(dc, p.x + 45, p.y, "N", 400);
}

// Placed to share the screen with the letters: at width 1024 the text starts at x 640 on their
// line, to the right of the N, and in a much smaller font.
void VideoTest::DrawYesNoPrompt(plat::Hdc dc) {
    const int32_t width = plat::system_metric(0), height = plat::system_metric(1);
    Place p{500, 380};
    switch (width) {
    case 320: p = {225, 162}; break;
    case 640: p = {450, height == 400 ? 350 : 380}; break;
    case 800: p = {580, 485}; break;
    case 1024: p = {650, 640}; break;
    case 1152: p = {750, 740}; break;
    case 1280: p = {900, 870}; break;
    case 1600: p = {1000, 1000}; break;
    case 1792: p = {1005, 1005}; break;
    case 1800: p = {1075, 1075}; break;
    case 1920: p = {1100, 1100}; break;
    case 2048: p = {1105, 1105}; break;
    default: break;
    }
    DrawText(dc, p.x - 10, p.y, "Press Y to Pass/ Press N to Fail", 100);
}

// --- screen and environment -------------------------------------------------------------
uint32_t VideoTest::ScreenChecksum() {
    // Reads the whole display, not the test's window, so whatever else is on the screen changes
    // the sum.
    const plat::Hdc dc = plat::create_dc("Display");
    const int32_t width = plat::get_device_caps(dc, plat::kHorzRes), height = plat::get_device_caps(dc, plat::kVertRes);
    // The sum wraps at 32 bits and does not depend on position: the same pixels in another
    // arrangement give the same value. It takes one call per pixel, 786432 of them at 1024x768.
    uint32_t sum = 0;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) sum += plat::get_pixel(dc, x, y);
    plat::delete_dc(dc);
    return sum;
}

// A result of 0 can also mean that there is no DirectDraw to read from.
uint32_t VideoTest::SurfaceChecksum() { return directDraw_ && state_ ? directDraw_->SumPrimaryBytes(state_) : 0; }

// Reports current_, so it must be called before another mode is started. A run that stops on a
// failure leaves the failing mode there.
void VideoTest::AddModeErrorData(ErrorObject* error) {
    if (!error) return;
    error->AddUnsigned16("Width", kStrWidth, static_cast<uint16_t>(current_.width), 0);
    error->AddUnsigned16("Height", kStrHeight, static_cast<uint16_t>(current_.height), 0);
    error->AddUnsigned16("BPP", kStrBpp, static_cast<uint16_t>(current_.bits), 0);
}

void VideoTest::AddModeErrorData(VErrorClass* error) {
    if (!error) return;
    error->AddUnsignedItem16("Width", kStrWidth, static_cast<uint16_t>(current_.width), 0);
    error->AddUnsignedItem16("Height", kStrHeight, static_cast<uint16_t>(current_.height), 0);
    error->AddUnsignedItem16("BPP", kStrBpp, static_cast<uint16_t>(current_.bits), 0);
}

// A status id of 0 skips the status line. The line is posted before the error is created, so it
// appears even when there is no event list and the function returns 0.
int32_t VideoTest::PostModeError(uint32_t statusId, uint16_t key) {
    if (statusId) PostStatusTtyId(statusId, -1);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* error = list ? list->NewError(kVideoErrorFamily, key, key) : nullptr;
    if (!error) return 0;
    AddModeErrorData(error);
    return PostError(error);
}

bool VideoTest::OperatorDecides() const {
    // The unattended option silences an interactive test, but the interactive option overrides it,
    // and a test without a testing interface asks in either case. Even then an operator must be
    // present and the windows visible, or nobody could answer.
    const bool asks = (IsInteractive() && !IsOptionChecked(kOptUnattended)) || !GetTestingInterface() ||
                      IsOptionChecked(kOptInteractive);
    return asks && plat::surfaces_shown() && plat::operator_present();
}

std::string VideoTest::LoadText(uint32_t id) const {
    // Cleared first, so the result is an empty string if the load writes nothing. The buffer
    // limits a text to 599 characters.
    char text[600] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

// Where the version test matches 0x8 or 0x4, the video driver sets the state and its answer is
// returned. Where it matches 0x1, the energy library handles the time-out and the display backend
// sets the state. On other systems nothing happens and the result is 0.
uint32_t VideoTest::SetPowerState(uint32_t state) {
    uint32_t result = 0;
    if (IsWindowsVersion(0x8 | 0x4)) {
        VideoVxd video("\\\\.\\VN_VIDEO.VXD");
        if (!video.IsOpen()) return kPowerStateFailed;
        uint32_t answer = 0;
        video.Control(0x43, &state, 4, &answer, 4);
        return answer;
    }
    if (!IsWindowsVersion(0x1)) return 0;
    const plat::Instance lib = plat::module_load(kEnergyCtlName);
    if (!lib) return 0;
    auto set = reinterpret_cast<EnergySetVideoTimeoutFn>(plat::module_symbol(lib, "SetVideoTimeout"));
    auto get = reinterpret_cast<EnergyGetVideoTimeoutFn>(plat::module_symbol(lib, "GetVideoTimeout"));
    if (set && get) {
        VideoState& module = device_->State();
        std::lock_guard g(module.powerMutex);
        if (state == 1) {
            // Written back only if a time-out was saved. Clearing the flag keeps a second "on"
            // from overwriting a setting the user has changed since.
            if (module.timeoutSaved) set(static_cast<uint32_t>(module.savedTimeout));
            module.timeoutSaved = false;
            plat::display().set_power_state(state);
        } else if (state == 0x101 || state == 0x201 || state == 0x401) {
            // The system's own time-out is kept from ending the state early
            // where it can be changed; where the system or its settings keep
            // it as it is, the state is set all the same.
            int32_t saved = 0;
            // With a time-out of 15, say, the first call saves 15 and sets 2. A second call before
            // the next "on" reads back 2 but keeps 15, so 15 is what returns.
            if (get(&saved) == 0 && set(2) == 0) {
                if (!module.timeoutSaved) module.savedTimeout = saved;  // a second call keeps the first saved value
                module.timeoutSaved = true;
            } else {
                LogMessage(GetLibrary(), "The display time-out could not be changed; the power state is set without it",
                           kDLAllLevels);
            }
            plat::display().set_power_state(state);
            // The module's lock is still held during this pause, so another test's power call
            // waits until the display has settled.
            Sleep(kPowerSettleMs);
        } else {
            result = kPowerStateFailed;
        }
    }
    // The library is loaded anew for each call, so set and get must not be kept beyond this point.
    plat::module_free(lib);
    return result;
}

// Posts a message instead of drawing from the callback, so the work is done in the window
// procedure. timerId_ has room for one timer, which RunTestWindow stops, so call this once per
// window.
void VideoTest::StartTimer(plat::Window window) {
    timerId_ = plat::set_timer(10, [window](uint32_t id) { plat::post_message(window, kWmTimer, id, 0); });
}

bool VideoTest::IsTaskbarSettingValid(plat::Window) {
    // No task bar stays always on top of this system's test windows.
    return true;
}

// A result of 1 means that the window was found and the message posted, not that it has been
// handled.
int VideoTest::PostToWindowTitled(const char* title, uint32_t message, uint32_t wparam) {
    const plat::Window w = plat::find_window(nullptr, title);
    if (!w) return 0;
    plat::post_message(w, message, wparam, 0);
    return 1;
}

// Looks the window up by its class, whatever its title. Minimising it first makes the maximise a
// real change even if it was maximised already.
bool RestoreFrontEndWindow() {
    const plat::Window w = plat::find_window("VSL.Velmoria", nullptr);
    if (!w) return false;
    plat::show_window(w, plat::kSwShowMinimized);
    plat::show_window(w, plat::kSwShowMaximized);
    return true;
}
