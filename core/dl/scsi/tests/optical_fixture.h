// The optical drives' tests on simulated machines: the machine installed,
// the storage module's library identified on it, tests launched unattended
// and their parameters set as the user would.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "optical_device.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace scsitest {

class OpticalFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        Release();
        OpticalDevice::SetMixerCheck(nullptr);
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }
    void Release() {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
    }
    // The machine of a setting ("sim:<file>" or a machine's name), without
    // the library.
    void StartMachine(const std::string& setting) {
        Release();
        std::string error;
        auto machine = plat::make_machine(setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
    }
    // The library on the installed machine, identified.
    void StartLibrary() {
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        library_ = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    template <class T>
    T* Test(DiagnosticDevice* device) {
        for (int32_t id = 0; device && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        ADD_FAILURE() << "no such test";
        return nullptr;
    }
    // Runs the test unattended; true when it passed.
    bool Launch(DiagnosticTest* test, fwtest::FrontEndDouble& front) {
        if (!test) return false;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test->GetDevice()->GetDeviceId(), test->GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeUnattended;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        if (!test->Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return false;
        }
        if (operator_) front.operate(WM_DL_PROMPT_OK, operator_);
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        ok_prompts_ = front.of(WM_DL_PROMPT_OK).size();
        return !front.of(WM_DL_TEST_PASSED).empty();
    }
    bool Launch(DiagnosticTest* test) {
        fwtest::FrontEndDouble front;
        return Launch(test, front);
    }
    bool Launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) { return Launch(&test, front); }
    bool Launch(DiagnosticTest& test) { return Launch(&test); }
    // The choice of a check box or a list item, or a spin button's value.
    template <class Record, class Control>
    void Set(const Control* control, int32_t value) {
        ASSERT_NE(control, nullptr);
        library_->LockTestParameterArea();
        auto* r = reinterpret_cast<Record*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(r, nullptr);
        r->current = static_cast<decltype(r->current)>(value);
        library_->UnlockTestParameterArea();
    }
    sim::CdRomTarget& Drive(uint8_t target) {
        return *dynamic_cast<sim::CdRomTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }

    // The operator of every OK prompt of the next launches, when set.
    fwtest::FrontEndDouble::Operator operator_;
    size_t ok_prompts_ = 0;
    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    SCSIDiagnosticLibrary* library_ = nullptr;
};

}  // namespace scsitest
