#include "hw/devices.h"

#include "platform/errors.h"

namespace zvx {

// No device namespace yet: every open fails as for a driver that is not there.
plat::Handle open_device(const char*) {
    plat::set_last_error(plat::kErrFileNotFound);
    return plat::kInvalidHandle;
}

bool device_control(plat::Handle, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
    if (returned) *returned = 0;
    plat::set_last_error(plat::kErrInvalidHandle);
    return false;
}

void close_device(plat::Handle) {}

}  // namespace zvx
