#include "disk_variants.h"

#include <cstring>

#include "disk_ids.h"

uint8_t IdeDeviceType(const DiagnosticLibrary* library, const char* keyword) {
    char usb[64] = "";
    library->LoadModuleString(kStrKeyUsbCdDvd, usb, sizeof usb);
    return usb[0] && keyword && std::strstr(keyword, usb) ? kDeviceTypeUsbCdDvd : kDeviceTypeHardDrive;
}

// The test classes of the drives come with the disk tests; until then each
// variant's identification is its base class's.

DisketteDevice::DisketteDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                               DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(kDeviceTypeDiskette);
}

bool DisketteDevice::Identify() { return DiskDevice::Identify(); }

IdeDiskDevice::IdeDiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(IdeDeviceType(library, keyword));
}

bool IdeDiskDevice::Identify() { return DiskDevice::Identify(); }

DisketteDeviceNT::DisketteDeviceNT(const char* title, const char* description, const char* keyword,
                                   int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex,
                                   plat::Handle driverHandle)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(kDeviceTypeDiskette);
}

bool DisketteDeviceNT::Identify() { return DiskDeviceNT::Identify(); }

IdeDiskDeviceNT::IdeDiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                                 DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(IdeDeviceType(library, keyword));
}

bool IdeDiskDeviceNT::Identify() { return DiskDeviceNT::Identify(); }
