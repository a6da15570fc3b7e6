// The MultiMonitor Test: the dual-screen modes the driver lists and the
// boxes choose, each after the operator connects the monitor to the
// controller it names, judged by the digit shown (unattended on the factory
// line, by the checksum).
#pragma once
#include <cstdint>
#include <memory>

#include "video_test_base.h"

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
