// The Palette Test: 236 palette entries of red, green and blue ramps
// realised and drawn as bars at 640x480, judged by the digit shown or the
// checksum.
#pragma once
#include <cstdint>
#include <memory>

#include "video_screen.h"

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
