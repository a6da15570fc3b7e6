#include "array_library.h"

#include "array_device.h"
#include "array_enum.h"
#include "array_ids.h"
#include "array_roster.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace darray;
using namespace krab;

namespace {

constexpr uint32_t kIdentifyControllerSize = 109;
// Drives after a controller that does not answer are numbered from here:
// past any number the machine gives when every controller answers (one
// device each at the most), so a remote list made then never names one of
// them for another drive.
constexpr int32_t kNumbersAfterSilence = kDLMaxDevices;

bool IsWin9x() { return GetWindowsVersion() == 1; }

// Why a controller whose identify failed is not tested: it answered with an
// error of its own, or not at all.
uint32_t SilenceReason(int32_t answer) { return answer == kControllerError ? IDS_CONTROLLER_ERROR : IDS_NOT_ANSWERING; }

}  // namespace

DriveArrayDiagnosticLibrary::DriveArrayDiagnosticLibrary(const char* name, int32_t entryPoint,
                                                         plat::Instance instance, DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParameterAreaUnits) {}

std::string DriveArrayDiagnosticLibrary::InterfaceFolder() const {
    const std::string path = plat::module_path(GetInstance());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DriveArrayDiagnosticLibrary::InterfaceLibraryPath() const {
    return InterfaceFolder() + (IsWin9x() ? "/KRABW95.DLL" : "/KRABNT.DLL");
}

bool DriveArrayDiagnosticLibrary::Initialize() {
    const bool ok = DiagnosticLibrary::Initialize() && state_.Bind(InterfaceLibraryPath(), IsWin9x());
    state_.SetInterfaceReady(ok);
    return true;
}

bool DriveArrayDiagnosticLibrary::Uninitialize() {
    const bool base = DiagnosticLibrary::Uninitialize();
    if (base) state_.Free();
    return true;
}

bool DriveArrayDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (result) {
        if (state_.IsInterfaceReady()) result = IdentifyControllers() && result;
        UnlockTestParameterArea();
    }
    return result;
}

std::string DriveArrayDiagnosticLibrary::DriveKeyword(int32_t number) const {
    if (number < 1) return {};
    char prefix[kDLDeviceKeywordSize] = {};
    LoadModuleString(IDS_DEVICE_KEYWORD, prefix, sizeof prefix);
    const std::string keyword = std::string(prefix) + " " + std::to_string(number);
    // A keyword cut to the field could name another drive.
    return keyword.size() < kDLDeviceKeywordSize ? keyword : std::string();
}

bool DriveArrayDiagnosticLibrary::IdentifyControllers() {
    bool result = true;
    int32_t deviceNumber = 1;
    FoundController found[kMaxControllers] = {};
    const int32_t count = EnumerateControllers(state_, found);
    bool silenceSeen = false;
    auto identify = state_.Slot<int32_t (*)(int32_t, void*)>(8);
    auto slotOf = state_.Slot<int32_t (*)(int32_t)>(40);
    auto keywordOf = [&](uint16_t h) {
        const int32_t number = silenceSeen ? kNumbersAfterSilence + deviceNumber : deviceNumber;
        std::string keyword = DriveKeyword(number);
        if (keyword.empty())
            OutputDebugStringW95("MOD_ARRAY: controller %u: drive %d has no keyword, no device\n", unsigned(h),
                                 int(number));
        return keyword;
    };
    int32_t controllerNumber = 0;
    for (int32_t position = 0; position < count; ++position) {
        const FoundController& c = found[position];
        const uint16_t h = c.handle;
        if (h == 0) continue;
        // One group node for the library's life, however often it identifies.
        if (!groupMade_) {
            groupIndex_ = AddGroupNode(kStorageCategory, AddModuleMessage(IDS_GROUP, nullptr));
            groupMade_ = true;
        }
        // A host has no drive of its own: its arrays follow. One that did not
        // come up is asked nothing: the library would take it for an array
        // controller on the chip's ports.
        if (c.role == FoundController::Role::host) continue;
        const bool hostDown = c.role == FoundController::Role::hostDown;
        ++controllerNumber;
        uint8_t controller[kIdentifyControllerSize] = {};
        const int32_t answer = !hostDown && identify ? identify(h, controller) : kFailed;
        const int32_t slot = slotOf ? slotOf(h) : kNoSlot;
        if (answer != kDone) {
            // In place of its first drive; the drives after it are numbered
            // apart, since its own are not known.
            const std::string keyword = keywordOf(h);
            if (!keyword.empty())
                result = CreateSilentControllerDevice(*this, state_, groupIndex_, {deviceNumber++, controllerNumber},
                                                      keyword.c_str(), slot, h, hostDown, SilenceReason(answer));
            silenceSeen = true;
            continue;
        }
        for (uint8_t k = 0; k < controller[0]; ++k) {
            const std::string keyword = keywordOf(h);
            if (keyword.empty()) continue;
            result = CreateLogicalDriveDevice(*this, state_, kDriveArrayTests, groupIndex_, position,
                                              {deviceNumber++, controllerNumber, k + 1}, keyword.c_str(), slot, h,
                                              controller, k);
        }
    }
    return result;
}
