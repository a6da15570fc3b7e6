/*
 * Opens the disk driver, loading its file by hand if the device name is not found, and accepts a
 * single driver version.
 */
#include "disk_state.h"

#include "disk_ids.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kDeleteOnClose = 0x04000000;
constexpr uint32_t kOpenExisting = 3;
constexpr const char* kDriverDevice = "\\\\.\\vn_disk.VXD";
constexpr const char* kDriverFile = "vn_disk.vxd";
constexpr uint32_t kVersionControl = 0x8001;
constexpr uint32_t kDriverVersion = 104;

}  // namespace

uint32_t DiskState::OpenDriver() {
    driver_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // Any other open error skips the load and is reported as a driver that cannot be opened.
    if (driver_ == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound) {
        driverModule_ = plat::module_load(kDriverFile);
        if (driverModule_) driver_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
        // A module whose device still does not open is freed at once, so driverModule_ stays set
        // only beside an open handle.
        if (driver_ == plat::kInvalidHandle && driverModule_) {
            plat::module_free(driverModule_);
            driverModule_ = 0;
        }
    }
    if (driver_ == plat::kInvalidHandle) return kStrCannotOpenDriver;
    uint32_t version = 0, got = 0;
    if (!plat::device_control(driver_, kVersionControl, nullptr, 0, &version, sizeof version, &got))
        return kStrDriverControlFailed;
    // The handle remains open on this return, so CloseDriver is still needed.
    if (version != kDriverVersion) return kStrWrongDriverVersion;
    return 0;
}

bool DiskState::CloseDriver() {
    if (driver_ == plat::kInvalidHandle) return false;
    const bool ok = plat::device_close(driver_);
    driver_ = plat::kInvalidHandle;
    // The module goes after the handle, which depends on the loaded driver.
    if (driverModule_) plat::module_free(driverModule_);
    driverModule_ = 0;
    return ok;
}

bool PciPresent(uint16_t vendor, uint16_t device) {
    uint16_t location = 0;
    return Zvx_PCIUnitSearch(vendor, device, 0, &location) == ZVX_PCI_SUCCESSFUL;
}
