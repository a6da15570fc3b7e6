#include "video_device.h"

#include <cstring>
#include <strings.h>

#include "dl_test_base.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "video_ids.h"
#include "video_settings.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kListedModesScanned = 2000;

VideoTestFactory g_factories[static_cast<int>(VideoTestKind::Rotation) + 1] = {};

}  // namespace

std::vector<VideoTestRow> PlanVideoTests(const VideoTestConditions& c) {
    std::vector<VideoTestRow> rows;
    if (!c.nt4 && c.present) rows.push_back({VideoTestKind::VRam, 2200, 7006});
    rows.push_back({VideoTestKind::Mode, 2258, 7099});
    rows.push_back({VideoTestKind::YNMode, 2296, 7213});
    if (c.bitBlt) rows.push_back({VideoTestKind::Blt, 2205, 7002});
    rows.push_back({VideoTestKind::Line, 2206, 7001});
    rows.push_back({VideoTestKind::Palette, 2207, 7018});
    if (c.factory && !c.nt4) rows.push_back({VideoTestKind::D3DIm, 2297, 7146});
    const bool openGl = (c.nt4 || c.nt5) && c.factory;
    if (openGl) rows.push_back({VideoTestKind::OGLTx, 2295, 7155});
    if (openGl && c.spanningModeListed) rows.push_back({VideoTestKind::Dual, 2285, 7198});
    rows.push_back({VideoTestKind::PM, 2264, 7145});
    rows.push_back({VideoTestKind::MonitorSerial, 2259, 7100});
    rows.push_back({VideoTestKind::Rotation, 2299, 7256});
    return rows;
}

void SetVideoTestFactory(VideoTestKind kind, VideoTestFactory factory) {
    g_factories[static_cast<int>(kind)] = factory;
}

VideoDevice::VideoDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    TestItemRecord node;
    std::memset(&node, 0, sizeof node);
    node.Reserved = 1;
    node.CategoryMask = kGraphicsMask;
    node.UserLevelMask = 0xFFFFFFFFu;
    node.ItemPrefix = static_cast<int32_t>(GetTitleHandle());
    node.DataItem = static_cast<int32_t>(GetDescriptionHandle());
    node.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof node, node));

    directDraw_ = std::make_unique<DDraw>();
    if (directDraw_->IsLoaded()) {
        present_ = 1;
        state_ = std::make_unique<DDrawState>();
        modeCount_ = directDraw_->CountDisplayModes(state_.get());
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

    VideoTestConditions c;
    c.nt4 = IsWindowsVersion(0x2);
    c.nt5 = IsWindowsVersion(0x1);
    c.factory = GetTestingInterface();
    c.bitBlt = (rasterCaps & plat::kRcBitBlt) != 0;
    c.present = IsPresent();
    if ((c.nt4 || c.nt5) && c.factory)
        c.spanningModeListed = IsDisplayModeListed(640, 960, 8) || IsDisplayModeListed(640, 1440, 8) ||
                               IsDisplayModeListed(640, 1920, 8) || IsDisplayModeListed(1280, 480, 8);
    bool created = false;
    for (const VideoTestRow& row : PlanVideoTests(c)) {
        VideoTestFactory make = g_factories[static_cast<int>(row.kind)];
        if (!make) make = DefaultVideoTestFactory(row.kind);
        if (!make) continue;
        const int32_t id = GetNextTestId();
        if (id < 0) break;
        DiagnosticTest* test = make(row.nameId, row.keywordId, id, this);
        if (!test) continue;
        SetTest(test, id);
        CreateTestRecord(id);
        created = true;
    }
    return created;
}
