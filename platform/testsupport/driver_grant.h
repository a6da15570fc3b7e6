// For a user who is not an administrator, the machine as an administrator
// left it: the hardware driver's service installed and its device open to
// this user.
#pragma once
#include "platform/devices.h"
#include "platform/services.h"
#include "platform/system.h"

namespace vsltest {

inline void GrantHardwareDriver() {
    if (plat::is_administrator()) return;
    plat::ServiceConfig cfg;
    cfg.name = "Vslzvx";
    cfg.display_name = "Vastel Zvx";
    cfg.image_path = "system32\\drivers\\Vslzvx.sys";
    plat::service_create(cfg);
    plat::set_device_admin_check([] { return true; });
}

}  // namespace vsltest
