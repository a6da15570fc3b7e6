// The device object of one graphics controller: its node in the test tree,
// the DirectDraw helper every video test reaches the screen through, the
// display modes DirectDraw lists and, for the first controller, the tests.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ddraw.h"
#include "dl_device.h"

class DiagnosticTest;

// The rows of the device's test table, in creation order.
enum class VideoTestKind {
    VRam, Mode, YNMode, Blt, Line, Palette, D3DIm, OGLTx, Dual, PM, MonitorSerial, Rotation,
};

struct VideoTestRow {
    VideoTestKind kind;
    uint32_t nameId, keywordId;
};

// What decides the table: the family, FactoryPrompts, the display's raster
// capabilities, the listed modes and whether DirectDraw loaded.
struct VideoTestConditions {
    bool nt4 = false;
    bool nt5 = false;          // Windows 2000 and later
    bool factory = false;
    bool bitBlt = true;
    bool spanningModeListed = false;
    bool present = true;
};
std::vector<VideoTestRow> PlanVideoTests(const VideoTestConditions& c);

// A test's constructor for one row; null: the row has no test in this build.
using VideoTestFactory = DiagnosticTest* (*)(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                              class VideoDevice* device);
void SetVideoTestFactory(VideoTestKind kind, VideoTestFactory factory);
// The constructor this build has for the row; null when none.
VideoTestFactory DefaultVideoTestFactory(VideoTestKind kind);

class VideoDevice : public DiagnosticDevice {
public:
    VideoDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex);
    ~VideoDevice() override;

    // Creates and registers the tests; true when at least one was created.
    bool Identify() override;

    bool IsPresent() const { return present_ != 0; }
    void SetPresent(bool present) { present_ = present ? 1 : 0; }
    DDraw* GetDirectDraw() const { return directDraw_.get(); }
    DDrawState* GetDirectDrawState() const { return state_.get(); }
    uint32_t GetModeCount() const { return modeCount_; }
    // 1 when one of the first 2000 listed display settings has these values.
    static int IsDisplayModeListed(uint32_t width, uint32_t height, uint32_t bits);

private:
    uint8_t present_ = 0;
    std::unique_ptr<DDraw> directDraw_;
    std::unique_ptr<DDrawState> state_;
    uint32_t modeCount_ = 0;
};
