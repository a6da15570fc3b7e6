// In-process tests of a module's library on a simulated machine: the test
// clock, the machine of the test's description lines, identification, the
// devices of a kind and launches answered by the collecting front end.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "sim/sim_machine.h"

namespace modtest {

// Base for module tests, parameterised by the library class and the device class it yields. A test
// normally calls use_machine_lines, then identify, then picks a test with test_of and runs it
// through launch. Table-driven tests call next_case between rows.
template <class Library, class Device>
class SimModuleFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        // The library goes first, while the error list, the engine and the machine are all still
        // there for its shutdown.
        destroy_library();
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        // This pointer does not own the machine, which has just been removed.
        sim_ = nullptr;
    }
    void destroy_library() {
        // Makes repeated calls harmless, since both next_case and TearDown come through here.
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    // Between the cases of a table: the engine's records of the last case gone.
    void next_case() {
        destroy_library();
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    }
    // Stops the utility library and its service and empties the registry before starting the
    // library again, so that it starts against the new machine. The manual clock is set once more
    // at the end so that it is the one in force.
    void install(std::unique_ptr<plat::Machine> machine) {
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    void use_machine_lines(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        // Taken before ownership moves to the platform; null if the machine is of another type.
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        install(std::move(machine));
    }
    // Call destroy_library or next_case before identifying again, as library_ is overwritten. A
    // failed assertion leaves only this helper, not the test, and TearDown still deletes the
    // library.
    void identify(const char* moduleName) {
        library_ = new Library(moduleName, 1, plat::module_find(moduleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    // The inventory page of a category bit.
    std::string inventory(int32_t categoryBit) {
        BuildBuffersEx();
        const char* page = GetDataBufferEx(categoryBit, 1);
        return page ? page : "";
    }
    std::vector<Device*> devices() const {
        std::vector<Device*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<Device*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    template <class T>
    T* test_of(size_t device = 0) {
        auto d = devices();
        // Null means either no such device or no test of type T on it.
        if (device >= d.size()) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d[device]->GetTest(id))) return t;
        return nullptr;
    }

    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<uint16_t> keys;  // of the one error, if any
        std::string description;
        size_t questions = 0;  // Yes/No prompts
    };
    // The script prepares the front end before the test starts. A launch that is refused returns
    // the default outcome, neither passed nor aborted.
    Outcome launch(DiagnosticTest& test, const std::function<void(fwtest::FrontEndDouble&)>& script = {}) {
        fwtest::FrontEndDouble front;
        if (script) script(front);
        DLReply reply;
        Outcome out;
        // The error list may hold records of earlier launches, so only a growth in the count is
        // credited to this one, and the newest record is read.
        const uint32_t before = errors_.Count();
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply, kDLModeInteractive)) return out;
        fwtest::finish(front, reply);
        fwtest::read_outcome(front, out);
        out.questions = front.of(WM_DL_PROMPT_YES_NO).size();
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.description = e->GetDescription() ? e->GetDescription() : "";
        }
        return out;
    }
    // Stores the value as given, without checking it against the control's range.
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    Library* library_ = nullptr;
};

}  // namespace modtest
