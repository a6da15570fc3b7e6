// The Rotation Test: a rotating tablet's screen with four spots the
// digitizer pen must circle, then the digit shown.
#pragma once
#include <cstdint>
#include <memory>

#include "video_test_base.h"

inline constexpr uint32_t kWmMouseMove = 0x200, kWmNcMouseMove = 0xA0;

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
