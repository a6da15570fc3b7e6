// The input module's library object: the binding of the private input
// driver, the order in which identification finds devices, and the four
// discovery steps with the inventory and configuration items they record.
#pragma once
#include <cstdint>

#include "dl_library.h"
#include "hrv.h"

class KeyboardDevice;
class MouseDevice;

class InputDiagnosticLibrary : public DiagnosticLibrary {
public:
    InputDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                           DLReply* reply);
    ~InputDiagnosticLibrary() override;

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;
    // Also switches the keyboard controller's interfaces on again when a
    // test left them off.
    bool ShutdownAllDevices(DLRequest* request, DLReply* reply) override;

    bool DiscoverMice();
    // True when it creates no device: a machine without USB keyboards and
    // mice is identified all the same.
    bool DiscoverUsbInputDevices();
    bool DiscoverKeyboard();
    bool DiscoverJoystick();
    void AddKeyboardInventory();
    void AddMouseInventory(const char* name);
    void AddJoystickInventory();
    static uint32_t GetJoystickMakerNameId(uint16_t manufacturer);

    int32_t GetDriverHandle() const { return driverHandle_; }
    const HrvOsVersionInfo& GetOsVersion() const { return osVersion_; }

private:
    MouseDevice* CreateMouse(const char* description, uint8_t port);
    KeyboardDevice* CreateKeyboard(const char* description);
    void AddKeyboardHeading(const char* type);

    HrvOsVersionInfo osVersion_{};
    int32_t driverHandle_ = -1;
    plat::Instance driverModule_ = 0;
};

// The module's one library object, while request 0 to request 1 keep it.
InputDiagnosticLibrary* InputLibrary();

// The keyboard repeat interval shown for a repeat setting (ms).
uint32_t KeyboardRepeatMs(uint32_t setting);

// The maker's own multimedia manufacturer id.
inline constexpr uint16_t kVastelManufacturerId = 0x1D5A;
