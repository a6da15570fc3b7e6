// In-process processor tests: the module's library on a chosen machine with
// its processor driver (the stand-in the service manager loads), the test
// clock, the front end's error list, and launches of a test on its own
// thread answered by the collecting front end.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu_devices.h"
#include "cpu_ids.h"
#include "cpu_library.h"
#include "cpu_run.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "vncpu/vncpuif.h"

namespace cputest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

// The processor driver's service as an administrator's earlier run left it,
// so that the module opens its driver whoever runs the tests.
inline void GrantProcessorDriver() {
    plat::ServiceConfig cfg;
    cfg.name = kVnCpuService;
    cfg.display_name = kVnCpuDisplayName;
    cfg.image_path = "system32\\drivers\\vncpu.sys";
    plat::service_create(cfg);
}

class CpuFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        GrantProcessorDriver();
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
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        plat::service_stop(kVnCpuService);
        plat::service_delete(kVnCpuService);
        plat::set_device_admin_check(nullptr);
        sim_ = nullptr;
    }

    // "sim:<setting>", with the utility library restarted on it.
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        install(std::move(machine));
    }
    void install(std::unique_ptr<plat::Machine> machine) {
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    // The reference machine and the lines given.
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        use_machine(description);
    }

    // The machine with four processors and the lines given.
    void use_four_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/four-processors") << "\n"
                                   << lines;
        use_machine(description);
    }

    // The library, initialised (the driver opened) and identified.
    void identify() {
        library_ = new CPUDiagnosticLibrary(kCpuModuleName, 1, plat::module_find(kCpuModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    DiagnosticDevice* processor(int number) {
        for (int32_t id = 0; id < kDLMaxDevices; ++id) {
            DiagnosticDevice* d = library_->GetDevice(id);
            if (d && std::string(GetMsgEx(d->GetTitleHandle())) == "Processor " + std::to_string(number)) return d;
        }
        return nullptr;
    }
    template <class T>
    T* test_of(int processorNumber) {
        DiagnosticDevice* d = processor(processorNumber);
        if (!d) return nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        return nullptr;
    }

    struct Outcome {
        std::vector<std::string> tty;
        std::vector<std::string> lines;
        bool passed = false;
        bool aborted = false;
    };
    // Launches the test on its thread; the front end answers it.
    Outcome launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return launch(test, front);
    }
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, int32_t recordNumber = 3) {
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = recordNumber;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Outcome out;
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return out;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        for (const auto& r : front.of(WM_DL_STATUS_LINE)) out.lines.push_back(r.text);
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        return out;
    }
    // Sets the current value of a control of a registered test.
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    // Sets a check box or list item of a registered test.
    template <class Control>
    void set_selected(const Control* control, uint8_t state) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record =
            reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = state;
        library_->UnlockTestParameterArea();
    }

    std::vector<VErrorClass*> errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static std::vector<std::string> error_texts(VErrorClass* error) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < error->GetItemCount(); ++i) {
            const Typeless* item = error->GetItem(i);
            out.push_back(item && item->kind == kTypelessText ? item->text : "");
        }
        return out;
    }
    static std::vector<uint16_t> keys(VErrorClass* e) { return {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()}; }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    CPUDiagnosticLibrary* library_ = nullptr;
    std::vector<std::string> boxes_;
};

}  // namespace cputest
