// The full-screen picture tests: the Screen Mode Test, its Y/N variant and
// the line and palette drawing tests. Each draws one picture per display
// mode and is judged by the operator's key or by the screen checksum
// against the calibration file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "video_test.h"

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
    void Register(uint32_t userLevels, bool quick, bool interactive, bool multithread);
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

class ModeTest : public ScreenTest {
public:
    ModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~ModeTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int RunScreenModes() { return RunStep(); }
    int RerunFailedMode() { return RerunStep(); }
    const ZVXCheckBox* GetCheckModeBox() const { return checkMode_.get(); }
    const ZVXEditText* GetEdit(int i) const { return edits_[i].get(); }

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;

private:
    std::unique_ptr<ZVXCheckBox> checkMode_, refresh_;
    std::unique_ptr<ZVXEditText> edits_[4];  // Width, Height, BPP, Rate
};

class YNModeTest : public ScreenTest {
public:
    YNModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};

class BltTest : public ScreenTest {
public:
    BltTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};

class LineTest : public ScreenTest {
public:
    LineTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};

class PaletteTest : public ScreenTest {
public:
    PaletteTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~PaletteTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool OverrideChecked(bool unattended) const;
    // The two override boxes are the test's own.
    bool IsOptionChecked(VideoOption option) const override {
        if (option == kOptInteractive) return OverrideChecked(false);
        if (option == kOptUnattended) return OverrideChecked(true);
        return VideoTest::IsOptionChecked(option);
    }

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
    int RunStep() override;
    int RerunStep() override { return RunStep(); }

private:
    std::unique_ptr<ZVXCheckBox> interactive_, unattended_;
    std::unique_ptr<DDraw> ownDraw_;
    std::unique_ptr<DDrawState> ownState_;
};
