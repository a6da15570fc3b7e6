/*
 * Exercises library start-up and shutdown: argument checks, installing, starting and opening the
 * NT driver, and binding the 9x device with its helper library. A test picks a machine, an OS
 * profile and perhaps an ini file, calls InitializeZvxUtilityDLL, and then judges by the result
 * code, the service state, the debug lines and the message boxes. The order matters, because once
 * a call has settled the driver family, later calls return 0 at once until
 * UninitializeZvxUtilityDLL. Services, clock and profile are set through global calls, so some
 * tests put them back themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../internal.h"
#include "hw_test_support.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace {

class InitTest : public hwtest::HwTest {
protected:
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // library reads it.
    void write_ini(const std::string& text) { std::ofstream(file("VSLDIAG.INI")) << text; }
    // A machine with an SMBIOS table, so the table copy shows.
    hwtest::FakeMachine& machine_with_smbios() {
        hwtest::FakeMachine& m = use_fake();
        grant_driver();
        auto s = hwtest::smbios_structure(0, {1, 2, 0, 0}, {"Vastel"});
        m.put(0xE0000, s.data(), s.size());
        // The entry point announces version 3.2 as 0x0302, the number GetSMBiosVersion later
        // returns.
        hwtest::put_smbios_entry(m, 0xF0000, 0x0302, static_cast<uint16_t>(s.size()), 0xE0000, 1);
        return m;
    }
};

TEST_F(InitTest, BadArgumentsBindNoDriverButALaterCallDoesTheWork) {
    machine_with_smbios();
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=C:\\RUN\n[Audio]\nUserLevel=FactoryLine\n");
    // A wrong first argument gives 1 and a wrong second one gives 2. The working directory is
    // taken from the ini file even so, but the driver family stays open and a later call can still
    // bind.
    EXPECT_EQ(InitializeZvxUtilityDLL(3, 0), 1);
    EXPECT_EQ(zvx::working_directory(), "C:\\RUN");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 1), 2);
    // The low byte of 0x1FF is 0xFF, not 2, so it is refused. Further down, 0x102 and 0x100 have
    // low bytes 2 and 0 and are accepted.
    EXPECT_EQ(InitializeZvxUtilityDLL(0x1FF, 0), 1);  // only the low byte counts, both ways
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_END_USER);  // nothing extracted yet
    EXPECT_FALSE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(GetSMBiosVersion(), 0);  // sought, but without a driver nothing reads

    EXPECT_EQ(InitializeZvxUtilityDLL(0x102, 0x100), 0);
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_FACTORY_LINE);
    EXPECT_TRUE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(GetSMBiosVersion(), 0x0302);
    EXPECT_TRUE(IsVastelBios());
}

TEST_F(InitTest, ASecondCallReturnsAtOnce) {
    use_fake();
    grant_driver();
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=first\n");
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    plat::services_reset();  // a second binding would install and start the service again
    write_ini("[Diagnostics]\nCurrentWorkingDirectory=second\n");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(InitializeZvxUtilityDLL(3, 7), 0);  // the kind is known: arguments no longer matter
    EXPECT_EQ(zvx::working_directory(), "first");
    uint32_t state = 0;
    // The services were wiped after the first call, so a missing service proves that the repeated
    // calls did not touch the driver.
    EXPECT_EQ(plat::service_query("Vslzvx", &state), uint32_t(plat::kErrServiceDoesNotExist));

    // Uninitialised, the next call starts over.
    UninitializeZvxUtilityDLL();
    EXPECT_FALSE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(Zvx_GetDriverVersion(), 0u);
    EXPECT_EQ(OpenLogFileEx(1), 0);  // the log object is gone
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(zvx::working_directory(), "second");
    EXPECT_EQ(OpenLogFileEx(1), 1);
}

TEST_F(InitTest, AnAdministratorInstallsAndStartsTheDriver) {
    // Creating the service takes administrator rights, so without them there is nothing to check
    // here.
    if (!plat::is_administrator()) GTEST_SKIP() << "needs root";
    use_fake();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    // Error 2 is "file not found": the device link does not exist yet, which is what leads to the
    // installation.
    EXPECT_TRUE(debug_has("QueryDosDevice(Vslzvx) failed: 2"));
    plat::ServiceConfig cfg;
    ASSERT_EQ(plat::service_query_config("Vslzvx", &cfg), 0u);
    EXPECT_EQ(cfg.image_path, "system32\\drivers\\Vslzvx.sys");
    EXPECT_EQ(cfg.display_name, "Vastel Zvx");
    // Type 1 is a kernel driver and start type 3 is start on demand, so the library has to start
    // the service itself.
    EXPECT_EQ(cfg.type, 1u);
    EXPECT_EQ(cfg.start_type, 3u);
    uint32_t state = 0;
    ASSERT_EQ(plat::service_query("Vslzvx", &state), 0u);
    EXPECT_EQ(state, uint32_t(plat::kServiceRunning));
    EXPECT_TRUE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(Zvx_GetDriverVersion(), 100u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(InitTest, ADriverThatNeverOpensIsTriedThreeTimesASecondApart) {
    use_fake();
    // The manual clock moves on when the code waits, so the test measures the pauses without
    // spending them.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    // The handler makes each start fail with 31, so the device never appears and the open keeps
    // failing.
    plat::service_register_handler("Vslzvx.sys", {[](const plat::ServiceConfig&) { return 31u; }, {}});
    const uint64_t start = plat::tick_count64();

    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 5);
    // Three tries have two pauses between them, hence 2000 ms and not 3000.
    EXPECT_EQ(plat::tick_count64() - start, 2000u);
    // Error 31 comes from starting an installed service. Without administrator rights none is
    // installed, so the start is never reached and the count is 0.
    EXPECT_EQ(debug_count("StartService error 31"), plat::is_administrator() ? 3 : 0);
    EXPECT_TRUE(debug_has("InitializeZvxUtilityDLL can't open vslzvx driver"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "CreateFile on Vslzvx.sys failed.  Code is 2");
    EXPECT_EQ(boxes_[0].caption, "InitializeZvxUtilityDLL");
    EXPECT_EQ(boxes_[0].flags, uint32_t(plat::kMbOk | plat::kMbIconError));

    // The library still serves: every hardware call fails quietly.
    EXPECT_FALSE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(Zvx_GetDriverVersion(), 0u);
    // The kind is known now, so a later call returns at once.
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(boxes_.size(), 1u);

    // The handler and the clock are global, so both are put back for the tests that follow.
    plat::service_register_handler("Vslzvx.sys", {});
    plat::set_clock(nullptr);
}

// The user is dropped to "nobody" in a child process: no service is created,
// the start finds none, and the open fails after three tries.
TEST_F(InitTest, AnUnprivilegedUserCreatesNoService) {
    use_fake();
    if (plat::is_administrator()) {
        // The directory belongs to root, and the child must still be able to use it after dropping
        // to "nobody".
        ASSERT_EQ(chmod(dir().c_str(), 0777), 0);
    }
    // The fast style forks right here, so the child inherits the machine installed above.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Each exit code from 10 to 14 names the step that went wrong, since checks in the child would
    // not reach the parent's report. Error 1060 means that the service does not exist, and it is
    // expected once per try.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && seteuid(65534) != 0) _exit(10);
            plat::set_clock(std::make_shared<plat::ManualClock>());
            if (InitializeZvxUtilityDLL(2, 0) != 5) _exit(11);
            uint32_t state = 0;
            if (plat::service_query("Vslzvx", &state) != plat::kErrServiceDoesNotExist) _exit(12);
            if (debug_count("OpenService error 1060") != 3 || debug_has("QueryDosDevice")) _exit(13);
            if (boxes_.size() != 1) _exit(14);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InitTest, The9xFamilyBindsItsDeviceAndHelperLibrary) {
    use_fake();
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_FALSE(Zvx_IsVslzvxLoaded());
    EXPECT_EQ(Zvx_GetDriverVersion(), 1u);  // the 9x device answers, not the NT driver
    uint32_t state = 0;
    EXPECT_NE(plat::service_query("Vslzvx", &state), 0u);
    UninitializeZvxUtilityDLL();
    EXPECT_EQ(Zvx_GetDriverVersion(), 0u);

    // A null entry keeps the default component. With both missing, the result is the library's 6
    // and not the device's 4.
    const struct {
        const char* device;
        const char* library;
        int32_t result;
    } cases[] = {
        {"\\\\.\\absent.vxd", nullptr, 4},
        {nullptr, "ABSENT_TH32.DLL", 6},
        {"\\\\.\\absent.vxd", "ABSENT_TH32.DLL", 6},
        {nullptr, VSL_TH32_PARTIAL, 7},  // "SimulateRealInterruptWithBuffer32" missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result));
        // The names must be set before the call that binds them, and the loop uninitialises after
        // each case so that the next one binds anew.
        zvx::hw::set_9x_components_for_test(c.device, c.library);
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), c.result);
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);  // bound as far as it went: the kind is known
        UninitializeZvxUtilityDLL();
    }
}

TEST_F(InitTest, OnThe9xFamilyUserLevelsWaitForTheFrontEnd) {
    use_fake();
    plat::set_os_profile(plat::OsProfile::Win98);
    write_ini("[Audio]\nUserLevel=FactoryLine\n");
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_END_USER);
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    // The false result does not mean that nothing was read: the level has changed on the next
    // line.
    EXPECT_FALSE(ExtractUserLevelsFromINIfileEx());
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_FACTORY_LINE);
}

TEST_F(InitTest, PrepareDriverInstallsAsAdministratorAndAlwaysStarts) {
    use_fake();
    PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
    uint32_t state = 0;
    if (plat::is_administrator()) {
        EXPECT_TRUE(debug_has("QueryDosDevice(Vslzvx) failed: 2"));
        ASSERT_EQ(plat::service_query("Vslzvx", &state), 0u);
        EXPECT_EQ(state, uint32_t(plat::kServiceRunning));
        // The running driver made its link: the service is not created again.
        debug_.clear();
        PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
        // No QueryDosDevice failure is logged this time, which shows that the link was found and
        // the installation skipped.
        EXPECT_FALSE(debug_has("QueryDosDevice"));
        EXPECT_FALSE(debug_has("StartService error"));
        plat::service_stop("Vslzvx");
    } else {
        EXPECT_TRUE(debug_has("OpenService error 1060"));
        EXPECT_NE(plat::service_query("Vslzvx", &state), 0u);
    }

    // An installed, stopped service is started either way.
    plat::services_reset();
    debug_.clear();
    // The service is put in place directly in the stopped state, so starting it does not depend on
    // the right to create one.
    plat::service_set_state("Vslzvx", plat::kServiceStopped);
    PrepareDriver("Vslzvx", "Vastel Zvx", "Vslzvx");
    ASSERT_EQ(plat::service_query("Vslzvx", &state), 0u);
    EXPECT_EQ(state, uint32_t(plat::kServiceRunning));

    PrepareDriver(nullptr, "x", "y");  // refused without a name, nothing created
    EXPECT_TRUE(debug_has("PrepareDriver: missing"));
}

TEST_F(InitTest, OnTheReferenceMachineTheDriverAnswers) {
    if (!use_reference()) return;
    grant_driver();
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(Zvx_GetDriverVersion(), 100u);
    EXPECT_NE(GetSMBiosVersion(), 0);
}

// The host's hardware is not known in advance, so just the driver is checked and not the SMBIOS
// version.
TEST_F(InitTest, OnThisHostTheDriverAnswers) {
    plat::install_machine(plat::make_host_machine());
    grant_driver();
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(Zvx_GetDriverVersion(), 100u);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
