// In-process audio tests: the module's library on a simulated machine with
// a sound codec, the test clock and the front end's error list.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_ids.h"
#include "audio_library.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace audiotest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class AudioFixture : public fwtest::FrontEndTest {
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
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        sim_ = nullptr;
    }

    // The reference machine with the lines given ("" for none).
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }

    void make_library() {
        library_ = new AudioDiagnosticLibrary(kAudioModuleName, 1, plat::module_find(kAudioModuleName), nullptr, nullptr);
    }
    // The library, initialised and identified.
    void identify() {
        make_library();
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    AudioDiagnosticLibrary* library_ = nullptr;
};

}  // namespace audiotest
