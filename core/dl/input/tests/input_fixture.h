// In-process input tests: the module's library on a simulated machine, the
// test clock, the items it saves and the inventory it records.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "front_end_stub.h"
#include "input_devices.h"
#include "input_ids.h"
#include "input_library.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace inputtest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class InputFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        sim_ = nullptr;
    }

    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        // The machine keys are filled once, from the machine of that moment.
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    // The reference machine and the lines given after it.
    void use_reference_with(const std::string& lines) { use_text("include " + source_path("../../../../sim/machines/reference") + "\n" + lines); }
    void use_text(const std::string& text) {
        const std::string description = file("machine");
        std::ofstream(description) << text;
        use_machine(description);
    }

    void make_library() {
        library_ = new InputDiagnosticLibrary(kInputModuleName, 1, plat::module_find(kInputModuleName), nullptr, nullptr);
    }
    void identify() {
        make_library();
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }

    struct Device {
        std::string title, description;
        InputDevice* device;
    };
    std::vector<Device> devices() {
        std::vector<Device> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<InputDevice*>(library_->GetDevice(id)))
                out.push_back({GetMsgEx(d->GetTitleHandle()), GetMsgEx(d->GetDescriptionHandle()), d});
        return out;
    }
    static std::string cfg(const std::string& section, const std::string& key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section.c_str(), key.c_str(), text, sizeof text);
        return text;
    }
    // The Input Devices page as the engine builds it.
    static std::string inventory() {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(2, 0);
        return text ? text : "";
    }
    std::string module_string(uint32_t id) {
        char text[256] = {};
        library_->LoadModuleString(id, text, sizeof text);
        return text;
    }

    std::shared_ptr<plat::ManualClock> clock_;
    sim::SimMachine* sim_ = nullptr;
    InputDiagnosticLibrary* library_ = nullptr;
};

}  // namespace inputtest
