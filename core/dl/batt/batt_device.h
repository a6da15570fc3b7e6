// One battery: its node of the test tree, its running number and its BIOS
// address (0 when only the power status knows it).
#pragma once
#include <cstdint>

#include "dl_device.h"

class BatteryDevice : public DiagnosticDevice {
public:
    BatteryDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                  DiagnosticLibrary* library, int32_t parentRecordIndex, uint32_t number, uint32_t address);
    // The discharge and charge-level tests; the failure check and the
    // shipping mode only where the BIOS reaches the battery.
    bool Identify() override;

    uint16_t GetErrorFamily() const { return errorFamily_; }
    uint32_t GetBatteryNumber() const { return number_; }
    uint32_t GetBiosAddress() const { return address_; }

private:
    uint16_t errorFamily_;
    uint32_t number_;
    uint32_t address_;
};
