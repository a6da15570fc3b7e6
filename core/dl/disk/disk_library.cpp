/*
 * Starts and stops the disk module and finds the drives it can test. Windows version code 1 takes
 * its own path: a driver is opened and closed around the work and IDE drives are looked up, while
 * other versions go through physical drives, USB units and flash card devices.
 */
#include "disk_library.h"

#include "disk_ids.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

DiskDiagnosticLibrary::DiskDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                             DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kDiskParameterAreaUnits) {}

const char* DiskDiagnosticLibrary::Text(uint32_t id) {
    // Four buffers are used in turn, so a returned text lasts until the fourth call after it; copy
    // it to keep it longer.
    char* t = text_[nextText_++ % 4];
    if (LoadModuleString(id, t, sizeof text_[0]) != 0) t[0] = '\0';
    return t;
}

bool DiskDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    if (GetWindowsVersion() != 1) return base;
    // The module says now that its drive calls would fail, instead of
    // starting with success.
    if (const uint32_t why = state_.OpenDriver()) {
        LogStringResource(why, kDLAllLevels);
        return false;
    }
    return base;
}

bool DiskDiagnosticLibrary::Uninitialize() {
    if (GetWindowsVersion() != 1) return true;
    return state_.CloseDriver();
}

bool DiskDiagnosticLibrary::Identify() {
    // A user who is not an administrator identifies nothing on NT; the
    // request still succeeds.
    if (GetMyWindowsVersion() == 2 && !IsAdministrator()) return true;
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (!result) return false;
    result = BuildDisketteDevices() != 0;
    // The builder is called before the earlier result is considered, so a diskette failure does
    // not skip the hard drives.
    if (GetWindowsVersion() == 1) result = BuildIdeHddDevices() != 0 && result;
    if (GetWindowsVersion() != 1) {
        RecordFlashMediaControllers();
        // Separate variables make both builders run before their results are combined.
        const bool drives = BuildPhysicalDriveDevices() != 0;
        const bool usb = BuildUsbCdDvdDevices() != 0;
        RecordFlashCardDrives();
        RecordSmartCardReaders();
        result = result && drives && usb;
    }
    UnlockTestParameterArea();
    return result;
}
