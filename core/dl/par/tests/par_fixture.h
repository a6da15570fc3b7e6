// In-process parallel module tests: the module fixture with the module's
// message boxes collected, the configuration items cleared between the cases
// of a table, and launches (interactive unless told) that keep the OK prompts
// and the status detail.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "par_device.h"
#include "par_ids.h"
#include "par_library.h"
#include "platform/debug.h"

namespace partest {

class ParFixture : public fwtest::ModuleFixture<ParallelDiagnosticLibrary, ParallelDevice> {
    using Base = fwtest::ModuleFixture<ParallelDiagnosticLibrary, ParallelDevice>;

protected:
    ParFixture() : Base(kParModuleName) {}

    void SetUp() override {
        Base::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        Base::TearDown();
        plat::set_message_box_hook(nullptr);
    }
    // Between the cases of a table: the engine's records and the
    // configuration items of the last case gone.
    void next_case() {
        Base::next_case();
        for (const char* section : {"Parallel", "Parallel Port Cable", "PCMCIA"})
            WriteIniString(section, nullptr, nullptr, "ACT_CFG.INI");
    }

    // What the base's outcome has, and the status detail.
    struct Outcome : Base::Outcome {
        std::vector<std::string> tty;
    };
    Outcome launch(DiagnosticTest& test, int32_t mode = kDLModeInteractive) {
        fwtest::FrontEndDouble front;
        Outcome out{Base::launch(test, front, {.mode = mode}), {}};
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        return out;
    }

    std::vector<std::string> boxes_;
};

}  // namespace partest
