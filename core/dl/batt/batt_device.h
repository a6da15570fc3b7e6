// One battery: its node of the test tree, its running number, its BIOS
// address (0 when only the power status knows it) and its table of tests.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "dl_test_table.h"

class BatteryDevice : public DiagnosticDevice {
public:
    BatteryDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                  DiagnosticLibrary* library, int32_t parentRecordIndex, uint32_t number, uint32_t address,
                  DLTestTable tests);
    // The rows of the table that apply to the battery; identification goes
    // on whatever they came to.
    bool Identify() override;

    uint16_t GetErrorFamily() const { return errorFamily_; }
    uint32_t GetBatteryNumber() const { return number_; }
    uint32_t GetBiosAddress() const { return address_; }

private:
    uint16_t errorFamily_;
    uint32_t number_;
    uint32_t address_;
    DLTestTable tests_;
};
