// The entry points of an outside driver's stand-in library. Built as the NT
// driver, the service manager's start creates the device and its link and
// the stop removes them; built with VSL_STANDIN_VXD (the 9x device), the
// device exists while the file is loaded, as a dynamically loaded virtual
// device does. One use per library:
//   VSL_STANDIN_DRIVER(MemoryDriver, "VN_MEM.VXD", "\\Device\\Vn_mem0", "\\DosDevices\\Vn_mem0")
#pragma once
#include <memory>

#include "platform/devices.h"

namespace plat {

template <class Driver>
uint32_t standin_driver_start(const char* device, const char* link) {
    uint32_t status = device_create(device, std::make_shared<Driver>());
    if (status != kNtSuccess) return status;
    status = symlink_create(link, device);
    if (status != kNtSuccess) device_delete(device);
    return status;
}

inline void standin_driver_stop(const char* device, const char* link) {
    symlink_delete(link);
    device_delete(device);
}

}  // namespace plat

#ifdef VSL_STANDIN_VXD
#define VSL_STANDIN_DRIVER(Driver, vxd, device, link)                                                           \
    namespace {                                                                                                  \
    struct StandinRegistration {                                                                                 \
        StandinRegistration() {                                                                                  \
            (void)(device), (void)(link); /* the 9x device has no NT names */                                    \
            plat::device_register_standin(vxd, std::make_shared<Driver>());                                      \
        }                                                                                                        \
        ~StandinRegistration() { plat::device_delete("\\Device\\" vxd); }                                        \
    } g_standin_registration;                                                                                    \
    }
#else
#define VSL_STANDIN_DRIVER(Driver, vxd, device, link)                                                           \
    extern "C" __attribute__((visibility("default"))) uint32_t VslDriverEntry(void) {                            \
        return plat::standin_driver_start<Driver>(device, link);                                                 \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) void VslDriverUnload(void) {                               \
        plat::standin_driver_stop(device, link);                                                                 \
    }
#endif
