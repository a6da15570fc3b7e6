// Devices opened by name ("\\.\Name") inside the utility library.
#pragma once
#include <cstdint>

#include "platform/sync.h"

namespace zvx {

// plat::kInvalidHandle when the device cannot be opened.
plat::Handle open_device(const char* name);
// A device-control call; false when it fails (plat::last_error() says why).
bool device_control(plat::Handle device, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned);
void close_device(plat::Handle device);

}  // namespace zvx
