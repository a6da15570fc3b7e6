/*
 * Opens, controls and closes device handles on top of the platform layer. When a virtual device is
 * not found, the open loads its module and tries once more. If the handle is delete-on-close, the
 * module is recorded against it in a shared, mutex-guarded table, and closing the handle frees the
 * module. Such handles must therefore be closed through close_device, or the module stays loaded.
 */
#include "hw/devices.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "zvx_util.h"

namespace zvx {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kVxdSuffix = ".vxd";

// Has entries only for handles whose open had to load the module itself.
struct LoadedVxds {
    std::mutex mutex;
    std::map<plat::Handle, plat::Instance> by_handle;  // handles opened delete-on-close
};

LoadedVxds& loaded() {
    static LoadedVxds* l = new LoadedVxds;  // handles may be closed from static destructors
    return *l;
}

// Only s is folded to lower case, so tail must already be lower case.
bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// "\\.\vsldiag.vxd" -> "vsldiag.vxd"; "" for any other name.
std::string vxd_file(const char* name) {
    std::string_view n(name);
    if (n.substr(0, kDevicePrefix.size()) != kDevicePrefix) return {};
    n.remove_prefix(kDevicePrefix.size());
    // The name must be longer than the suffix, so a bare ".vxd" is refused.
    if (n.size() <= kVxdSuffix.size() || !ends_with_ignoring_case(n, kVxdSuffix)) return {};
    // No separators are allowed, so the loader only ever gets a plain file name.
    if (n.find_first_of("\\/") != std::string_view::npos) return {};
    return std::string(n);
}

}  // namespace

plat::Handle open_device(const char* name, uint32_t access, uint32_t share, uint32_t flags) {
    if (!name) {
        plat::set_last_error(plat::kErrInvalidParameter);
        return plat::kInvalidHandle;
    }
    plat::Handle h = plat::device_open(name, access, share, kOpenExisting, flags);
    if (h != plat::kInvalidHandle) return h;

    // A virtual device is loaded by its first open and stays only while a
    // handle holds it.
    const std::string file = vxd_file(name);
    // Only "not found" leads to a load; after any other error, such as denied access, the failed
    // handle goes back as it is.
    if (file.empty() || plat::last_error() != plat::kErrFileNotFound) return h;
    plat::Instance vxd = plat::module_load(file.c_str());
    if (!vxd) {
        plat::set_last_error(plat::kErrFileNotFound);
        return plat::kInvalidHandle;
    }
    h = plat::device_open(name, access, share, kOpenExisting, flags);
    // If the second open failed, the module is freed again. If it succeeded without
    // delete-on-close, the module stays loaded and unrecorded.
    if (h == plat::kInvalidHandle || !(flags & kFlagDeleteOnClose)) {
        // Saved first because freeing the module may overwrite the last error the caller will
        // read.
        const uint32_t error = plat::last_error();
        if (h == plat::kInvalidHandle) plat::module_free(vxd);
        plat::set_last_error(error);
        return h;
    }
    LoadedVxds& l = loaded();
    std::lock_guard lock(l.mutex);
    l.by_handle[h] = vxd;
    return h;
}

plat::Handle open_device(const char* name) {
    return open_device(name, kGenericRead | kGenericWrite, kShareRead, 0);
}

bool device_control(plat::Handle device, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned) {
    return plat::device_control(device, code, in, in_size, out, out_size, returned);
}

uint32_t driver_request(plat::Handle driver, uint32_t code, const void* in, uint32_t in_size, void* out,
                        uint32_t out_size, const char* name) {
    if (driver == plat::kInvalidHandle) return 0;
    uint32_t returned = 0;
    if (device_control(driver, code, in, in_size, out, out_size, &returned)) return 0;
    // Fetched before the debug output, which could change it.
    const uint32_t error = plat::last_error();
    OutputDebugLastError(name ? name : "");
    return error;
}

void close_device(plat::Handle device) {
    if (device == plat::kInvalidHandle) return;
    plat::device_close(device);
    plat::Instance vxd = 0;
    {
        LoadedVxds& l = loaded();
        std::lock_guard lock(l.mutex);
        auto it = l.by_handle.find(device);
        // Most handles need no more than the close: no entry means no module to free.
        if (it == l.by_handle.end()) return;
        vxd = it->second;
        l.by_handle.erase(it);
    }
    // Freed after the device is closed and outside the lock, so unloading does not hold up other
    // opens and closes.
    plat::module_free(vxd);
}

}  // namespace zvx
