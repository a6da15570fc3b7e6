// The interactive screen tests of several monitors and of a rotating
// tablet: the MultiMonitor Test over the dual-screen modes the driver lists
// and the Rotation Test with the digitizer pen's four spots.
#pragma once
#include <cstdint>
#include <memory>

#include "video_test.h"

inline constexpr uint32_t kWmMouseMove = 0x200, kWmNcMouseMove = 0xA0;

class DualTest : public VideoTest {
public:
    DualTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~DualTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The box of a dual-screen mode, null when that mode is not listed.
    const ZVXCheckBox* GetModeBox(int i) const { return boxes_[i].get(); }

private:
    void RunWindow();
    int32_t WindowProc(const plat::WindowMessage& m);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> boxes_[4];
    plat::Window painted_ = 0;
};

class RotationTest : public VideoTest {
public:
    RotationTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~RotationTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // A pen position in screen coordinates.
    void PenAt(int32_t x, int32_t y);
    bool DotsCircled() const { return dots_ != 0; }
    uint32_t SpotCount(int i) const { return spots_[i]; }

private:
    int32_t WindowProc(const plat::WindowMessage& m);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<DDraw> ownDraw_;
    std::unique_ptr<DDrawState> ownState_;
    uint32_t spots_[4] = {};
    uint8_t dots_ = 0;
    plat::Window painted_ = 0;
};
