// The device object of one graphics controller: its node in the test tree,
// the module's state, the DirectDraw helper every video test reaches the
// screen through, the display modes DirectDraw lists and, for the first
// controller, the tests of its table.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_device.h"
#include "video_ddraw.h"
#include "video_state.h"

// What decides which rows of the table the first controller has: the
// family, FactoryPrompts, the display's raster capabilities, the listed
// modes and whether DirectDraw loaded.
struct VideoTestConditions {
    bool nt4 = false;
    bool nt5 = false;          // Windows 2000 and later
    bool factory = false;
    bool bitBlt = true;
    bool spanningModeListed = false;
    bool present = true;
};

class VideoDevice : public DiagnosticDevice {
public:
    VideoDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, VideoState& state, DLTestTable tests);
    ~VideoDevice() override;

    // The first controller ("VIDEO1") reads its conditions and adds the
    // tests of its table that they allow; true when every one was added.
    // The others have no tests (false).
    bool Identify() override;

    VideoState& State() const { return state_; }
    // What Identify read; the rows' conditions look here.
    const VideoTestConditions& Conditions() const { return conditions_; }
    void SetConditions(const VideoTestConditions& c) { conditions_ = c; }
    bool IsPresent() const { return present_ != 0; }
    void SetPresent(bool present) { present_ = present ? 1 : 0; }
    DDraw* GetDirectDraw() const { return directDraw_.get(); }
    DDrawState* GetDirectDrawState() const { return ddState_.get(); }
    uint32_t GetModeCount() const { return modeCount_; }
    // 1 when one of the first 2000 listed display settings has these values.
    static int IsDisplayModeListed(uint32_t width, uint32_t height, uint32_t bits);

private:
    VideoState& state_;
    DLTestTable tests_;
    VideoTestConditions conditions_;
    uint8_t present_ = 0;
    std::unique_ptr<DDraw> directDraw_;
    std::unique_ptr<DDrawState> ddState_;
    uint32_t modeCount_ = 0;
};
