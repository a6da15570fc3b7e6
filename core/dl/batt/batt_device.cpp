/*
 * Sets up the device for one battery: the constructor stores its identity and adds its outline
 * node under the battery category, and identification then passes its table of tests to the base
 * class.
 */
#include "batt_device.h"

#include "batt_ids.h"

BatteryDevice::BatteryDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, uint32_t number, uint32_t address,
                             DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      errorFamily_(kBattErrorFamily),
      number_(number),
      address_(address),
      tests_(tests) {
    AddOutlineNode(kBattCategory);
}

bool BatteryDevice::Identify() {
    DiagnosticDevice::Identify();
    AddTests(tests_);
    return true;
}
