// The base of every video test: the 64-mode table with one check box per
// mode and the option boxes, the loop that runs a full-screen test window
// once per selected mode, display-mode changes, the pass number and the
// key protocols with their prompts, the display power state and a few
// environment helpers.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "video_ddraw.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "platform/gdi.h"

class VideoDevice;

inline constexpr uint32_t kVideoModeRows = 64;
inline constexpr uint32_t kVideoOptionBoxes = 10;
inline constexpr uint32_t kPowerStateFailed = 0x9999;
inline constexpr uint32_t kWmKeyDown = 0x100, kWmTimer = 0x113, kWmPaint = 0x0F;
inline constexpr uint32_t kWmChecksum = 1025;  // the window's checksum message

// One record of the calibration file "VN_VIDEO.DAT": the key (controller,
// checksum test, bits per pixel, width, height) and its checksum.
struct ChecksumRecord {
    uint32_t controller = 0, test = 0, bits = 0, width = 0, height = 0, checksum = 0;
    uint32_t reserved[2] = {0, 0};
    bool SameKey(const ChecksumRecord& o) const {
        return controller == o.controller && test == o.test && bits == o.bits && width == o.width && height == o.height;
    }
};
static_assert(sizeof(ChecksumRecord) == 32);
inline constexpr const char* kChecksumFile = "VN_VIDEO.DAT";
inline constexpr const char* kChecksumTextFile = "vn_video.txt";
// Rewrites "vn_video.txt" from "VN_VIDEO.DAT", one line a record.
void WriteChecksumTextDump();

struct VideoMode {
    uint32_t width = 0, height = 0, bits = 0;
    bool operator==(const VideoMode&) const = default;
};
const VideoMode& VideoModeTableRow(uint32_t row);

enum VideoOption : uint32_t {
    kOptAnalyzeOn, kOptAnalyzeCal, kOptScanAlways, kOptFaultInjection, kOptLogFile, kOptLogTty,
    kOptInteractive, kOptUnattended, kOptCheckAll, kOptHighMode,
};

class VideoTest : public DiagnosticTest {
public:
    // A window procedure of a derived test.
    using TestWindowProc = std::function<int32_t(VideoTest& test, const plat::WindowMessage& message)>;

    VideoTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~VideoTest() override;

    // Parameters (between a derived CreateTestRecord's Begin and End).
    int AddModeParameters(ZVXTestParametersRecord* block);
    bool AddModeCheckBox(ZVXCheckBox* box, uint32_t titleId, uint32_t width, uint32_t height, uint32_t bits);
    // A test with override boxes of its own answers for them.
    virtual bool IsOptionChecked(VideoOption option) const;
    bool IsModeChecked(uint32_t row) const;
    const ZVXCheckBox* GetOptionBox(VideoOption option) const {
        return option < kVideoOptionBoxes ? options_[option].get() : nullptr;
    }
    const ZVXCheckBox* GetModeBox(uint32_t row) const { return row < kVideoModeRows ? modes_[row].get() : nullptr; }

    // Modes.
    int IsModeSupported(uint32_t width, uint32_t height, uint32_t bits) const;
    void NoteHighestMode(uint32_t width, uint32_t height, uint32_t bits);
    const VideoMode& GetHighestMode() const { return highest_; }
    int RunModes(const char* windowClass, TestWindowProc proc);
    int RunModesOnAdapter(const char* windowClass, TestWindowProc proc, const DDGuid* guid);
    void RunMode(uint32_t row, const char* windowClass, const TestWindowProc& proc, const DDGuid* guid);
    int RunTestWindow(int state, const char* windowClass, TestWindowProc proc, uint32_t width, uint32_t height,
                      uint32_t bits);
    int RunTestWindowInMode(int state, const char* windowClass, TestWindowProc proc, uint32_t width,
                            uint32_t height, uint32_t bits, const DDGuid* guid);
    void ChangeDisplayMode(uint32_t width, uint32_t height, uint32_t bits);
    uint32_t FindListedMode(uint32_t width, uint32_t height, uint32_t bits);
    int32_t ChangeToListedMode(uint32_t width, uint32_t height, uint32_t bits);
    void RestoreRegistryMode();
    const VideoMode& GetCurrentMode() const { return current_; }
    const VideoMode& GetWindowMode() const { return windowMode_; }
    void SetRefreshRate(uint32_t hz) { refresh_ = hz; }

