// The wake-on-LAN state across the power cycle: only a later boot passes a
// recorded "PowerDown".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "module_fixture.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_wake.h"
#include "zvx_util.h"

namespace {

// On the test clock: the pauses between the looks for a server take no time.
class NetWake : public fwtest::ModuleFixture<NetDiagnosticLibrary, NetDevice> {
protected:
    NetWake() : ModuleFixture(kNetModuleName) {}
    void SetUp() override {
        ModuleFixture::SetUp();
        SetNetBootId([this] { return boot_; });
    }
    void TearDown() override {
        SetNetBootId(nullptr);
        ModuleFixture::TearDown();
    }
    static std::string saved(const char* key) {
        char text[64] = {};
        GetSavedZVXItemEx("Network", key, text, sizeof text);
        return text;
    }
    std::string boot_ = "boot-a";
};

TEST_F(NetWake, APowerDownOfAnEarlierBootPassesAndIsCleared) {
    SaveZVXItemEx("Network", "TestState", "PowerDown");
    SaveZVXItemEx("Network", "TestStateBoot", "boot-a");
    boot_ = "boot-b";
    bool shutting = true, shut = false;
    EXPECT_TRUE(RunWakeRequest({}, &shutting, [&] { shut = true; }));
    EXPECT_FALSE(shutting);
    EXPECT_FALSE(shut);
    EXPECT_EQ(saved("TestState"), "");
}

TEST_F(NetWake, AStalePowerDownNeverPasses) {
    const struct {
        const char* name;
        const char* boot;  // the boot stored with the state
    } cases[] = {{"same boot", "boot-a"}, {"no boot stored", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveZVXItemEx("Network", "TestState", "PowerDown");
        SaveZVXItemEx("Network", "TestStateBoot", c.boot);
        bool shutting = false, shut = false;
        // No echo server answers on the loopback: a new request cannot go out.
        EXPECT_FALSE(RunWakeRequest({}, &shutting, [&] { shut = true; }));
        EXPECT_FALSE(shut);
        EXPECT_EQ(saved("TestState"), "");
    }
}

}  // namespace
