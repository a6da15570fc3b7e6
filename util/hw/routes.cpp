/*
 * Sends a device-control request to the driver of the running platform kind and folds two result
 * styles into one: the NT route's error code, where 0 is success, and the 9x route's bool both
 * leave routed_request as a bool.
 */
#include "hw/routes.h"

#include "hw/binding.h"
#include "hw/devices.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "zvx_util.h"

namespace zvx::hw {

bool on_nt_route() { return os_kind() == kKindNt; }

uint32_t nt_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                    const char* name) {
    return driver_request(nt_driver(), code, in, in_size, out, out_size, name);
}

bool w9x_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                 const char* name) {
    const plat::Handle device = w9x_device();
    if (device == plat::kInvalidHandle) {
        plat::set_last_error(plat::kErrInvalidHandle);
        return false;
    }
    uint32_t returned = 0;
    if (device_control(device, code, in, in_size, out, out_size, &returned)) return true;
    // Taken before the debug output, which may itself change the last error; it is set again
    // afterwards so the caller sees the request's own code.
    const uint32_t error = plat::last_error();
    if (name) OutputDebugStringW95("%s Failed --> GetLastError: %d\n", name, static_cast<int>(error));
    plat::set_last_error(error);
    return false;
}

bool routed_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                    const char* name) {
    if (!on_nt_route()) return w9x_request(code, in, in_size, out, out_size, name);
    // Without this check nt_request's 0 for a missing driver would compare equal to 0 below and
    // pass as success.
    if (nt_driver() == plat::kInvalidHandle) {
        plat::set_last_error(plat::kErrInvalidHandle);
        return false;
    }
    return nt_request(code, in, in_size, out, out_size, name) == 0;
}

}  // namespace zvx::hw
