// What the disk module's library, devices and tests share: the Windows 9x
// disk driver the library opens at its initialisation (its handle reaches
// every device by the device's constructor), the system's version read
// when the library is made, and whether the inventory has its VigilMark
// heading yet. The library owns it; a test makes one of its own.
#pragma once
#include <cstdint>

#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/system.h"

class DiskState {
public:
    DiskState() : version_(plat::os_version()) {}

    // Opens "\\.\vn_disk.VXD" (the 9x family loads the driver at its first
    // open and keeps it while the handle is open) and checks its version:
    // 0, or the module string that says why it failed. A missing or wrong
    // driver leaves every later drive call failing.
    uint32_t OpenDriver();
    // Closes the driver and frees what the first open loaded; false when
    // it was not open.
    bool CloseDriver();

    plat::Handle Driver() const { return driver_; }
    const plat::OsVersion& Version() const { return version_; }
    // True the first time only: the VigilMark heading goes into the
    // inventory once, before its first drive.
    bool FirstVigilmarkLine() { return !vigilmarkHeading_ && (vigilmarkHeading_ = true); }

private:
    plat::OsVersion version_;
    plat::Handle driver_ = plat::kInvalidHandle;
    plat::Instance driverModule_ = 0;
    bool vigilmarkHeading_ = false;
};

// Whether the PCI bus holds a function of the vendor and device id.
bool PciPresent(uint16_t vendor, uint16_t device);
