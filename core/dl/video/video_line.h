// The Line Test: four fans of lines in four pen styles and colours meeting
// at the screen's centre, judged by the digit shown or the checksum.
#pragma once
#include <cstdint>
#include <memory>

#include "video_screen.h"

class LineTest : public ScreenTest {
public:
    LineTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};
