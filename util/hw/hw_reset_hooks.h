// Settings of the hardware layer for the library's own tests. Nothing in the
// library calls these.
#pragma once

namespace zvx::hw {

// The 9x device path and helper library name that the next 9x binding uses
// in place of "\\.\vsldiag.vxd" and "ZVX_TH32.DLL"; null restores each.
void set_9x_components_for_test(const char* device_path, const char* helper_library);

}  // namespace zvx::hw
