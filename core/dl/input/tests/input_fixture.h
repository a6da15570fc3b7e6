// In-process input tests: the module fixture with machines by name, a
// library made without its initialisation, and the Input Devices page.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input_device.h"
#include "input_ids.h"
#include "input_library.h"
#include "module_fixture.h"
#include "platform/devices.h"
#include "platform/system.h"

namespace inputtest {

class InputFixture : public fwtest::ModuleFixture<InputDiagnosticLibrary, InputDevice> {
protected:
    InputFixture() : ModuleFixture(kInputModuleName) {}

    // A machine of sim/machines by its name, or the description at a path.
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        install(std::move(machine));
    }
    // A library of the module, not initialised: the tests of its
    // initialisation take that step themselves.
    void make_library() {
        drop_library();
        library_ = new InputDiagnosticLibrary(kInputModuleName, 1, plat::module_find(kInputModuleName), nullptr, nullptr);
    }
    void identify() { ASSERT_TRUE(ModuleFixture::identify()); }

    // The first device of that title (several mice share one).
    InputDevice* device(const std::string& title) const {
        for (InputDevice* d : devices())
            if (title_of(d) == title) return d;
        return nullptr;
    }
    // The Input Devices page as the engine builds it.
    static std::string inventory() { return ModuleFixture::inventory(2, 0); }
    std::string module_string(uint32_t id) {
        char text[256] = {};
        library_->LoadModuleString(id, text, sizeof text);
        return text;
    }
};

}  // namespace inputtest
