/*
 * Loads the interface library, takes its call table, registers as a client and supplies the mutex
 * that keeps callers apart. Bind needs its two steps in order, because registering goes through
 * slot 3 of the table that Load fills. The mutex outlives Free and is closed by the destructor.
 */
#include "array_state.h"

#include "platform/clock.h"
#include "platform/sync.h"
#include "zvx_util.h"

namespace darray {

namespace {

constexpr uint32_t kHostPlatform9x = 3, kHostPlatformNt = 2;

}  // namespace

ArrayState::~ArrayState() {
    Free();
    if (interfaceMutex_) plat::close_handle(interfaceMutex_);
}

bool ArrayState::Bind(const std::string& path, bool win9x) { return Load(path) && RegisterClient(win9x); }

bool ArrayState::Load(const std::string& path) {
    interface_ = plat::module_load(path.c_str());
    if (!interface_) {
        OutputDebugStringW95("MOD_ARRAY: no array controller interface library (%s): no drive array is tested\n",
                             path.c_str());
        return false;
    }
    // A failure from here on leaves the library loaded; Free, called by the destructor at the
    // latest, lets it go.
    auto load = reinterpret_cast<krab::LoadCallTableFn>(plat::module_symbol(interface_, "LoadCallTable"));
    if (!load) {
        OutputDebugStringW95("MOD_ARRAY: %s exports no LoadCallTable\n", path.c_str());
        return false;
    }
    if (load(krab::kLibraryVersion, &table_) == 0) {
        OutputDebugStringW95("MOD_ARRAY: LoadCallTable refused version %d\n", int(krab::kLibraryVersion));
        return false;
    }
    return true;
}

bool ArrayState::RegisterClient(bool win9x) {
    krab::HostContext host{};
    host.signature = krab::kHostSignature;
    host.version = krab::kRecordVersion;
    host.platform = win9x ? kHostPlatform9x : kHostPlatformNt;
    auto reg = Slot<int32_t (*)(krab::HostContext*)>(3);
    clientId_ = reg ? uint16_t(reg(&host)) : 0;
    if (!clientId_) OutputDebugStringW95("MOD_ARRAY: the interface library refused the client\n");
    return clientId_ != 0;
}

void ArrayState::Free() {
    if (interface_) plat::module_free(interface_);
    interface_ = 0;
    table_ = {};
}

bool ArrayState::LockInterface() {
    {
        // The guard covers only the creation, so that two first callers share one mutex and nobody
        // waits for the interface while holding it.
        std::lock_guard g(mutexCreation_);
        if (!interfaceMutex_) interfaceMutex_ = plat::create_mutex(false);
    }
    if (!interfaceMutex_) return false;
    return plat::wait_for(interfaceMutex_, kInterfaceLockMs) == plat::kWaitObject0;
}

void ArrayState::UnlockInterface() {
    plat::release_mutex(interfaceMutex_);
    plat::sleep_ms(0);
}

// Positions 0, 0, 1 give 1, 2, 1. The drives of one position must come in a row, since going back
// to it restarts at 1.
int32_t ArrayState::NextDriveOf(int32_t position) {
    if (position != lastPosition_) {
        lastPosition_ = position;
        driveCounter_ = 1;
    } else {
        ++driveCounter_;
    }
    return driveCounter_;
}

}  // namespace darray
