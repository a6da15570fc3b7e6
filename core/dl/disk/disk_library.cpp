#include "disk_library.h"

#include "disk_ids.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kDeleteOnClose = 0x04000000;
constexpr uint32_t kOpenExisting = 3;
constexpr const char* kDriverDevice = "\\\\.\\vn_disk.VXD";
constexpr const char* kDriverFile = "vn_disk.vxd";

}  // namespace

DiskDiagnosticLibrary::DiskDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                             DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kDiskParameterAreaUnits),
      version_(plat::os_version()) {}

const char* DiskDiagnosticLibrary::Text(uint32_t id) {
    char* t = text_[nextText_++ % 4];
    if (LoadModuleString(id, t, sizeof text_[0]) != 0) t[0] = '\0';
    return t;
}

bool DiskDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    if (GetWindowsVersion() != 1) return base;
    driverHandle_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // The 9x family loads a virtual device at its first open and keeps it
    // while the handle is open.
    if (driverHandle_ == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound) {
        driverModule_ = plat::module_load(kDriverFile);
        if (driverModule_) driverHandle_ = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
        if (driverHandle_ == plat::kInvalidHandle && driverModule_) {
            plat::module_free(driverModule_);
            driverModule_ = 0;
        }
    }
    // A missing or wrong driver leaves every later drive call failing; the
    // module says so now instead of starting with success.
    if (driverHandle_ == plat::kInvalidHandle) {
        LogStringResource(kStrCannotOpenDriver, kDLAllLevels);
        return false;
    }
    uint32_t version = 0, got = 0;
    if (!plat::device_control(driverHandle_, 0x8001, nullptr, 0, &version, sizeof version, &got)) {
        LogStringResource(kStrDriverControlFailed, kDLAllLevels);
        return false;
    }
    if (version != 104) {
        LogStringResource(kStrWrongDriverVersion, kDLAllLevels);
        return false;
    }
    return base;
}

bool DiskDiagnosticLibrary::Uninitialize() {
    if (GetWindowsVersion() != 1) return true;
    if (driverHandle_ == plat::kInvalidHandle) return false;
    const bool ok = plat::device_close(driverHandle_);
    driverHandle_ = plat::kInvalidHandle;
    if (driverModule_) plat::module_free(driverModule_);
    driverModule_ = 0;
    return ok;
}

bool DiskDiagnosticLibrary::Identify() {
    // A user who is not an administrator identifies nothing on NT; the
    // request still succeeds.
    if (GetMyWindowsVersion() == 2 && !IsAdministrator()) return true;
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (!result) return false;
    result = BuildDisketteDevices() != 0;
    if (GetWindowsVersion() == 1) result = BuildIdeHddDevices() != 0 && result;
    if (GetWindowsVersion() != 1) {
        RecordFlashMediaControllers();
        const bool drives = BuildPhysicalDriveDevices() != 0;
        const bool usb = BuildUsbCdDvdDevices() != 0;
        RecordFlashCardDrives();
        RecordSmartCardReaders();
        result = result && drives && usb;
    }
    UnlockTestParameterArea();
    return result;
}
