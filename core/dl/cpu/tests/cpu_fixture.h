// In-process processor tests: the module fixture with the processor driver's
// service as an administrator left it (the stand-in the service manager
// loads), the module's message boxes collected, the four-processor machine,
// the devices and tests by their device's title, and the status detail a
// launch posted.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_device.h"
#include "cpu_ids.h"
#include "cpu_library.h"
#include "cpu_run.h"
#include "cpu_vncpu.h"
#include "module_fixture.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/services.h"
#include "platform/system.h"

namespace cputest {

// The processor driver's service as an administrator's earlier run left it,
// so that the module opens its driver whoever runs the tests.
inline void GrantProcessorDriver() {
    plat::ServiceConfig cfg;
    cfg.name = kVnCpuService;
    cfg.display_name = kVnCpuDisplayName;
    cfg.image_path = "system32\\drivers\\vncpu.sys";
    plat::service_create(cfg);
}

class CpuFixture : public fwtest::ModuleFixture<CPUDiagnosticLibrary, c_CpuDevice> {
    using Base = fwtest::ModuleFixture<CPUDiagnosticLibrary, c_CpuDevice>;

protected:
    CpuFixture() : Base(kCpuModuleName) {}

    void SetUp() override {
        GrantProcessorDriver();
        Base::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        Base::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::service_stop(kVnCpuService);
        plat::service_delete(kVnCpuService);
        plat::set_device_admin_check(nullptr);
    }

    // The machine with four processors and the lines given.
    void use_four_with(const std::string& lines) {
        use_machine_lines("include " + fwtest::sim_machine_path("four-processors") + "\n" + lines);
    }
    // A new library of the module (the last one dropped), neither
    // initialised nor identified: tests that take its steps one by one.
    CPUDiagnosticLibrary* new_library() {
        drop_library();
        library_ = new CPUDiagnosticLibrary(kCpuModuleName, 1, plat::module_find(kCpuModuleName), nullptr, nullptr);
        return library_;
    }

    // The device of that title, the first test of type T on it.
    c_CpuDevice* device(const std::string& title) const {
        for (c_CpuDevice* d : devices())
            if (title_of(d) == title) return d;
        return nullptr;
    }
    template <class T>
    T* test_on(const std::string& title) const {
        return test_of<T>(device(title));
    }
    c_CpuDevice* processor(int number) const { return device("Processor " + std::to_string(number)); }
    template <class T>
    T* processor_test(int number) const {
        return test_of<T>(processor(number));
    }

    // What the base's outcome has, and the status detail.
    struct Outcome : Base::Outcome {
        std::vector<std::string> tty;
    };
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        Outcome out{Base::launch(test, front), {}};
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        return out;
    }
    Outcome launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return launch(test, front);
    }

    // The text items of an error, "" for an item of another kind.
    static std::vector<std::string> error_texts(VErrorClass* error) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < error->GetItemCount(); ++i) {
            const Typeless* item = error->GetItem(i);
            out.push_back(item && item->kind == kTypelessText ? item->text : "");
        }
        return out;
    }

    std::vector<std::string> boxes_;
};

}  // namespace cputest
