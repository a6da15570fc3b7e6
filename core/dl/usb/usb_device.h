// The USB module's devices: a host controller, the USB floppy drive and a
// Bluetooth radio, each made with the module's state and its table of tests.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "dl_test_table.h"
#include "usb_state.h"

class USBDevice : public DiagnosticDevice {
public:
    USBDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
              DiagnosticLibrary* library, int32_t parent, UsbState& state, DLTestTable tests);
    bool Identify() override;
    void SetController(const char* description, uint8_t index);
    uint16_t GetErrorFamily() const { return errorFamily_; }
    const char* GetControllerDescription() const { return controllerDescription_; }
    uint8_t GetControllerIndex() const { return controllerIndex_; }
    UsbState& State() const { return state_; }

private:
    UsbState& state_;
    DLTestTable tests_;
    uint16_t errorFamily_ = kUsbErrorFamily;
    char controllerDescription_[80] = {};
    uint8_t controllerIndex_ = 0;
};

class HostControllerDevice : public USBDevice {
public:
    using USBDevice::USBDevice;
};

class USBFloppy : public USBDevice {
public:
    using USBDevice::USBDevice;
};

class BluetoothDevice : public USBDevice {
public:
    using USBDevice::USBDevice;
};
