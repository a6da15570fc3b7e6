// The input module's devices: keyboards, mice and joysticks. Each registers
// its node in the test tree when made and creates the tests that fit it when
// identified; every device carries the module's error family and the input
// driver's handle for its tests.
#pragma once
#include <cstdint>

#include "dl_device.h"

class InputDevice : public DiagnosticDevice {
public:
    InputDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex);

    void SetErrorFamily(uint16_t code) { errorFamily_ = code; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    void SetDriverHandle(int32_t handle) { driverHandle_ = handle; }
    int32_t GetDriverHandle() const { return driverHandle_; }

protected:
    // One row of a device's tests: its name id, whether it fits, and a maker
    // (null for a test this module has no class of).
    struct TestRow {
        uint32_t nameId;
        bool fits;
        DiagnosticTest* (*make)(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
    };
    // The base step, then each fitting row in order; the result of the last
    // record created. A device left without a test for want of a test id is
    // not identified; rows without a class do not count.
    bool CreateTests(const TestRow* rows, size_t count);

private:
    uint16_t errorFamily_ = 0;
    int32_t driverHandle_ = -1;
};

class KeyboardDevice : public InputDevice {
public:
    using InputDevice::InputDevice;
    bool Identify() override;

    // Each sets one lock key: when the state differs from the request, one
    // press and release of the key toggles it.
    void SetNumLock(bool on);
    void SetCapsLock(bool on);
    void SetScrollLock(bool on);

private:
    void SetLock(uint16_t flag, uint8_t lockBit, uint8_t virtualKey, uint8_t scanCode, bool on);
};

class MouseDevice : public InputDevice {
public:
    MouseDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, uint8_t ps2Port);
    bool Identify() override;

    uint8_t GetPs2Port() const { return ps2Port_; }
    void SetButtonsSwapped(uint8_t swapped) { buttonsSwapped_ = swapped; }
    uint8_t AreButtonsSwapped() const { return buttonsSwapped_; }

private:
    uint8_t ps2Port_;
    uint8_t buttonsSwapped_ = 0;
};

class JoystickDevice : public InputDevice {
public:
    using InputDevice::InputDevice;
    bool Identify() override;
};
