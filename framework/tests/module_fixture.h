// A module's library tested in-process on a simulated machine: the machine
// of a description (or the reference machine and a few lines more), the test
// clock, the library initialised and identified, its devices and tests, and
// launches run to their end against a front end that answers as scripted.
// Modules that need more derive from it; the serial-port variant is
// serial_module_fixture.h.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dl_library.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fwtest {

// A file of the calling test's source folder (tests/).
inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

// The simulator's machines folder, seen from a module's tests/ folder.
inline std::string sim_machine_path(const std::string& name) {
    return source_path("../../../../sim/machines/" + name);
}

template <class Library, class Device = DiagnosticDevice>
class ModuleFixture : public FrontEndTest {
protected:
    // The module's system name ("MOD_X.DLL"); identify() may name it instead.
    explicit ModuleFixture(const char* moduleName = nullptr) : module_name_(moduleName) {}

    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        drop_library();
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        sim_ = nullptr;
    }

    // The library's tests stopped, the library uninitialised and gone.
    void drop_library() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    // Between the cases of a table: the engine's records of the last case gone.
    void next_case() {
        drop_library();
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    }

    // The machine installed and the utility library restarted on it; the
    // machine keys are filled once, from the machine of that moment.
    void install(std::unique_ptr<plat::Machine> machine) {
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        install_machine(std::move(machine));
        plat::set_clock(clock_);
    }
    // The machine of a description of these lines.
    void use_machine_lines(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        install(std::move(machine));
    }
    // The reference machine and the lines given after it.
    void use_reference_with(const std::string& lines) {
        use_machine_lines("include " + sim_machine_path("reference") + "\n" + lines);
    }
    void set_factory(bool yes) { SaveZVXItemEx("Diagnostics", "FactoryPrompts", yes ? "Yes" : "No"); }

    // A new library of the module (the last one dropped), initialised; the
    // result of its identification, also kept in identified_.
    bool identify(const char* moduleName = nullptr) {
        drop_library();
        const char* name = moduleName ? moduleName : module_name_;
        library_ = new Library(name, 1, plat::module_find(name), nullptr, nullptr);
        EXPECT_TRUE(library_->Initialize());
        identified_ = library_->Identify();
        return identified_;
    }

    // The library's devices of the fixture's device type, in id order.
    std::vector<Device*> devices() const {
        std::vector<Device*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<Device*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    // The first test of type T of the device.
    template <class T>
    static T* test_of(const DiagnosticDevice* device) {
        if (!device) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        return nullptr;
    }
    template <class T>
    T* test_of(size_t device = 0) const {
        const auto d = devices();
        return device < d.size() ? test_of<T>(d[device]) : nullptr;
    }
    static std::string title_of(const DiagnosticDevice* device) { return GetMsgEx(device->GetTitleHandle()); }
    static std::string description_of(const DiagnosticDevice* device) {
        return GetMsgEx(device->GetDescriptionHandle());
    }

    // The inventory page of a category bit, as the engine builds it.
    static std::string inventory(int32_t categoryBit, int32_t detail = 1) {
        BuildBuffersEx();
        const char* page = GetDataBufferEx(categoryBit, detail);
        return page ? page : "";
    }
    // An item of the configuration verification file.
    static std::string cfg(const std::string& section, const std::string& key) {
        char text[256] = {};
        GetSavedCfgVerificationItemEx(section.c_str(), key.c_str(), text, sizeof text);
        return text;
    }

    struct LaunchAs {
        int32_t mode = kDLModeUnattended;
        int32_t type = kDLTestQuick;
    };
    struct Outcome {
        bool passed = false, aborted = false;
        int32_t error = 0;                  // the number of the last error it reported, 0 for none
        uint32_t expected = 0, actual = 0;  // that error's values, when it has them
        std::vector<uint16_t> keys;         // that error's three keys
        std::string description;            // and its description
        size_t questions = 0;               // Yes/No prompts
        std::vector<std::string> lines;     // status lines
        std::vector<std::string> prompts;   // OK prompts
    };
    // Runs the test to its end against the front, which holds its script.
    Outcome launch(DiagnosticTest& test, FrontEndDouble& front, LaunchAs as = {}) {
        DLReply reply;
        Outcome out;
        const uint32_t before = errors_.Count();
        if (!launch_to(&test, front, errors_.RequestHandle(), reply, as.mode, as.type)) return out;
        finish(front, reply);
        read_outcome(front, out);
        out.questions = front.of(WM_DL_PROMPT_YES_NO).size();
        for (const auto& r : front.of(WM_DL_STATUS_LINE)) out.lines.push_back(r.text);
        for (const auto& r : front.of(WM_DL_PROMPT_OK)) out.prompts.push_back(r.text);
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.error = e->GetErrorNumber();
            if (e->GetItemCount() >= 2) out.expected = e->GetItem(0)->GetUnsigned(), out.actual = e->GetItem(1)->GetUnsigned();
            out.keys = keys(e);
            out.description = e->GetDescription() ? e->GetDescription() : "";
        }
        return out;
    }
    // The same against a front of its own that the script sets up.
    Outcome launch(DiagnosticTest& test, const std::function<void(FrontEndDouble&)>& script = {}, LaunchAs as = {}) {
        FrontEndDouble front;
        if (script) script(front);
        return launch(test, front, as);
    }
    // The same, answering the test's Yes/No prompts with `answers` (then No).
    Outcome launch(DiagnosticTest& test, const std::vector<int32_t>& answers, LaunchAs as = {}) {
        FrontEndDouble front;
        for (int32_t a : answers) front.script(WM_DL_PROMPT_YES_NO, a);
        return launch(test, front, as);
    }

    // A control's current value in the parameter area.
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    template <class Control>
    void set_selected(const Control* control, uint8_t state) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = state;
        library_->UnlockTestParameterArea();
    }

    std::vector<VErrorClass*> errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static std::vector<uint16_t> keys(VErrorClass* e) { return {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()}; }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    Library* library_ = nullptr;
    bool identified_ = false;

private:
    const char* module_name_;
};

}  // namespace fwtest
