// In-process video tests on the module fixture: the module's library on a
// simulated machine (the reference machine and lines of the test's own)
// with its drawing layer started anew, message boxes recorded, launches
// with the status window's lines, and the configuration items read back.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "platform/debug.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"

namespace videotest {

class VideoFixture : public fwtest::ModuleFixture<VideoDiagnosticLibrary, VideoDevice> {
protected:
    VideoFixture() : ModuleFixture(kVideoModuleName) {}

    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        drop_library();
        plat::set_surface_observer(nullptr);
        plat::gdi_reset();
        ModuleFixture::TearDown();
        plat::set_message_box_hook(nullptr);
    }

    // The reference machine and the lines given; the drawing layer starts
    // on the machine's display.
    void use_reference_with(const std::string& lines) {
        ModuleFixture::use_reference_with(lines);
        plat::gdi_reset();
    }
    // A new library identified on the Windows version given.
    void identify(plat::OsProfile os = plat::OsProfile::WinXp) {
        plat::set_os_profile(os);
        ModuleFixture::identify();
    }

    // An item of "ACT_CFG.INI"; one the file lacks reads "<none>", so that
    // an item written empty shows.
    static std::string act_cfg(const char* section, const char* key) {
        char value[256] = {};
        ReadIniString(section, key, "<none>", value, sizeof value, "ACT_CFG.INI");
        return value;
    }

    // A launch in the mode given: what the fixture's launch tells, and the
    // lines of the status window.
    struct Run : Outcome {
        std::vector<std::string> tty;
    };
    Run run_test(DiagnosticTest& test, fwtest::FrontEndDouble& front, int32_t mode = kDLModeUnattended) {
        Run out;
        static_cast<Outcome&>(out) = launch(test, front, {.mode = mode});
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        return out;
    }
    Run run_test(DiagnosticTest& test, int32_t mode = kDLModeUnattended) {
        fwtest::FrontEndDouble front;
        return run_test(test, front, mode);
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

    std::vector<std::string> boxes_;
};

}  // namespace videotest
