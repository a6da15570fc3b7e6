// Queries about the bound driver.
#include "hw/binding.h"
#include "hw/routes.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

extern "C" {

// Both answers rest on the bound driver: a failed version request reads as version 0, and loaded
// means that the NT driver's handle is valid.
uint32_t Zvx_GetDriverVersion(void) {
    uint32_t version = 0;
    if (!zvx::hw::routed_request(vslzvx::IOCTL_VSLZVX_GET_VERSION, nullptr, 0, &version, sizeof version,
                                 "Zvx_GetDriverVersion"))
        return 0;
    return version;
}

bool Zvx_IsVslzvxLoaded(void) { return zvx::hw::nt_driver() != plat::kInvalidHandle; }

}  // extern "C"
