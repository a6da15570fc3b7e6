/*
 * Ties one graphics controller to DirectDraw and decides which video tests it gets. Construction
 * loads the DirectDraw helper and counts its display modes, or marks the controller absent after a
 * message box. Identify then gathers the Windows family, factory setting, raster capabilities and
 * listed modes into conditions_ before AddTests goes through the table, an order that matters
 * because the table's rows consult those conditions.
 */
#include "video_device.h"

#include <cstring>
#include <strings.h>

#include "platform/gdi.h"
#include "video_ids.h"
#include "video_settings.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kListedModesScanned = 2000;

}  // namespace

VideoDevice::VideoDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, VideoState& state, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      state_(state),
      tests_(tests) {
    AddOutlineNode(kGraphicsMask);

    directDraw_ = std::make_unique<DDraw>();
    if (directDraw_->IsLoaded()) {
        present_ = 1;
        // The state object is made only when DirectDraw loaded; otherwise GetDirectDrawState
        // returns null and the mode count stays 0.
        ddState_ = std::make_unique<DDrawState>();
        modeCount_ = directDraw_->CountDisplayModes(ddState_.get());
        return;
    }
    plat::message_box(0, "There has been an initialization failure. No tests can be run.", kVideoModuleName,
                      plat::kMbOk);
    present_ = 0;
}

VideoDevice::~VideoDevice() {
    // The tests borrow the helper and the state: they go first.
    StopAllTests();
}

int VideoDevice::IsDisplayModeListed(uint32_t width, uint32_t height, uint32_t bits) {
    VideoDevMode mode;
    for (uint32_t i = 0; i < kListedModesScanned && EnumVideoDisplaySettings(i, &mode); ++i)
        if (mode.width == width && mode.height == height && mode.bitsPerPel == bits) return 1;
    return 0;
}

bool VideoDevice::Identify() {
    DiagnosticDevice::Identify();
    const plat::Hdc info = plat::create_dc("Display");
    const int32_t rasterCaps = plat::get_device_caps(info, plat::kRasterCaps);
    plat::delete_dc(info);
    if (strncasecmp(GetKeyword(), "VIDEO1", 6) != 0) return false;

    VideoTestConditions& c = conditions_;
    c.nt4 = IsWindowsVersion(0x2);
    c.nt5 = IsWindowsVersion(0x1);
    c.factory = GetTestingInterface();
    c.bitBlt = (rasterCaps & plat::kRcBitBlt) != 0;
    c.present = IsPresent();
    c.spanningModeListed = false;
    // The modes are multiples of 640x480, such as 640x1440 for three screens' height. The lists
    // are scanned only on the NT families with factory prompts on; elsewhere the flag stays false.
    if ((c.nt4 || c.nt5) && c.factory)
        c.spanningModeListed = IsDisplayModeListed(640, 960, 8) || IsDisplayModeListed(640, 1440, 8) ||
                               IsDisplayModeListed(640, 1920, 8) || IsDisplayModeListed(1280, 480, 8);
    return AddTests(tests_);
}
