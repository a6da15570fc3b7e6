// In-process video tests: the module's library on a simulated machine (the
// reference machine and lines of the test's own), the test clock, message
// boxes recorded, and the inventory and configuration items read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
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
#include "platform/debug.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"
#include "zvx_eng.h"

namespace videotest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class VideoFixture : public fwtest::FrontEndTest {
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
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        plat::set_surface_observer(nullptr);
        plat::gdi_reset();
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }

    // The reference machine and the lines given, with the utility library
    // restarted on it.
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        plat::gdi_reset();
    }

    void identify(plat::OsProfile os = plat::OsProfile::WinXp) {
        plat::set_os_profile(os);
        library_ = new VideoDiagnosticLibrary(kVideoModuleName, 1, plat::module_find(kVideoModuleName), nullptr,
                                              nullptr);
        ASSERT_TRUE(library_->Initialize());
        identified_ = library_->Identify();
    }

    std::vector<VideoDevice*> devices() const {
        std::vector<VideoDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<VideoDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }

    // The Graphics page's text (category bit 5), with the detail lines or
    // without; Asset Control is bit 1.
    static std::string page(int32_t category = 5, bool detail = true) {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(category, detail ? 1 : 0);
        return text ? text : "";
    }
    static std::string act_cfg(const char* section, const char* key) {
        char value[256] = {};
        ReadIniString(section, key, "<none>", value, sizeof value, "ACT_CFG.INI");
        return value;
    }

    // The library gone, as at module unload (a second identify follows).
    void drop_library() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    template <class T>
    T* test_of() {
        for (VideoDevice* d : devices())
            for (int32_t id = 0; id < kDLMaxTests; ++id)
                if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        return nullptr;
    }

    struct Outcome {
        std::vector<std::string> tty;
        bool passed = false;
        bool aborted = false;
        std::vector<fwtest::Received> prompts;
    };
    // Launches the test on its thread in the mode given; the front end
    // double answers it.
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, int32_t mode = kDLModeUnattended) {
        DLReply reply;
        Outcome out;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply, mode)) return out;
        fwtest::finish(front, reply);
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        for (uint32_t m : {WM_DL_PROMPT_OK, WM_DL_PROMPT_YES_NO})
            for (const auto& r : front.of(m)) out.prompts.push_back(r);
        fwtest::read_outcome(front, out);
        return out;
    }
    Outcome launch(DiagnosticTest& test, int32_t mode = kDLModeUnattended) {
        fwtest::FrontEndDouble front;
        return launch(test, front, mode);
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
    void set_spin(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    std::vector<VErrorClass*> errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static std::vector<uint16_t> keys(VErrorClass* e) {
        return {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
    }
    static bool has_line(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ZVXErrorEventList errors_;
    std::shared_ptr<plat::ManualClock> clock_;
    VideoDiagnosticLibrary* library_ = nullptr;
    bool identified_ = false;
    std::vector<std::string> boxes_;
};

}  // namespace videotest
