// EnergyCtl bound by name as its clients bind it: the policy it keeps, the
// time-out clamp, the spindown save and restore, the lid-close actions and
// the first battery's record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "energyctl.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace {

class EnergyCtl : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = plat::module_load(kEnergyCtlName);
        ASSERT_NE(lib_, 0u) << plat::module_error();
    }
    void TearDown() override { plat::module_free(lib_); }
    template <class F>
    F bind(const char* name) {
        auto f = reinterpret_cast<F>(plat::module_symbol(lib_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    static uint32_t stored(const char* name) {
        plat::HKey k = 0;
        uint32_t value = 0xDEAD, type = 0, size = 4;
        if (plat::reg_open_key(plat::kHkeyCurrentUser, kEnergyCtlKey, &k) == 0) {
            plat::reg_query_value(k, name, &type, reinterpret_cast<uint8_t*>(&value), &size);
            plat::reg_close_key(k);
        }
        return value;
    }
    plat::Instance lib_ = 0;
};

TEST_F(EnergyCtl, TheDisplayTimeoutRaisesOneToTwo) {
    auto set = bind<EnergySetVideoTimeoutFn>("SetVideoTimeout");
    auto get = bind<EnergyGetVideoTimeoutFn>("GetVideoTimeout");
    for (const auto& [given, kept] : {std::pair{1u, 2}, std::pair{0u, 0}, std::pair{3600u, 3600}}) {
        ASSERT_EQ(set(given), 0u);
        int32_t seconds = -7;
        ASSERT_EQ(get(&seconds), 0u);
        EXPECT_EQ(seconds, kept) << given;
    }
}

TEST_F(EnergyCtl, SpindownIsRestoredOnlyAfterASave) {
    auto set = bind<EnergySetSpindownTimeoutFn>("SetSpindownTimeout");
    auto restore = bind<EnergyRestoreSpindownTimeoutFn>("RestoreSpindownTimeout");
    auto* saved = reinterpret_cast<int32_t*>(plat::module_symbol(lib_, "lSpindownTimeout"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(restore(), -1);
    const uint32_t before = stored("SpindownTimeout");
    ASSERT_EQ(set(600), 0u);
    ASSERT_EQ(set(900), 0u);
    EXPECT_EQ(*saved, 600);  // each set reads the policy first
    EXPECT_EQ(stored("SpindownTimeout"), 900u);
    ASSERT_EQ(set(1), 0u);
    EXPECT_EQ(stored("SpindownTimeout"), 2u);
    *saved = static_cast<int32_t>(before);
    EXPECT_EQ(restore(), 0);
    EXPECT_EQ(stored("SpindownTimeout"), before);
    EXPECT_EQ(stored("VideoTimeout"), 0u);  // lVideoTimeout, never assigned by the library
}

TEST_F(EnergyCtl, SaveSetsSleepAndRestoreBringsBackThePreviousLidAction) {
    auto save = bind<EnergyPowerPolicyFn>("SavePowerPolicy");
    auto restore = bind<EnergyPowerPolicyFn>("RestorePowerPolicy");
    EXPECT_NE(restore(), 0u);  // nothing saved
    // A fresh scheme's action is 1.
    const uint32_t before = stored("LidCloseAc") == 0xDEAD ? 1 : stored("LidCloseAc");
    EXPECT_EQ(save(), 0u);
    EXPECT_EQ(stored("LidCloseAc"), kPowerActionSleep);
    EXPECT_EQ(stored("LidCloseDc"), kPowerActionSleep);
    EXPECT_EQ(save(), 0u);  // a second save keeps the first saved actions
    EXPECT_EQ(restore(), 0u);
    EXPECT_EQ(stored("LidCloseAc"), before);
    EXPECT_EQ(stored("LidCloseDc"), before);
    EXPECT_NE(before, kPowerActionSleep);
    EXPECT_NE(restore(), 0u);  // restored once only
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
