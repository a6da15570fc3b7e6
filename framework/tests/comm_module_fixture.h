// In-process tests of a module on the serial layer: the module's library on
// a simulated machine of the reference description and the test's own
// lines, the test clock, the items and inventory identification records,
// and launches of a test answered by the collecting front end.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fwtest {

// Runs a module's library in the test's own process and reads back what its tests report. A test
// calls use_reference_with to install a machine, then identify to build the library, finds its way
// through devices and test_of, adjusts parameters with set_selected or set_spin, and calls launch.
// The front-end double answers the test's messages while launch pumps, and the result comes back
// as an Outcome, with error records gathered in errors_. TearDown undoes this in reverse, library
// first and machine last.
inline std::string source_path(const std::string& relative) {
    // With the variable unset, paths hang off the working directory: the reference machine becomes
    // "./../../../../sim/machines/reference".
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

template <class LibraryT, class DeviceT>
class CommModuleFixture : public fwtest::FrontEndTest {
protected:
    explicit CommModuleFixture(const char* moduleName) : module_name_(moduleName) {}
    void SetUp() override {
        // Comes before the base SetUp, because that starts the utility library, whose start may
        // bind the driver.
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        // Set after the base SetUp, since start_utility_library ends by putting the clock back to
        // null.
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        // Still null when the test never called identify. The library has to go before the base
        // TearDown shuts down the engine and utility libraries.
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        // The base class puts the machine back only if its own install_machine was used.
        // use_reference_with calls the platform directly, so it is undone here.
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        sim_ = nullptr;
    }

    // The reference machine and the lines given after it.
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        // The temporary stream closes at the end of this statement, so the description is complete
        // on disk before make_machine reads it.
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n" << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        // Taken before the move below hands over ownership; sim_ only observes the machine.
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        // The machine keys are filled once, from the machine of that moment.
        plat::reg_reset();
        fwtest::start_utility_library();
        // start_utility_library leaves a null clock behind, so the test's clock is installed
        // again.
        plat::set_clock(clock_);
    }
    void set_factory(bool yes) { SaveZVXItemEx("Diagnostics", "FactoryPrompts", yes ? "Yes" : "No"); }

    void identify() {
        library_ = new LibraryT(module_name_, 1, plat::module_find(module_name_), nullptr, nullptr);
        // A failed assertion leaves only this helper: the test body goes on with identified_ still
        // false.
        ASSERT_TRUE(library_->Initialize());
        identified_ = library_->Identify();
    }

    struct Device {
        std::string title, description, keyword;
        DeviceT* port;
    };
    std::vector<Device> devices() const {
        std::vector<Device> out;
        // The cast gives null for empty ids and for devices of another class, so both are skipped
        // and the rest stay in id order.
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<DeviceT*>(library_->GetDevice(id)))
                out.push_back({GetMsgEx(d->GetTitleHandle()), GetMsgEx(d->GetDescriptionHandle()), d->GetKeyword(), d});
        return out;
    }
    // Returns the test with the lowest id that is a T or derives from it, or null if there is none
    // or port is null.
    template <class T>
    T* test_of(DeviceT* port) const {
        if (!port) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(port->GetTest(id))) return t;
        return nullptr;
    }
    static std::string cfg(const std::string& section, const std::string& key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section.c_str(), key.c_str(), text, sizeof text);
        return text;
    }
    // The Communication page as the engine builds it.
    static std::string inventory() {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(3, 0);
        return text ? text : "";
    }

    // Both flags stay false if neither message arrived or the launch was refused. Lines and
    // prompts keep their arrival order.
    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<std::string> lines;
        std::vector<std::string> prompts;
    };
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, int32_t testType = kDLTestQuick,
                   int32_t testMode = kDLModeUnattended) {
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testType = testType;
        request.testMode = testMode;
        // Replaces the placeholder make_request fills in, so that errors() sees this launch's
        // records.
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Outcome out;
        if (!test.Launch(&request, &reply)) {
            // A non-fatal failure, because the fatal assertions cannot be used in a function that
            // returns a value.
            ADD_FAILURE() << "not launched";
            return out;
        }
        // The double's window belongs to this thread, so the wait must pump or the test's prompts
        // would go unanswered.
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        for (const auto& r : front.of(WM_DL_STATUS_LINE)) out.lines.push_back(r.text);
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        for (const auto& r : front.of(WM_DL_PROMPT_OK)) out.prompts.push_back(r.text);
        return out;
    }
    // Nothing is scripted here, so prompts get the headless answers, for example No to a yes/no
    // prompt.
    Outcome launch(DiagnosticTest& test, int32_t testType = kDLTestQuick) {
        fwtest::FrontEndDouble front;
        return launch(test, front, testType);
    }
    template <class Control>
    void set_selected(const Control* control, uint8_t state) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        // The cast is unchecked: control must be one whose record at that offset is a
        // SelectionParameterRecord.
        auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = state;
        library_->UnlockTestParameterArea();
    }
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        // Stored as given, with no check against the control's range.
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    // The pointers refer to records held by errors_, so read them before TearDown destroys the
    // records.
    std::vector<VErrorClass*> errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static std::vector<uint16_t> keys(VErrorClass* e) { return {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()}; }

    std::shared_ptr<plat::ManualClock> clock_;
    // Launch does not clear this list, so a second launch in one test adds to the same one.
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    // Owned: created by identify and deleted in TearDown, so call identify once per test.
    LibraryT* library_ = nullptr;
    bool identified_ = false;

private:
    // Only the pointer is kept, so the name must outlive the fixture, as a string literal does.
    const char* module_name_;
};

}  // namespace fwtest
