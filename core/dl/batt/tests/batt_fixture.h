// In-process battery module tests: the library on a simulated machine of
// the reference machine and the test's power lines, the test clock, the
// front end's error list, and launches answered by the collecting front end.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "batt_device.h"
#include "batt_ids.h"
#include "batt_library.h"
#include "batt_tests.h"
#include "dl_params_classes.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace batttest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class BattFixture : public fwtest::FrontEndTest {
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
        destroy_library();
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::install_machine(nullptr);
        sim_ = nullptr;
    }
    void destroy_library() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    void next_case() {
        destroy_library();
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        boxes_.clear();
    }
    void install(std::unique_ptr<plat::Machine> machine) {
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    // The reference machine with the power lines given.
    void use_machine_lines(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream out(description);
        out << "include " << source_path("../../../../sim/machines/reference") << "\n" << lines;
        out.close();
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        install(std::move(machine));
    }
    sim::SimPower& power() { return *static_cast<sim::SimPower*>(sim_->power()); }

    void identify() {
        library_ = new BatteryDiagnosticLibrary(kBattModuleName, 1, plat::module_find(kBattModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    std::string inventory() {
        BuildBuffersEx();
        const char* page = GetDataBufferEx(0, 1);
        return page ? page : "";
    }
    std::vector<BatteryDevice*> devices() const {
        std::vector<BatteryDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<BatteryDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    template <class T>
    T* test_of(size_t device = 0) {
        auto d = devices();
        if (device >= d.size()) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d[device]->GetTest(id))) return t;
        return nullptr;
    }
    static std::string cfg(const char* section, const char* key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }

    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<uint16_t> keys;
        std::string description;
    };
    Outcome launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeInteractive;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Outcome out;
        const uint32_t before = errors_.Count();
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return out;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.description = e->GetDescription() ? e->GetDescription() : "";
        }
        return out;
    }
    // A parameter of a test, found by the record offset the control holds.
    void set_spin(int32_t offset, int32_t value) {
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(offset));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    BatteryDiagnosticLibrary* library_ = nullptr;
    std::vector<std::string> boxes_;
};

}  // namespace batttest
