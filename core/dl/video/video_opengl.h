// The OpenGL 3D Texture Test: a textured cube spun for 200 frames in an
// OpenGL window on a chosen monitor, judged by the operator's digit or by
// the screen checksum.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video_gl_context.h"
#include "video_test_base.h"

// A texture read from a Windows bitmap file: rows of RGB bytes, each row
// (width x 3 + 3) rounded down to 4 bytes; empty when the file is missing
// or no bitmap.
struct GlTexture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
GlTexture ReadTextureBitmap(const std::string& path);

struct MonitorRecord {
    int32_t left, top, right, bottom;          // the monitor
    int32_t workLeft, workTop, workRight, workBottom;
    uint32_t flags;                            // 1: the primary monitor
    int32_t vertRes, horzRes;
};

class OGLTxTest : public VideoTest {
public:
    OGLTxTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~OGLTxTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const std::vector<MonitorRecord>& GetMonitors() const { return monitors_; }
    const ZVXEditText* GetDisplayText() const { return display_.get(); }
    const ZVXCheckBox* GetBox(int i) const { return boxes_[i].get(); }  // Interactiv, Unattended, ConvertText, PrimDisp
    bool IsOptionChecked(VideoOption option) const override;

private:
    void RecordMonitors();
    void RunWindow();
    int32_t WindowProc(const plat::WindowMessage& m);
    void Size(int32_t width, int32_t height);
    void Projection();
    void DrawCube();
    void BuildTexture();

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> boxes_[4];
    std::unique_ptr<ZVXEditText> display_;
    float angleX_ = 0, angleY_ = 0;
    int32_t clientWidth_ = 0, clientHeight_ = 1;
    std::vector<MonitorRecord> monitors_;
    int32_t primaryWidth_ = 0, primaryHeight_ = 0;
    uint32_t displayIndex_ = 0;
    bool onPrimary_ = false;
    int32_t monitorWidth_ = 0;
    uint32_t textureList_ = 0;
    GlWindowContext gl_;
    plat::Window painted_ = 0;
};
