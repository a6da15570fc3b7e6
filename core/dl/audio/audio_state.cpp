/*
 * Opens the private audio driver and checks its version, keeping the handle and loaded module
 * until CloseDriver.
 */
#include "audio_state.h"

#include "audio_ids.h"
#include "platform/errors.h"

namespace {

constexpr const char* kDriverDevice = "\\\\.\\vn_audio.VXD";
constexpr const char* kDriverFile = "vn_audio.vxd";
constexpr uint32_t kDriverVersionCode = 0x8001;
constexpr uint32_t kDriverVersion = 201;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kDeleteOnClose = 0x04000000u;

}  // namespace

uint32_t AudioState::OpenDriver(const std::string& modulePath) {
    driver_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // Loading the file is tried just when the device was not found and modulePath has a folder;
    // other errors go straight to IDS_LOG_NO_DRIVER.
    if (driver_ == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound &&
        modulePath.find('/') != std::string::npos) {
        // The slash is kept: "/app/mod.dll" gives "/app/vn_audio.vxd".
        const std::string file = modulePath.substr(0, modulePath.rfind('/') + 1) + kDriverFile;
        driverModule_ = plat::module_load(file.c_str());
        if (driverModule_) driver_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    }
    if (driver_ == plat::kInvalidHandle) {
        if (driverModule_) plat::module_free(driverModule_);
        driverModule_ = 0;
        return IDS_LOG_NO_DRIVER;
    }
    uint32_t version = 0, returned = 0;
    // A failed call or a wrong version returns with the driver still open; CloseDriver releases
    // it.
    if (!plat::device_control(driver_, kDriverVersionCode, nullptr, 0, &version, sizeof version, &returned))
        return IDS_LOG_DRIVER_CALL;
    if (version != kDriverVersion) return IDS_LOG_DRIVER_VERSION;
    return 0;
}

void AudioState::CloseDriver() {
    if (driver_ != plat::kInvalidHandle) plat::device_close(driver_);
    driver_ = plat::kInvalidHandle;
    if (driverModule_) plat::module_free(driverModule_);
    driverModule_ = 0;
}
