// What the full-screen picture tests share (the Screen Mode Test, its Y/N
// variant, the blit, line and palette tests, each in a file of its own):
// each draws one picture per display mode and is judged by the operator's
// key or by the screen checksum against the calibration file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "video_test_base.h"

// The dump and log names of a mode: ".CAL", ".FAL" and ".LOG".
struct ModeFileNames {
    char cal[32] = {}, fal[32] = {}, log[32] = {};
};
enum class DumpNaming {
    Mode,    // "MODE" + N + bb, 1400x1050 with its depths reversed
    YesNo,   // "MODE" + (20 + N) + bb
    Blt,     // "BLT" + N + bb
};
// False, with the names empty, for a mode outside the numbered resolutions
// (1920x1200 among them): no dump and no analysis then.
bool GetModeFileNames(DumpNaming naming, uint32_t width, uint32_t height, uint32_t bits, ModeFileNames* out);

// Frames, the resolution caption, four colour ramps and eight colour boxes.
void DrawModeTestScreen(VideoTest& test, plat::Window window, plat::Hdc dc);
void DrawColourRamp(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom, plat::Colour colour);
void DrawRectangleOutline(plat::Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The module's tile bitmap (kTile pixels square) drawn into a memory
// context, and the tile copied over the area from (0, 0).
inline constexpr int32_t kTile = 32;
inline constexpr plat::Colour kScreenRed = 0x0000FF;
inline constexpr int32_t kFactoryControls = 12;  // the display mask of the factory controls
void DrawTestTile(plat::Hdc memory);
void DrawTiles(plat::Hdc dc, int32_t right, int32_t bottom);

// What the picture tests share: the parameter block, the failing mode, the
// screen check of the checksum message and the run with its reruns.
class ScreenTest : public VideoTest {
public:
    ScreenTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device, const char* title,
               uint32_t checksumTestId);
    ~ScreenTest() override;

    const VideoMode& GetFailingMode() const { return failing_; }
    ZVXTestParametersRecord* GetParameters() const { return parameters_.get(); }
    const ZVXEditText* GetDisplayText() const { return display_.get(); }

protected:
    // The window procedure of the test's windows.
    virtual int32_t WindowProc(const plat::WindowMessage& m) = 0;
    TestWindowProc Proc();
    // Registers the record with the flags of the test.
    void Register(uint32_t userLevels, bool interactive, bool multithread);
    // The number an edit text holds (0 for none).
    static int32_t NumberOf(const ZVXEditText* edit);
    // The checksum message of the mode, Y/N and blit windows.
    void CheckScreen(plat::Window window, DumpNaming naming, uint32_t waitMs);
    // The checksum message of the line and palette windows (no dumps).
    void CheckScreenSimple(plat::Window window);
    // Posts WM_COMMAND IDNO to a "System Settings Change" box a mode change left.
    void DismissSettingsChange();
    // The run over the modes, then the reruns of an unattended factory
    // failure and the verdict.
    void RunAndJudge(uint32_t failureStatusId, uint16_t key);
    // The record of the blit and line tests: the mode boxes and the factory
    // display text; and their run, after the operator was told to note the
    // numbers shown.
    bool CreatePictureRecord();
    void RunPictureTest(uint32_t failureStatusId, uint16_t key);
    virtual int RunStep();
    virtual int RerunStep();
    bool UnattendedRun() const;
    bool FirstPaint(plat::Window window);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXEditText> display_;
    VideoMode failing_, saved_;
    std::string title_;
    uint32_t checksumTestId_;
    plat::Window painted_ = 0;
};
