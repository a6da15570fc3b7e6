// The Screen Y/N Mode Test: the mode test's picture in every chosen mode,
// the operator answering Y or N (or the checksum deciding).
#pragma once
#include <cstdint>
#include <memory>

#include "video_screen.h"

class YNModeTest : public ScreenTest {
public:
    YNModeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int32_t WindowProc(const plat::WindowMessage& m) override;
};
