// The VRAM Test: the frame buffer's visible bytes written with eight
// patterns and read back through DirectDraw, in the first of its seven
// modes that the display lists.
#pragma once
#include <cstdint>
#include <memory>

#include "video_test_base.h"

class VRAMTest : public VideoTest {
public:
    VRAMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~VRAMTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One run over the visible bytes: 1 when every byte read back as written.
    int RunMemoryTest();

private:
    // Locks the surface, walks the visible bytes and unlocks; false when a
    // lock or unlock failed.
    template <class F>
    bool Walk(DDrawState* s, const VideoMode& mode, F f);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<DDraw> ownDraw_;
    std::unique_ptr<DDrawState> ownState_, runState_;
};
