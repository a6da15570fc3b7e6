// The battery module's tests on the module fixture: identifications that
// must succeed, launches in interactive mode, the machine's power model and
// the operator's message boxes recorded.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "batt_device.h"
#include "batt_ids.h"
#include "batt_library.h"
#include "module_fixture.h"
#include "platform/debug.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace batttest {

class BattFixture : public fwtest::ModuleFixture<BatteryDiagnosticLibrary, BatteryDevice> {
protected:
    BattFixture() : ModuleFixture(kBattModuleName) {}
    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        ModuleFixture::TearDown();
        plat::set_message_box_hook(nullptr);
    }
    void next_case() {
        ModuleFixture::next_case();
        boxes_.clear();
    }
    sim::SimPower& power() { return *static_cast<sim::SimPower*>(sim_->power()); }
    void identify() { ASSERT_TRUE(ModuleFixture::identify()); }
    Outcome launch(DiagnosticTest& test, const std::function<void(fwtest::FrontEndDouble&)>& script = {}) {
        return ModuleFixture::launch(test, script, {kDLModeInteractive});
    }

    std::vector<std::string> boxes_;
};

}  // namespace batttest
