// In-process USB tests: the module's library on a simulated machine, its
// settings file in the test's folder, and tests launched on their threads
// with a front end that answers their prompts.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "usb_devices.h"
#include "usb_ids.h"
#include "usb_library.h"
#include "usb_tests.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace usbtest {

inline constexpr const char* kEhci = "usb-controller \"Standard Enhanced PCI to USB Host Controller\" usb2=yes ports=4\n";


class UsbFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        drop_library();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }
    void drop_library() {
        errors_.DestroyRecords();
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    // A machine of the lines given: the reference has a USB tree of its own.
    void use_machine(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "memory 4M\n" << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    void identify() {
        drop_library();
        library_ = new USBDiagnosticLibrary(kUsbModuleName, 1, plat::module_find(kUsbModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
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
    struct Result {
        bool passed = false, aborted = false;
        int32_t error = 0;
        uint32_t actual = 0, expected = 0;
    };
    // Runs the test, answering its Yes/No prompts with `answers` (then No).
    Result run(DiagnosticTest& test, std::vector<int32_t> answers = {}) {
        fwtest::FrontEndDouble front;
        for (int32_t a : answers) front.script(WM_DL_PROMPT_YES_NO, a);
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Result r;
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return r;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        r.passed = !front.of(WM_DL_TEST_PASSED).empty();
        r.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        if (errors_.Count()) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            r.error = e->GetErrorNumber();
            if (e->GetItemCount() >= 2) r.expected = e->GetItem(0)->GetUnsigned(), r.actual = e->GetItem(1)->GetUnsigned();
        }
        return r;
    }

    std::shared_ptr<plat::ManualClock> clock_;
    USBDiagnosticLibrary* library_ = nullptr;
    ZVXErrorEventList errors_;
};

}  // namespace usbtest
