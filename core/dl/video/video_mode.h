// The Screen Mode Test: the mode test's picture (frames, the resolution,
// colour ramps and boxes) in every chosen mode, judged by the operator's
// digit or the checksum; on the factory line it can first check that the
// display is in the mode its edit boxes name.
#pragma once
#include <cstdint>
#include <memory>

#include "video_screen.h"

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
