// In-process video tests: the module's library on a simulated machine (the
// reference machine and lines of the test's own), the test clock, message
// boxes recorded, and the inventory and configuration items read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"
#include "zvx_eng.h"

namespace videotest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class VideoFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        plat::gdi_reset();
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }

    // The reference machine and the lines given, with the utility library
    // restarted on it.
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        plat::gdi_reset();
    }

    void identify(plat::OsProfile os = plat::OsProfile::WinXp) {
        plat::set_os_profile(os);
        library_ = new VideoDiagnosticLibrary(kVideoModuleName, 1, plat::module_find(kVideoModuleName), nullptr,
                                              nullptr);
        ASSERT_TRUE(library_->Initialize());
        identified_ = library_->Identify();
    }

    std::vector<VideoDevice*> devices() const {
        std::vector<VideoDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<VideoDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }

    // The Graphics page's text (category bit 5), with the detail lines or
    // without; Asset Control is bit 1.
    static std::string page(int32_t category = 5, bool detail = true) {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(category, detail ? 1 : 0);
        return text ? text : "";
    }
    static std::string act_cfg(const char* section, const char* key) {
        char value[256] = {};
        ReadIniString(section, key, "<none>", value, sizeof value, "ACT_CFG.INI");
        return value;
    }

    std::shared_ptr<plat::ManualClock> clock_;
    VideoDiagnosticLibrary* library_ = nullptr;
    bool identified_ = false;
    std::vector<std::string> boxes_;
};

}  // namespace videotest
