// Devices opened by name ("\\.\Name") inside the utility library, through
// the platform's device namespace.
#pragma once
#include <cstdint>

#include "platform/sync.h"

namespace zvx {

// Open flags, with the values the system's callers pass.
enum : uint32_t {
    kGenericRead = 0x80000000u,
    kGenericWrite = 0x40000000u,
    kShareNone = 0,
    kShareRead = 0x1,
    kShareWrite = 0x2,
    kOpenExisting = 3,
    kFlagDeleteOnClose = 0x04000000u,
};

// plat::kInvalidHandle when the device cannot be opened (plat::last_error()
// says why). A name of a virtual device file ("\\.\vsldiag.vxd") that no
// device answers yet loads that file first, as the 9x family does; opened
// with kFlagDeleteOnClose, the closing of the handle unloads it again.
plat::Handle open_device(const char* name, uint32_t access, uint32_t share, uint32_t flags);
// Read and write, shared for reading, open-existing.
plat::Handle open_device(const char* name);
// A device-control call; false when it fails (plat::last_error() says why).
bool device_control(plat::Handle device, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned);
// A device-control call to a driver: 0 on success, else the error code of
// the failed call (after the failure report, headed by `name`). Without the
// driver (plat::kInvalidHandle): 0 and no call.
uint32_t driver_request(plat::Handle driver, uint32_t code, const void* in, uint32_t in_size, void* out,
                        uint32_t out_size, const char* name);
void close_device(plat::Handle device);

}  // namespace zvx
