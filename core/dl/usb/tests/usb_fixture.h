// In-process USB tests: the module's library on a simulated machine with
// its settings file in the test's folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/profile.h"
#include "sim_module_fixture.h"
#include "usb_devices.h"
#include "usb_ids.h"
#include "usb_library.h"
#include "usb_tests.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace usbtest {

inline constexpr const char* kEhci = "usb-controller \"Standard Enhanced PCI to USB Host Controller\" usb2=yes ports=4\n";


class UsbFixture : public fwtest::SimModuleTest {
protected:
    // A machine of the lines given: the reference has a USB tree of its own.
    void use_machine(const std::string& lines) { use_description("memory 4M\n" + lines); }
    void identify() { ASSERT_NO_FATAL_FAILURE(library_ = identify_library<USBDiagnosticLibrary>(kUsbModuleName)); }
    struct Device {
        std::string title, description;
        USBDevice* device;
    };
    std::vector<Device> devices() {
        std::vector<Device> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<USBDevice*>(library_->GetDevice(id)))
                out.push_back({GetMsgEx(d->GetTitleHandle()), GetMsgEx(d->GetDescriptionHandle()), d});
        return out;
    }
    template <class T>
    T* find_test() {
        for (const Device& d : devices())
            for (int32_t id = 0; id < kDLMaxTests; ++id)
                if (auto* t = dynamic_cast<T*>(d.device->GetTest(id))) return t;
        return nullptr;
    }
    static std::string cfg(const std::string& section, const std::string& key) {
        char text[256] = {};
        GetSavedCfgVerificationItemEx(section.c_str(), key.c_str(), text, sizeof text);
        return text;
    }
    static std::string setting(const char* section, const char* key) {
        char text[256] = {};
        plat::profile_get_string(section, key, "", text, sizeof text, USBDiagnosticLibrary::SettingsFile().c_str());
        return text;
    }
    void set_value(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
};

}  // namespace usbtest