    // Prompts and keys.
    void NewPassNumber();
    int GetPassNumber() const { return passNumber_; }
    void DrawPassNumber(plat::Hdc dc);
    void DrawPassNumberForWidth(plat::Hdc dc, uint32_t width);
    void HandleNumberKey(uint32_t key, plat::Window window);
    void HandleYesNoKey(uint32_t key, plat::Window window);
    void DrawYesNoLetters(plat::Hdc dc);
    void DrawYesNoPrompt(plat::Hdc dc);
    void SetModeResult(int result) { modeResult_ = result; }
    int GetModeResult() const { return modeResult_; }
    int GetAnswer() const { return answer_; }
    void SetWrongAnswers(int n) { wrongAnswers_ = n; }
    int GetWrongAnswers() const { return wrongAnswers_; }

    // Screen and environment.
    uint32_t ScreenChecksum();
    uint32_t SurfaceChecksum();
    DDrawState* GetDirectDrawState() const { return state_; }
    DDraw* GetDirectDraw() const { return directDraw_; }
    void AddModeErrorData(ErrorObject* error);
    void AddModeErrorData(VErrorClass* error);
    // Posts the status text, then the error (24, key, key) with the current
    // mode's values: PostError's result (0 without an error list).
    int32_t PostModeError(uint32_t statusId, uint16_t key);
    // The options' prompt rule: the operator decides (a key) rather than the
    // checksum. Nobody can answer a window that no host shows, so without
    // one the checksum decides.
    bool OperatorDecides() const;
    void SetCurrentMode(const VideoMode& m) { current_ = m; }

    // The screen checksum analyser.
    int CompareScreenChecksum(uint32_t checksumTestId, uint32_t checksum);
    uint32_t GetControllerId(uint32_t checksumTestId);
    bool IsCalibrationEnabled() const;
    int LookUpChecksum(const ChecksumRecord& key, uint32_t* checksum);
    int StoreChecksum(const ChecksumRecord& key, uint32_t checksum);
    // Compares two screen dumps pixel by pixel; returns the mismatch count.
    uint32_t AnalyzePixelDifferences(plat::Window window, const char* expected, const char* actual, const char* log,
                                     DDrawState* state);
    uint32_t SetPowerState(uint32_t state);
    void StartTimer(plat::Window window);
    uint32_t GetTimerId() const { return timerId_; }
    bool IsTaskbarSettingValid(plat::Window window);
    int PostToWindowTitled(const char* title, uint32_t message, uint32_t wparam);
    VideoDevice* GetVideoDevice() const { return device_; }
    plat::Window GetTestWindowHandle() const { return window_; }

    // Puts back the display mode and the display time-out a test changed,
    // on every way out of the scope (a terminated test too).
    class RestoreGuard {
    public:
        explicit RestoreGuard(VideoTest& test);
        ~RestoreGuard();
        RestoreGuard(const RestoreGuard&) = delete;
        RestoreGuard& operator=(const RestoreGuard&) = delete;

    private:
        VideoTest& test_;
        VideoMode mode_;
    };

protected:
    // The text of a module string.
    std::string LoadText(uint32_t id) const;
    // BITSPIXEL, HORZRES and VERTRES of a "Display" context.
    VideoMode ReadDisplayMode() const;

private:
    void DrawText(plat::Hdc dc, int32_t x, int32_t y, const char* text, int32_t tenths);

    VideoDevice* device_;
    DDraw* directDraw_;
    DDrawState* state_;
    VideoMode current_, windowMode_, highest_;
    uint32_t refresh_ = 0;
    int modeResult_ = 0, answer_ = 0, wrongAnswers_ = 0, passNumber_ = 0;
    uint32_t timerId_ = 0;
    plat::Window window_ = 0;
    std::unique_ptr<ZVXCheckBox> modes_[kVideoModeRows];
    std::unique_ptr<ZVXCheckBox> options_[kVideoOptionBoxes];
};

// Shows the front end's main window again (minimised, then maximised) after
// a test's full-screen windows are gone; false when there is none.
bool RestoreFrontEndWindow();
