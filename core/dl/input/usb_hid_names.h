// The input module's part of the USB walk: the boot-interface HID devices
// it finds ("USB Keyboard", "USB Mouse", or both of a composite device),
// by walk-list position and controller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "usb_host_controller.h"

class UsbHidNames final : public USBHostController::Listener {
public:
    static constexpr int kPositions = 16, kControllers = 8;

    void OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                         size_t length) override;

    // Names the boot interfaces of a configuration descriptor of `length`
    // bytes: "USB Keyboard", "USB Mouse", both joined with " & " (the first
    // interface's name first), or "" for none. Never reads past `length`.
    static std::string NameHidInterfaces(const uint8_t* config, size_t length);

    // The name recorded for a walk-list position of a controller ("" for none).
    const char* GetHidName(int position, int controller) const;

private:
    // Apart from the walk list: a large tree cannot write into the names,
    // nor a high controller index into another row.
    char names_[kPositions][kControllers][USBHostController::kNameChars] = {};
};
