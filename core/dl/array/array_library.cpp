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
constexpr size_t kMaxControllers = 256;

bool IsWin9x() { return GetWindowsVersion() == 1; }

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

bool DriveArrayDiagnosticLibrary::IdentifyControllers() {
    bool result = true;
    int32_t deviceNumber = 1;
    uint16_t handles[kMaxControllers] = {};
    const int32_t count = EnumerateControllers(state_, handles);
    auto identify = state_.Slot<int32_t (*)(int32_t, void*)>(8);
    auto slotOf = state_.Slot<int32_t (*)(int32_t)>(40);
    for (int32_t position = 0; position < count; ++position) {
        const uint16_t h = handles[position];
        if (h == 0) continue;
        // One group node for the library's life, however often it identifies.
        if (!groupMade_) {
            groupIndex_ = AddGroupNode(kStorageCategory, AddModuleMessage(IDS_GROUP, nullptr));
            groupMade_ = true;
        }
        uint8_t controller[kIdentifyControllerSize] = {};
        const int32_t answer = identify ? identify(h, controller) : kFailed;
        // A controller that did not answer tells nothing of its drives.
        if (answer != kDone) {
            OutputDebugStringW95("MOD_ARRAY: controller %u: identify answered %d, no device\n", unsigned(h),
                                 int(answer));
            continue;
        }
        for (uint8_t k = 0; k < controller[0]; ++k) {
            const int32_t slot = slotOf ? slotOf(h) : 255;
            result = CreateLogicalDriveDevice(*this, state_, kDriveArrayTests, groupIndex_, position,
                                              deviceNumber, slot, h, controller, k);
            ++deviceNumber;
        }
    }
    return result;
}
