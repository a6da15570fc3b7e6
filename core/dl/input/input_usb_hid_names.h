// The input module's part of the USB walk: the boot-interface HID devices
// it finds ("USB Keyboard", "USB Mouse", or both of a composite device),
// by walk-list position and controller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "dl_library.h"
#include "usb_host_controller.h"

class UsbHidNames final : public USBHostController::Listener {
public:
    static constexpr int kPositions = 16, kControllers = 8;
    static constexpr const char* kUsbKeyboard = "USB Keyboard";
    static constexpr const char* kUsbMouse = "USB Mouse";

    // The names in the library's strings; without a library, in English.
    explicit UsbHidNames(const DiagnosticLibrary* library = nullptr);

    void OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                         size_t length) override;

    // Names the boot interfaces of a configuration descriptor of `length`
    // bytes: the keyboard's name, the mouse's, both joined with " & " (the
    // first interface's name first), or "" for none. Never reads past
    // `length`.
    static std::string NameHidInterfaces(const uint8_t* config, size_t length,
                                         const std::string& keyboard = kUsbKeyboard,
                                         const std::string& mouse = kUsbMouse);

    // The name recorded for a walk-list position of a controller ("" for none).
    const char* GetHidName(int position, int controller) const;

private:
    std::string keyboard_, mouse_;
    // Apart from the walk list: a large tree cannot write into the names,
    // nor a high controller index into another row.
    char names_[kPositions][kControllers][USBHostController::kNameChars] = {};
};
