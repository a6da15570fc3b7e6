/*
 * Opens and closes the input driver and holds its handle and module between the two calls. A
 * failed OpenDriver can leave either one stored; CloseDriver, which the destructor also calls,
 * releases them.
 */
#include "input_state.h"

#include "platform/devices.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kOpenExisting = 3, kDeleteOnClose = 0x04000000u;

}  // namespace

InputState::~InputState() { CloseDriver(); }

bool InputState::OpenDriver(const DiagnosticLibrary& library) {
    driverModule_ = plat::module_load(kVnInputFile);
    const plat::Handle h = plat::device_open(kVnInputDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // Overwrites the stored handle without closing it, so a second open needs CloseDriver first.
    driverHandle_ = static_cast<int32_t>(h);
    if (h == plat::kInvalidHandle) {
        library.LogStringResource(IDS_UNABLE_TO_OPEN_DRIVER, kDLAllLevels);
        return false;
    }
    uint32_t version = 0, returned = 0;
    if (!plat::device_control(h, kVnInputVersionCode, nullptr, 0, &version, sizeof version, &returned)) {
        library.LogStringResource(IDS_DRIVER_CONTROL_FAILED, kDLAllLevels);
        return false;
    }
    if (version != kVnInputVersion) {
        library.LogStringResource(IDS_WRONG_DRIVER_VERSION, kDLAllLevels);
        return false;
    }
    return true;
}

void InputState::CloseDriver() {
    // The device goes before its module, since it exists only while that file is loaded. Resetting
    // both members makes a repeated call harmless.
    if (driverHandle_ != kInputNoDriver) plat::device_close(static_cast<plat::Handle>(driverHandle_));
    driverHandle_ = kInputNoDriver;
    if (driverModule_) plat::module_free(driverModule_);
    driverModule_ = 0;
}
