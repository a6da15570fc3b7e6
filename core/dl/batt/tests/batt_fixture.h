// In-process battery module tests: the library on the reference machine
// with the test's power lines, the operator's message boxes recorded.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "batt_device.h"
#include "batt_ids.h"
#include "batt_library.h"
#include "batt_tests.h"
#include "platform/debug.h"
#include "module_sim_fixture.h"
#include "zvx_util.h"

namespace batttest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class BattFixture : public modtest::SimModuleFixture<BatteryDiagnosticLibrary, BatteryDevice> {
protected:
    void SetUp() override {
        SimModuleFixture::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        SimModuleFixture::TearDown();
        plat::set_message_box_hook(nullptr);
    }
    void next_case() {
        SimModuleFixture::next_case();
        boxes_.clear();
    }
    // The reference machine (its BIOS is the maker's) with the power lines given.
    void use_machine_lines(const std::string& lines) {
        SimModuleFixture::use_machine_lines("include " + source_path("../../../../sim/machines/reference") + "\n" +
                                            lines);
    }
    sim::SimPower& power() { return *static_cast<sim::SimPower*>(sim_->power()); }
    void identify() { SimModuleFixture::identify(kBattModuleName); }
    std::string inventory() { return SimModuleFixture::inventory(0); }
    static std::string cfg(const char* section, const char* key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }

    std::vector<std::string> boxes_;
};

}  // namespace batttest
