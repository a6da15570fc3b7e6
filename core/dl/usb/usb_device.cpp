/*
 * Gives a USB device its outline node when constructed, and the tests of the table it was made
 * with when identified.
 */
#include "usb_device.h"

#include <cstdio>

USBDevice::USBDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                     DiagnosticLibrary* library, int32_t parent, UsbState& state, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parent), state_(state), tests_(tests) {
    AddOutlineNode(kUsbCategory);
}

bool USBDevice::Identify() {
    const bool result = DiagnosticDevice::Identify();
    // AddTests stands first so that the tests are added even if the base step failed.
    return AddTests(tests_) && result;
}

void USBDevice::SetController(const char* description, uint8_t index) {
    // Longer descriptions are cut to 79 characters.
    std::snprintf(controllerDescription_, sizeof controllerDescription_, "%s", description);
    controllerIndex_ = index;
}
