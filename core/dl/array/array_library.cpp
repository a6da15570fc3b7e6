#include "array_library.h"

#include <cstring>
#include <mutex>

#include "array_device.h"
#include "array_enum.h"
#include "array_ids.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace darray;
using namespace krab;

namespace {

constexpr uint32_t kHostPlatform9x = 3, kHostPlatformNt = 2;
constexpr uint32_t kIdentifyControllerSize = 109;
constexpr size_t kMaxControllers = 256;

DriveArrayDiagnosticLibrary* g_library = nullptr;
plat::Handle g_interfaceMutex = 0;
std::mutex g_mutexCreation;
bool g_groupPending = true;
int32_t g_groupIndex = -1;

bool IsWin9x() { return GetWindowsVersion() == 1; }

}  // namespace

DriveArrayDiagnosticLibrary* ArrayLibrary() { return g_library; }

bool LockArrayInterface() {
    {
        std::lock_guard g(g_mutexCreation);
        if (!g_interfaceMutex) g_interfaceMutex = plat::create_mutex(false);
    }
    if (!g_interfaceMutex) return false;
    return plat::wait_for(g_interfaceMutex, kInterfaceLockMs) == plat::kWaitObject0;
}

void UnlockArrayInterface() {
    plat::release_mutex(g_interfaceMutex);
    plat::sleep_ms(0);
}

DriveArrayDiagnosticLibrary::DriveArrayDiagnosticLibrary(const char* name, int32_t entryPoint,
                                                         plat::Instance instance, DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParameterAreaUnits) {
    g_library = this;
}

DriveArrayDiagnosticLibrary::~DriveArrayDiagnosticLibrary() {
    FreeInterfaceLibrary();
    if (g_library == this) g_library = nullptr;
}

std::string DriveArrayDiagnosticLibrary::InterfaceFolder() const {
    const std::string path = plat::module_path(GetInstance());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DriveArrayDiagnosticLibrary::InterfaceLibraryPath() const {
    return InterfaceFolder() + (IsWin9x() ? "/KRABW95.DLL" : "/KRABNT.DLL");
}

bool DriveArrayDiagnosticLibrary::LoadInterfaceLibrary() {
    const std::string path = InterfaceLibraryPath();
    interface_ = plat::module_load(path.c_str());
    if (!interface_) {
        OutputDebugStringW95("MOD_ARRAY: no array controller interface library (%s): no drive array is tested\n",
                             path.c_str());
        return false;
    }
    auto load = reinterpret_cast<LoadCallTableFn>(plat::module_symbol(interface_, "LoadCallTable"));
    if (!load) {
        OutputDebugStringW95("MOD_ARRAY: %s exports no LoadCallTable\n", path.c_str());
        return false;
    }
    if (load(kLibraryVersion, &table_) == 0) {
        OutputDebugStringW95("MOD_ARRAY: LoadCallTable refused version %d\n", int(kLibraryVersion));
        return false;
    }
    return true;
}

bool DriveArrayDiagnosticLibrary::RegisterInterfaceClient() {
    HostContext host{};
    host.signature = kHostSignature;
    host.version = kRecordVersion;
    host.platform = IsWin9x() ? kHostPlatform9x : kHostPlatformNt;
    auto reg = Slot<int32_t (*)(HostContext*)>(3);
    clientId_ = reg ? uint16_t(reg(&host)) : 0;
    if (!clientId_) OutputDebugStringW95("MOD_ARRAY: the interface library refused the client\n");
    return clientId_ != 0;
}

void DriveArrayDiagnosticLibrary::FreeInterfaceLibrary() {
    if (interface_) plat::module_free(interface_);
    interface_ = 0;
    table_ = {};
}

bool DriveArrayDiagnosticLibrary::Initialize() {
    bool ok = DiagnosticLibrary::Initialize();
    ok = ok && LoadInterfaceLibrary();
    ok = ok && RegisterInterfaceClient();
    ready_ = ok ? 1 : 0;
    return true;
}

bool DriveArrayDiagnosticLibrary::Uninitialize() {
    const bool base = DiagnosticLibrary::Uninitialize();
    if (base) FreeInterfaceLibrary();
    return true;
}

bool DriveArrayDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (result) {
        if (ready_) result = IdentifyControllers() && result;
        UnlockTestParameterArea();
    }
    return result;
}

bool DriveArrayDiagnosticLibrary::IdentifyControllers() {
    bool result = true;
    int32_t deviceNumber = 1;
    uint16_t handles[kMaxControllers] = {};
    const int32_t count = EnumerateControllers(*this, clientId_, handles);
    auto identify = Slot<int32_t (*)(int32_t, void*)>(8);
    auto slotOf = Slot<int32_t (*)(int32_t)>(40);
    for (int32_t position = 0; position < count; ++position) {
        const uint16_t h = handles[position];
        if (h == 0) continue;
        if (g_groupPending) {
            TestItemRecord node{};
            node.Reserved = 1;
            node.CategoryMask = kStorageCategory;
            node.UserLevelMask = 0xFFFFFFFFu;
            node.ItemPrefix = AddModuleMessage(IDS_GROUP, nullptr);
            node.Parent = -1;
            g_groupIndex = AddTestItemEx(sizeof node, node);
            g_groupPending = false;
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
            result = CreateLogicalDriveDevice(*this, g_groupIndex, position, deviceNumber, slot, h, controller, k);
            ++deviceNumber;
        }
    }
    return result;
}
