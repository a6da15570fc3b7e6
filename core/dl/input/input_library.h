// The input module's library object: the private input driver (in the
// module's state), the order in which identification finds devices, and the
// four discovery steps with the inventory and configuration items they
// record.
#pragma once
#include <cstdint>

#include "dl_library.h"
#include "hrv.h"
#include "input_state.h"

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

    InputState& State() { return state_; }

private:
    bool DiscoverMice();
    // True when it creates no device: a machine without USB keyboards and
    // mice is identified all the same.
    bool DiscoverUsbInputDevices();
    bool DiscoverKeyboard();
    bool DiscoverJoystick();
    MouseDevice* CreateMouse(const char* description, uint8_t port);
    KeyboardDevice* CreateKeyboard(const char* description);
    // "Mouse 2" and "Mouse2": the kind's text and keyword text with the
    // count of its devices so far, so two of a kind read apart and have
    // sections of their own in the remote file.
    void NumberedNames(uint32_t titleId, uint32_t keywordId, int number, char* title, char* keyword) const;

    InputState state_;
    // The devices of each kind made by this identification.
    int mice_ = 0, keyboards_ = 0;
    HrvOsVersionInfo osVersion_{};
};
