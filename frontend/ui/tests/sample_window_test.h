// The fixture of the window-layer tests that run the sample module in the
// application's window: a manual clock, the utility and engine libraries,
// the Qt host, the error list and an auditor's user level, all undone after
// each test.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application.h"
#include "error_event_list.h"
#include "module_table.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "qt_host.h"
#include "qt_message_loop.h"
#include "run_parts.h"
#include "startup.h"
#include "test_session.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace uitest {

class SampleWindowTest : public vsltest::IsolatedTest {
protected:
    // `machine` names a simulated machine installed for each test, the host's
    // own again after it; none leaves the machine as it is.
    explicit SampleWindowTest(const char* machine = nullptr) : machine_(machine) {}

    void SetUp() override {
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        if (machine_) {
            std::string err;
            plat::install_machine(plat::make_machine(machine_, &err));
            ASSERT_TRUE(err.empty()) << err;
        }
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        host_ = std::make_unique<QtHost>();
        InstallRunHost(host_.get());
        session_.Show(*host_);
        errors_ = std::make_unique<ZVXErrorEventList>();
        SetModuleErrorList(errors_->RequestHandle());
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_AUDITOR);
    }
    void TearDown() override {
        if (app_) app_->SetRunParts(nullptr);
        app_.reset();
        session_.application = nullptr;
        UnloadModules();
        SetModuleFolder("");
        ResetModuleTable();
        for (uint32_t i = 0; i < errors_->Count(); ++i) delete errors_->At(i);
        errors_.reset();
        InstallRunHost(nullptr);
        host_.reset();
        HostGone();
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
        if (machine_) plat::install_machine(plat::make_host_machine());
        plat::set_clock(nullptr);
    }
    // Undoes, once the host is gone, what a fixture set up for its pages.
    virtual void HostGone() {}

    // A module the window loads: its file, its name and its section.
    struct ModuleFile {
        std::string path, name, section;
    };

    // The modules (the sample module unless a test names others) in a
    // private folder, then the application's window. A test type given is
    // set, unattended, before the window is built.
    void StartWindow(std::optional<int32_t> testType = std::nullopt) {
        namespace fs = std::filesystem;
        const std::string mods = dir() + "/mods";
        fs::create_directory(mods);
        chmod(mods.c_str(), 0700);
        ResetModuleTable();
        SetModuleFolder(mods);
        DLTableEntry* t = ModuleTable();
        for (int r = 0; r < kDLTableRows; ++r) t[r].fileName[0] = '\0';
        for (size_t i = 0; i < modules_.size() && i < static_cast<size_t>(kDLTableRows); ++i) {
            const ModuleFile& m = modules_[i];
            const std::string copy = mods + "/" + fs::path(m.path).filename().string();
            fs::copy_file(m.path, copy, fs::copy_options::overwrite_existing);
            chmod(copy.c_str(), 0755);
            std::snprintf(t[i].fileName, sizeof t[i].fileName, "%s", m.name.c_str());
            std::snprintf(t[i].section, sizeof t[i].section, "%s", m.section.c_str());
        }
        ASSERT_TRUE(LoadModules());
        if (testType) {
            session_.settings.options.audit.testType = *testType;
            session_.settings.options.audit.testMode = 0;
        }
        app_ = std::make_unique<ZVXApplication>(session_, "Velmoria 4.15 A", *host_);
        session_.application = app_.get();
        app_->SetErrorList(errors_.get());
        app_->SetRunParts(fe::MakeFrontEndRunParts(*app_, errors_.get(), nullptr));
        app_->InitMainWindow();
    }

    std::vector<ModuleFile> modules_ = {{std::string(VSL_FIXTURE_DIR) + "/mod_smpa.so", "MOD_SMPA.DLL", "Inspect"}};
    QtMessageBinding binding_;
    std::shared_ptr<plat::ManualClock> clock_;
    vsltest::TestSession session_;
    std::unique_ptr<QtHost> host_;
    std::unique_ptr<ZVXErrorEventList> errors_;
    std::unique_ptr<ZVXApplication> app_;

private:
    const char* machine_;
};

}  // namespace uitest
