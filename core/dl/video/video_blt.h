// The Blt Test: the module's tile copied over the screen through fifteen
// raster operations, judged by the digit shown or the checksum.
#pragma once
#include <cstdint>
#include <memory>

#include "video_screen.h"

class BltTest : public ScreenTest {
public:
    BltTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};
