// The device variants by drive kind and system family: each fixes the
// error-table device type of its drives; the library gives each the table
// of tests of its kind (disk_roster.h).
#pragma once
#include "disk_device.h"

class DisketteDevice : public DiskDevice {
public:
    DisketteDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                   DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state, DLTestTable tests);
};

class IdeDiskDevice : public DiskDevice {
public:
    IdeDiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                  DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state, DLTestTable tests);
    bool IsSmartReadable() const { return IsSmartValid(); }
    void SetSmartReadable(bool on) { SetSmartValid(on); }
    bool IsSelfTestSupported() const { return HasSelfTest(); }
    void SetSelfTestSupported(bool on) { SetSelfTest(on); }
};

class DisketteDeviceNT : public DiskDeviceNT {
public:
    DisketteDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                     DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                     DLTestTable tests);
};

class IdeDiskDeviceNT : public DiskDeviceNT {
public:
    IdeDiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                    DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state, DLTestTable tests);
};

// 66 when the keyword holds the module's "USB CD/DVD" text, else 17.
uint8_t IdeDeviceType(const DiagnosticLibrary* library, const char* keyword);
