// The USB module's devices: a host controller, the USB floppy drive and a
// Bluetooth radio, each registering its own outline node.
#pragma once
#include <cstdint>

#include "dl_device.h"

class USBDevice : public DiagnosticDevice {
public:
    USBDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
              DiagnosticLibrary* library, int32_t parent);
    void SetController(const char* description, uint8_t index);
    uint16_t GetErrorFamily() const { return errorFamily_; }
    const char* GetControllerDescription() const { return controllerDescription_; }
    uint8_t GetControllerIndex() const { return controllerIndex_; }

protected:
    // Creates the test unless the device's test slots are full.
    template <class T>
    bool AddTest(uint32_t nameId, uint32_t keywordId);

private:
    uint16_t errorFamily_ = 12;
    char controllerDescription_[80] = {};
    uint8_t controllerIndex_ = 0;
};

class HostControllerDevice : public USBDevice {
public:
    using USBDevice::USBDevice;
    bool Identify() override;
};

class USBFloppy : public USBDevice {
public:
    using USBDevice::USBDevice;
    bool Identify() override;
};

class BluetoothDevice : public USBDevice {
public:
    using USBDevice::USBDevice;
    bool Identify() override;
};
