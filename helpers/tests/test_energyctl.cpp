// EnergyCtl bound by name as its clients bind them: the power policy of a
// machine that keeps it as a model (the time-out clamp, the spindown save and
// restore, the lid-close actions), the host's policy on a fake /sys, /dev
// and /etc (what Linux carries out, and what fails with its reason), the
// services it stops and the first battery's record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "energyctl.h"
#include "forwarding_machine.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/modules.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "vsl_testing.h"

namespace {

using plat::PolicySetting;

class EnergyCtl : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = plat::module_load(kEnergyCtlName);
        ASSERT_NE(lib_, 0u) << plat::module_error();
    }
    void TearDown() override {
        plat::set_debug_capture(nullptr);
        plat::install_machine(nullptr);
        plat::module_free(lib_);
    }
    template <class F>
    F bind(const char* name) {
        auto f = reinterpret_cast<F>(plat::module_symbol(lib_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The lines the library writes to the debugger output from now on.
    void capture() {
        plat::set_debug_capture([this](const std::string& line) { debug_ += line; });
    }
    std::string debug_;
    plat::Instance lib_ = 0;
};

// A machine whose power policy is a model's (as a simulated machine keeps it).
class ModelPower : public plat::PowerBackend {
public:
    bool status(plat::PowerStatus* out) override { return *out = {}, true; }
    std::vector<plat::BatteryDetails> batteries() override { return {}; }
};
class ModelMachine : public vsltest::ForwardingMachine {
public:
    ModelMachine() : ForwardingMachine(plat::make_host_machine()) {}
    plat::PowerBackend* power() override { return &power_; }
    ModelPower power_;
};

class EnergyCtlModel : public EnergyCtl {
protected:
    void SetUp() override {
        EnergyCtl::SetUp();
        auto m = std::make_unique<ModelMachine>();
        power_ = &m->power_;
        plat::install_machine(std::move(m));
    }
    uint32_t policy(PolicySetting s) {
        uint32_t v = 0xDEAD;
        std::string why;
        EXPECT_TRUE(power_->get_policy(s, &v, &why)) << why;
        return v;
    }
    ModelPower* power_ = nullptr;
};

TEST_F(EnergyCtlModel, TheDisplayTimeoutRaisesOneToTwo) {
    auto set = bind<EnergySetVideoTimeoutFn>("SetVideoTimeout");
    auto get = bind<EnergyGetVideoTimeoutFn>("GetVideoTimeout");
    for (const auto& [given, kept] : {std::pair{1u, 2}, std::pair{0u, 0}, std::pair{3600u, 3600}}) {
        ASSERT_EQ(set(given), 0u);
        int32_t seconds = -7;
        ASSERT_EQ(get(&seconds), 0u);
        EXPECT_EQ(seconds, kept) << given;
    }
}

TEST_F(EnergyCtlModel, SpindownIsRestoredOnlyAfterASave) {
    auto set = bind<EnergySetSpindownTimeoutFn>("SetSpindownTimeout");
    auto restore = bind<EnergyRestoreSpindownTimeoutFn>("RestoreSpindownTimeout");
    auto* saved = reinterpret_cast<int32_t*>(plat::module_symbol(lib_, "lSpindownTimeout"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(restore(), -1);
    const uint32_t before = policy(PolicySetting::spindown_timeout);
    ASSERT_EQ(set(600), 0u);
    ASSERT_EQ(set(900), 0u);
    EXPECT_EQ(*saved, 600);  // each set reads the policy first
    EXPECT_EQ(policy(PolicySetting::spindown_timeout), 900u);
    ASSERT_EQ(set(1), 0u);
    EXPECT_EQ(policy(PolicySetting::spindown_timeout), 2u);
    *saved = static_cast<int32_t>(before);
    EXPECT_EQ(restore(), 0);
    EXPECT_EQ(policy(PolicySetting::spindown_timeout), before);
    EXPECT_EQ(policy(PolicySetting::display_timeout), 0u);  // lVideoTimeout, never assigned by the library
}

TEST_F(EnergyCtlModel, SaveSetsSleepAndRestoreBringsBackThePreviousLidAction) {
    auto save = bind<EnergyPowerPolicyFn>("SavePowerPolicy");
    auto restore = bind<EnergyPowerPolicyFn>("RestorePowerPolicy");
    EXPECT_NE(restore(), 0u);  // nothing saved
    const uint32_t before = policy(PolicySetting::lid_close_ac);  // a fresh scheme's action is 1
    EXPECT_EQ(save(), 0u);
    EXPECT_EQ(policy(PolicySetting::lid_close_ac), kPowerActionSleep);
    EXPECT_EQ(policy(PolicySetting::lid_close_dc), kPowerActionSleep);
    EXPECT_EQ(save(), 0u);  // a second save keeps the first saved actions
    EXPECT_EQ(restore(), 0u);
    EXPECT_EQ(policy(PolicySetting::lid_close_ac), before);
    EXPECT_EQ(policy(PolicySetting::lid_close_dc), before);
    EXPECT_NE(before, kPowerActionSleep);
    EXPECT_NE(restore(), 0u);  // restored once only
}

// A machine without power supplies has no policy: every call fails and says so.
TEST_F(EnergyCtl, AMachineWithoutPowerHasNoPolicy) {
    plat::install_machine(std::make_unique<vsltest::ForwardingMachine>(plat::make_host_machine()));
    capture();
    int32_t seconds = -7;
    EXPECT_NE(bind<EnergyGetVideoTimeoutFn>("GetVideoTimeout")(&seconds), 0u);
    EXPECT_EQ(seconds, -7);
    EXPECT_NE(bind<EnergyPowerPolicyFn>("SavePowerPolicy")(), 0u);
    EXPECT_NE(debug_.find("EnergyCtl: GetVideoTimeout: this machine has no power policy\n"), std::string::npos) << debug_;
}

// The host of a fake root: the console's blanking (consoleblank, and the
// escape to /dev/tty0 that sets it), logind's lid-switch settings.
class EnergyCtlHost : public EnergyCtl {
protected:
    void SetUp() override {
        EnergyCtl::SetUp();
        write("sys/module/kernel/parameters/consoleblank", "600\n");
        write("dev/tty0", "");
        plat::HostPaths paths;
        paths.sysfs = root_.path() + "/sys";
        paths.dev = root_.path() + "/dev";
        paths.etc = root_.path() + "/etc";
        plat::install_machine(plat::make_host_machine(paths));
        capture();
    }
    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path p = root_.file(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string console() const { return vsltest::ReadFile(root_.file("dev/tty0")); }
    vsltest::TempDir root_;
    vsltest::ScopedEnv no_writes_{"VSLDIAG_ALLOW_HW_WRITES", "0"};
};

TEST_F(EnergyCtlHost, TheDisplayTimeoutIsTheConsolesBlanking) {
    auto set = bind<EnergySetVideoTimeoutFn>("SetVideoTimeout");
    auto get = bind<EnergyGetVideoTimeoutFn>("GetVideoTimeout");
    int32_t seconds = -7;
    ASSERT_EQ(get(&seconds), 0u);
    EXPECT_EQ(seconds, 600);
    EXPECT_EQ(set(600), 0u);  // as it is: nothing to change
    EXPECT_NE(set(0), 0u);
    EXPECT_NE(debug_.find("EnergyCtl: SetVideoTimeout: the console's blanking is changed only with "
                          "VSLDIAG_ALLOW_HW_WRITES=1\n"),
              std::string::npos)
        << debug_;
    EXPECT_EQ(console(), "");
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
    ASSERT_EQ(set(300), 0u);
    EXPECT_EQ(console(), "\033[9;5]");
    for (uint32_t odd : {1u, 90u, 7200u}) {  // 1 is raised to 2 s
        debug_.clear();
        EXPECT_NE(set(odd), 0u) << odd;
        EXPECT_NE(debug_.find("whole minutes only"), std::string::npos) << debug_;
    }
    EXPECT_EQ(console(), "\033[9;5]");
    std::filesystem::remove(root_.file("sys/module/kernel/parameters/consoleblank"));
    seconds = -7;
    EXPECT_NE(get(&seconds), 0u);
    EXPECT_EQ(seconds, -7);
    EXPECT_NE(debug_.find("cannot be read"), std::string::npos) << debug_;
}

TEST_F(EnergyCtlHost, LinuxKeepsNoSpindownTimeout) {
    auto set = bind<EnergySetSpindownTimeoutFn>("SetSpindownTimeout");
    auto restore = bind<EnergyRestoreSpindownTimeoutFn>("RestoreSpindownTimeout");
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
    EXPECT_NE(set(600), 0u);
    EXPECT_NE(debug_.find("EnergyCtl: SetSpindownTimeout: Linux keeps no disk spin-down time-out"), std::string::npos)
        << debug_;
    EXPECT_EQ(restore(), -1);  // nothing was saved
}

// logind's HandleLidSwitch (suspend unless set; a drop-in overrides
// logind.conf) and HandleLidSwitchExternalPower on mains: a save that finds
// them at suspend changes nothing and succeeds; another action cannot be
// changed by a program.
TEST_F(EnergyCtlHost, TheLidActionIsLogindsAndOnlyRead) {
    auto save = bind<EnergyPowerPolicyFn>("SavePowerPolicy");
    auto restore = bind<EnergyPowerPolicyFn>("RestorePowerPolicy");
    EXPECT_EQ(save(), 0u);
    EXPECT_EQ(restore(), 0u);
    write("etc/systemd/logind.conf", "[Login]\n#HandleLidSwitch=ignore\nHandleLidSwitch=ignore\n");
    write("etc/systemd/logind.conf.d/10-lid.conf", "[Login]\nHandleLidSwitch = suspend\n");
    EXPECT_EQ(save(), 0u);
    EXPECT_EQ(restore(), 0u);
    write("etc/systemd/logind.conf.d/20-mains.conf", "[Login]\nHandleLidSwitchExternalPower=ignore\n");
    EXPECT_NE(save(), 0u);
    EXPECT_NE(debug_.find("EnergyCtl: SavePowerPolicy: the lid-close action is logind's HandleLidSwitchExternalPower"),
              std::string::npos)
        << debug_;
    EXPECT_EQ(restore(), 0u);  // the actions it found: none on mains, sleep on battery
}

class EnergyCtlServices : public EnergyCtl {
protected:
    void SetUp() override {
        EnergyCtl::SetUp();
        plat::services_reset();
    }
    void TearDown() override {
        plat::services_reset();
        EnergyCtl::TearDown();
    }
    static void running(const std::string& name) {
        plat::ServiceConfig cfg;
        cfg.name = cfg.display_name = name;
        cfg.type = 0x10;
        ASSERT_EQ(plat::service_create(cfg), 0u);
        plat::service_set_state(name, plat::kServiceRunning);
    }
    static uint32_t state(const std::string& name) {
        uint32_t s = 0;
        plat::service_query(name, &s);
        return s;
    }
};

// The system's own services ("vn...", "vsl...", any case) keep running; every
// other one is stopped, a name shorter than a prefix included.
TEST_F(EnergyCtlServices, StopsEveryServiceButTheSystemsOwn) {
    for (const char* name : {"VnDiag", "vslzvx", "VSLHealth", "vs", "v", "Spooler"}) running(name);
    EXPECT_EQ(bind<EnergyStopServicesFn>("StopServices")(), 0);
    for (const char* name : {"VnDiag", "vslzvx", "VSLHealth"}) EXPECT_EQ(state(name), plat::kServiceRunning) << name;
    for (const char* name : {"vs", "v", "Spooler"}) EXPECT_EQ(state(name), plat::kServiceStopped) << name;
}

// A list of active services larger than the call's buffer stops nothing.
TEST_F(EnergyCtlServices, AListTooLargeForItsBufferStopsNothing) {
    for (int i = 0; i < 200; ++i) running("Service" + std::to_string(i) + std::string(40, 'x'));
    EXPECT_EQ(bind<EnergyStopServicesFn>("StopServices")(), 0);
    EXPECT_EQ(state("Service0" + std::string(40, 'x')), plat::kServiceRunning);
}

// A host whose /sys holds the power supplies the test lays out.
class EnergyCtlBattery : public EnergyCtl {
protected:
    void SetUp() override {
        EnergyCtl::SetUp();
        root_ = std::filesystem::temp_directory_path() / ("energyctl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "class/power_supply");
    }
    void TearDown() override {
        plat::install_machine(nullptr);
        std::filesystem::remove_all(root_);
        EnergyCtl::TearDown();
    }
    void supply(const std::string& name, std::vector<std::pair<std::string, std::string>> files) {
        const auto dir = root_ / "class/power_supply" / name;
        std::filesystem::create_directories(dir);
        for (auto& [f, v] : files) std::ofstream(dir / f) << v << "\n";
    }
    void use_host() {
        plat::HostPaths paths;
        paths.sysfs = root_.string();
        plat::install_machine(plat::make_host_machine(paths));
    }
    std::filesystem::path root_;
};

TEST_F(EnergyCtlBattery, WithoutABatteryOpenFailsAndCloseSaysNone) {
    supply("AC", {{"type", "Mains"}, {"online", "1"}});
    use_host();
    auto open = bind<EnergyOpenBatteryFn>("OpenBattery");
    auto close = bind<EnergyCloseBatteryFn>("CloseBattery");
    EXPECT_NE(open(), 0u);
    EXPECT_EQ(close(), -1);
}

TEST_F(EnergyCtlBattery, TheFirstBatteryFillsTheRecord) {
    supply("BAT0", {{"type", "Battery"}, {"technology", "Li-ion"}, {"energy_full_design", "52000000"},
                    {"energy_full", "50000000"}, {"manufacturer", "Vastel"}});
    supply("BAT1", {{"type", "Battery"}, {"technology", "NiMH"}, {"energy_full_design", "1000000"}});
    use_host();
    auto open = bind<EnergyOpenBatteryFn>("OpenBattery");
    auto read = bind<EnergyGetExtBatteryInformationFn>("GetExtBatteryInformation");
    auto close = bind<EnergyCloseBatteryFn>("CloseBattery");
    std::vector<uint8_t> record(kExtBatteryInformationSize, 0xAA);
    EXPECT_NE(read(record.data()), 0u);  // not open yet
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(read(record.data()), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + kExtBatteryChemistryOffset, 4), "LION");
    uint32_t designed = 0, full = 0;
    std::memcpy(&designed, record.data() + kExtBatteryDesignedOffset, 4);
    std::memcpy(&full, record.data() + kExtBatteryDesignedOffset + 4, 4);
    EXPECT_EQ(designed, 52000u);
    EXPECT_EQ(full, 50000u);
    EXPECT_EQ(record[kExtBatteryMakerOffset], 'V');  // UTF-16
    EXPECT_EQ(record[kExtBatteryMakerOffset + 1], 0);
    EXPECT_EQ(record[0], 'B');  // the device name
    EXPECT_GT(close(), 0);
    EXPECT_EQ(close(), -1);
}

}  // namespace
