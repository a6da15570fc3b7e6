/*
 * Gives each drive variant its error-table device type. The four constructors pass their arguments
 * unchanged to the base device and then set the type: fixed for the diskette variants, worked out
 * from the keyword by IdeDeviceType for the other two.
 */
#include "disk_variants.h"

#include <cstring>

#include "disk_ids.h"

uint8_t IdeDeviceType(const DiagnosticLibrary* library, const char* keyword) {
    char usb[64] = "";
    library->LoadModuleString(kStrKeyUsbCdDvd, usb, sizeof usb);
    // strstr finds an empty text in every string, so without the usb[0] test a string that did not
    // load would turn each drive with a keyword into a USB CD/DVD drive. A null keyword gives the
    // hard drive type.
    return usb[0] && keyword && std::strstr(keyword, usb) ? kDeviceTypeUsbCdDvd : kDeviceTypeHardDrive;
}

DisketteDevice::DisketteDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                               DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                               DLTestTable tests)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    // The type is set in the body, after the base constructor, so it replaces any type set there.
    SetDeviceType(kDeviceTypeDiskette);
}

IdeDiskDevice::IdeDiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                             DLTestTable tests)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    SetDeviceType(IdeDeviceType(library, keyword));
}

DisketteDeviceNT::DisketteDeviceNT(const char* title, const char* description, const char* keyword,
                                   int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex,
                                   const DiskState& state, DLTestTable tests)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    SetDeviceType(kDeviceTypeDiskette);
}

IdeDiskDeviceNT::IdeDiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                                 DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                                 DLTestTable tests)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    SetDeviceType(IdeDeviceType(library, keyword));
}
