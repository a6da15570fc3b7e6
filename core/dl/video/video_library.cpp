#include "video_library.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ntpci.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/system.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kIdentifyStatus = 4;

}  // namespace

VideoDiagnosticLibrary::VideoDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kVideoParameterAreaUnits) {
    const plat::OsVersion v = plat::os_version();
    platformId_ = v.platform_id;
    majorVersion_ = v.major;
    minorVersion_ = v.minor;
    if (GetWindowsVersion() == 2) {
        // The PCI BIOS driver is outside the suite; an administrator's run
        // installs its service, as for the other drivers.
        PrepareDriver("VsldiagDevice", "Vsldiag PCI BIOS Device", kNtPciDevice);
        ntPci_ = std::make_unique<NTPCI>();
    }
}

VideoDiagnosticLibrary::~VideoDiagnosticLibrary() = default;

bool VideoDiagnosticLibrary::Initialize() { return DiagnosticLibrary::Initialize(); }

bool VideoDiagnosticLibrary::Identify() {
    const plat::Hdc dc = plat::create_dc("Display");
    const int32_t bits = plat::get_device_caps(dc, plat::kBitsPixel);
    const int32_t planes = plat::get_device_caps(dc, plat::kPlanes);
    plat::delete_dc(dc);
    sixteenColours_ = bits * planes == 4;
    if (sixteenColours_) return false;

    bool result = DiagnosticLibrary::Identify();
    // The drivers' keys that discovery reads, from the active machine's display.
    plat::fill_display_keys();
    result = LockTestParameterArea() && result;
    if (result) {
        DiscoverDisplayHardware(1);
        UnlockTestParameterArea();
    }
    return result;
}

void VideoDiagnosticLibrary::AmendIdentifyFailure(DLReply* reply) {
    if (!sixteenColours_ || !reply) return;
    char refusal[128];
    LoadModuleString(kStrSixteenColours, refusal, sizeof refusal);
    char text[512];
    std::snprintf(text, sizeof text, "%s %s", refusal, GetMsgEx(static_cast<MessageHandle>(reply->message)));
    reply->status = kIdentifyStatus;
    reply->message = static_cast<int32_t>(AddMsgEx(text));
}

int VideoDiagnosticLibrary::DiscoverDisplayHardware(int argument) {
    if (IsWindowsVersion(0x8 | 0x4)) {
        FindController9x(1);
        FindMonitor9x();
        ReadMonitorEdid();
        AddVideoBiosVersion();
        AddVideoMemorySize();
        SaveBusSpeeds();
        AddPciInformation(1);
        SaveAimmBoardByte();
    } else if (IsWindowsVersion(0x2)) {
        const int count = CountVideoControllersNt4();
        for (int n = 1; n <= count; ++n) {
            FindControllerNt4(n);
            if (GetTestingInterface()) AddPciInformation(n);
        }
        if (count == 0) FindControllerNt4(1);
        SaveBusSpeeds();
    } else if (IsWindowsVersion(0x1)) {
        ReadMonitorEdid();
        FindControllersNt5(1);
        SaveBusSpeeds();
        EnumerateDisplayDevices();
        EnumerateDirectDrawDevices();
        FindTvTuner(true);
    }
    uint16_t location = 0;
    Zvx_PCIUnitSearch(0x109E, 0x036E, 0, &location);
    if (location) SaveCfgVerificationItemEx("Haupppauge WinTV Multimedia card", "Model", "Win TV Model 754");
    return argument;
}

VideoDevice* VideoDiagnosticLibrary::CreateDevice(const char* description, const char* keyword) {
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    char title[128];
    LoadModuleString(kStrGraphicsController, title, sizeof title);
    auto* device = new VideoDevice(title, description, keyword, id, this, -1);
    if (!device) return nullptr;
    SetDevice(device, id);
    if (device->IsPresent()) device->Identify();
    return device;
}
