// The USB module's tests on the module fixture: a machine of the test's
// lines (the reference has a USB tree of its own, so not on it),
// identifications that must succeed, the first test of a kind on any
// device, and the module's settings file.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "module_fixture.h"
#include "platform/profile.h"
#include "usb_device.h"
#include "usb_ids.h"
#include "usb_library.h"
#include "usb_state.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace usbtest {

inline constexpr const char* kEhci = "usb-controller \"Standard Enhanced PCI to USB Host Controller\" usb2=yes ports=4\n";

class UsbFixture : public fwtest::ModuleFixture<USBDiagnosticLibrary, USBDevice> {
protected:
    UsbFixture() : ModuleFixture(kUsbModuleName) {}
    void use_machine(const std::string& lines) { use_machine_lines("memory 4M\n" + lines); }
    void identify() { EXPECT_TRUE(ModuleFixture::identify()); }
    // The first test of type T of any device.
    template <class T>
    T* find_test() const {
        for (USBDevice* d : devices())
            if (T* t = test_of<T>(d)) return t;
        return nullptr;
    }
    static std::string setting(const char* section, const char* key) {
        char text[256] = {};
        plat::profile_get_string(section, key, "", text, sizeof text, UsbState::SettingsFile().c_str());
        return text;
    }
};

}  // namespace usbtest
