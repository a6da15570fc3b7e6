// The wake-on-LAN state across the power cycle: only a later boot passes a
// recorded "PowerDown".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "front_end_stub.h"
#include "net_wake.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

class NetWake : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        SetNetBootId([this] { return boot_; });
    }
    void TearDown() override {
        SetNetBootId(nullptr);
        FrontEndTest::TearDown();
    }
    static std::string saved(const char* key) {
        char text[64] = {};
        GetSavedZVXItemEx("Network", key, text, sizeof text);
        return text;
    }
    std::string boot_ = "boot-a";
    std::shared_ptr<plat::ManualClock> clock_;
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
