#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../internal.h"
#include "../test_hooks.h"
#include "platform/debug.h"
#include "platform/services.h"
#include "platform/system.h"
#include "vsl_test.h"
#include "zvx_util.h"

namespace {

class InitTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        zvx::reset_user_levels_for_test();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::set_debug_capture([this](const std::string& line) { debug_.push_back(line); });
    }
    void TearDown() override {
        UninitializeZvxUtilityDLL();
        plat::set_debug_capture(nullptr);
        plat::services_reset();
        zvx::reset_user_levels_for_test();
    }
    void write_ini(const std::string& text) { std::ofstream(file("VSLDIAG.INI")) << text; }
    bool debug_has(const std::string& text) const {
        for (const auto& line : debug_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> debug_;
};

TEST_F(InitTest, BadArgumentsStillReadTheWorkingDirectoryAndALaterCallDoesTheWork) {
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=C:\\RUN\n[Audio]\nUserLevel=FactoryLine\n");
    EXPECT_EQ(InitializeZvxUtilityDLL(3, 0), 1);
    EXPECT_EQ(zvx::working_directory(), "C:\\RUN");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 1), 2);
    EXPECT_EQ(InitializeZvxUtilityDLL(0x1FF, 0), 1);  // only the low byte counts, both ways
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_END_USER);  // nothing extracted yet

    EXPECT_EQ(InitializeZvxUtilityDLL(0x102, 0x100), 0);
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_FACTORY_LINE);
}

TEST_F(InitTest, ASecondCallReturnsAtOnce) {
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=first\n");
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=second\n");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(InitializeZvxUtilityDLL(3, 7), 0);  // the kind is known: arguments no longer matter
    EXPECT_EQ(zvx::working_directory(), "first");

    // Uninitialised, the next call starts over.
    UninitializeZvxUtilityDLL();
    EXPECT_EQ(OpenLogFileEx(1), 0);  // the log object is gone
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(zvx::working_directory(), "second");
    EXPECT_EQ(OpenLogFileEx(1), 1);
}

TEST_F(InitTest, OnThe9xFamilyUserLevelsWaitForTheFrontEnd) {
    plat::set_os_profile(plat::OsProfile::Win98);
    write_ini("[Audio]\nUserLevel=FactoryLine\n");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_END_USER);
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_FALSE(ExtractUserLevelsFromINIfileEx());
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_FACTORY_LINE);
}

TEST_F(InitTest, PrepareDriverInstallsAsAdministratorAndAlwaysStarts) {
    PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
    uint32_t state = 0;
    if (plat::is_administrator()) {
        EXPECT_TRUE(debug_has("QueryDosDevice(Vslzvx) failed: 2"));
        ASSERT_EQ(plat::service_query("Vslzvx", &state), 0u);
        EXPECT_EQ(state, uint32_t(plat::kServiceRunning));
    } else {
        EXPECT_TRUE(debug_has("OpenService error 1060"));
        EXPECT_NE(plat::service_query("Vslzvx", &state), 0u);
    }

    // An installed, stopped service is started either way; a running one is left alone quietly.
    plat::services_reset();
    debug_.clear();
    plat::service_set_state("Vslzvx", plat::kServiceStopped);
    PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
    ASSERT_EQ(plat::service_query("Vslzvx", &state), 0u);
    EXPECT_EQ(state, uint32_t(plat::kServiceRunning));
    PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
    EXPECT_FALSE(debug_has("StartService error"));

    PrepareDriver(nullptr, "x", "y");  // refused without a name, nothing created
    EXPECT_TRUE(debug_has("PrepareDriver: missing"));
}

}  // namespace
