// In-process parallel module tests: the library on a simulated machine of
// the test's description, the test clock, the front end's error list, and
// launches of a test on its own thread answered by the collecting front end.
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
#include "launch_to_front.h"
#include "par_device.h"
#include "par_ids.h"
#include "par_library.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace partest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class ParFixture : public fwtest::FrontEndTest {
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
        plat::reset_os_profile();
        sim_ = nullptr;
    }
    void destroy_library() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    // Between the cases of a table: the engine's records and the
    // configuration items of the last case gone.
    void next_case() {
        destroy_library();
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        for (const char* section : {"Parallel", "Parallel Port Cable", "PCMCIA"})
            WriteIniString(section, nullptr, nullptr, "ACT_CFG.INI");
    }

    // A machine of the lines given; with the reference machine under them
    // when asked.
    void use_machine_lines(const std::string& lines, bool reference = false) {
        const std::string description = file("machine");
        std::ofstream out(description);
        if (reference) out << "include " << source_path("../../../../sim/machines/reference") << "\n";
        out << lines;
        out.close();
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    void factory_prompts(bool on) { SaveZVXItemEx("Diagnostics", "FactoryPrompts", on ? "Yes" : "No"); }

    void identify(bool expected = true) {
        library_ = new ParallelDiagnosticLibrary(kParModuleName, 1, plat::module_find(kParModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_EQ(library_->Identify(), expected);
    }
    std::vector<ParallelDevice*> devices() const {
        std::vector<ParallelDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<ParallelDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    template <class T>
    T* test_of(size_t port = 0) {
        auto d = devices();
        if (port >= d.size()) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d[port]->GetTest(id))) return t;
        return nullptr;
    }
    static std::string cfg(const char* section, const char* key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }

    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<uint16_t> keys;  // of the one error, if any
        int32_t number = 0;
        std::string description;
        std::vector<std::string> prompts, tty;
    };
    Outcome launch(DiagnosticTest& test, int32_t mode = kDLModeInteractive) {
        fwtest::FrontEndDouble front;
        DLReply reply;
        Outcome out;
        const uint32_t before = errors_.Count();
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply, mode)) return out;
        fwtest::finish(front, reply);
        fwtest::read_outcome(front, out);
        for (const auto& r : front.of(WM_DL_PROMPT_OK)) out.prompts.push_back(r.text);
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.number = e->GetErrorNumber();
            out.description = e->GetDescription() ? e->GetDescription() : "";
        }
        return out;
    }
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    void set_checked(const ZVXCheckBox* control, uint8_t state) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record =
            reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = state;
        library_->UnlockTestParameterArea();
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    ParallelDiagnosticLibrary* library_ = nullptr;
    std::vector<std::string> boxes_;
};

}  // namespace partest
