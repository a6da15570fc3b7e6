// The two routes a hardware request takes to a driver: the NT driver and the
// Windows 9x device. Each request is one device-control call.
#pragma once
#include <cstdint>

namespace zvx::hw {

// NT route: 0 on success, else the error code of the failed call (after the
// failure report, headed by `name`). Without the NT driver: 0 and no call.
uint32_t nt_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                    const char* name);
// 9x route: whether the call succeeded; false at once without the 9x device.
// A failure is reported when a name is given.
bool w9x_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                 const char* name);
// The route of the recorded platform kind. On NT a call without the driver
// fails, so its caller keeps its presets.
bool routed_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                    const char* name);

bool on_nt_route();

}  // namespace zvx::hw
