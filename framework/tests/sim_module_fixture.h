// A module's library tested in-process on a simulated machine: the machine
// of a description text, the test clock, and tests launched on their
// threads with a front end that answers their Yes/No prompts as scripted.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_library.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fwtest {

class SimModuleTest : public FrontEndTest {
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
    // The machine of that description; the utility library restarted on it.
    void use_description(const std::string& text) {
        const std::string description = file("machine");
        std::ofstream(description) << text;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        start_utility_library();
        plat::set_clock(clock_);
    }
    // A new library of the module (the last one dropped), initialised and identified.
    template <class Library>
    Library* identify_library(const char* moduleName) {
        drop_library();
        auto* library = new Library(moduleName, 1, plat::module_find(moduleName), nullptr, nullptr);
        library_ = library;
        EXPECT_TRUE(library->Initialize());
        EXPECT_TRUE(library->Identify());
        return library;
    }

    struct Result {
        bool passed = false, aborted = false;
        int32_t error = 0;                  // the last error's number
        uint32_t expected = 0, actual = 0;  // its values, when it has them
    };
    // Runs the test, answering its Yes/No prompts with `answers` (then No).
    Result run(DiagnosticTest& test, const std::vector<int32_t>& answers = {}) {
        FrontEndDouble front;
        for (int32_t a : answers) front.script(WM_DL_PROMPT_YES_NO, a);
        DLReply reply;
        Result r;
        if (!launch_to(&test, front, errors_.RequestHandle(), reply)) return r;
        finish(front, reply);
        read_outcome(front, r);
        if (errors_.Count()) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            r.error = e->GetErrorNumber();
            if (e->GetItemCount() >= 2) r.expected = e->GetItem(0)->GetUnsigned(), r.actual = e->GetItem(1)->GetUnsigned();
        }
        return r;
    }

    std::shared_ptr<plat::ManualClock> clock_;
    DiagnosticLibrary* library_ = nullptr;
    ZVXErrorEventList errors_;
};

}  // namespace fwtest
