// The input module's devices: keyboards, mice and joysticks. Each registers
// its node in the test tree when made and creates the tests of its table
// that fit it when identified; every device carries the module's error
// family and, through the module's state, the input driver for its tests.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "input_state.h"

class InputDevice : public DiagnosticDevice {
public:
    InputDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, InputState& state, DLTestTable tests);
    // The tests of its table that fit the device.
    bool Identify() override;

    void SetErrorFamily(uint16_t code) { errorFamily_ = code; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    InputState& State() const { return state_; }
    // kInputNoDriver while the input driver is not open.
    int32_t GetDriverHandle() const { return state_.GetDriverHandle(); }

private:
    InputState& state_;
    DLTestTable tests_;
    uint16_t errorFamily_ = 0;
};

class KeyboardDevice : public InputDevice {
public:
    using InputDevice::InputDevice;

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
                DiagnosticLibrary* library, int32_t parentRecordIndex, InputState& state, DLTestTable tests,
                uint8_t ps2Port);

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
};
