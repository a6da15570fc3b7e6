// The adapter checks against the NIC models' answers and faults: the
// device's self-test state, its interrupt line, the link speed, the LEDs,
// the frame counters under broadcast, the analyzer program and the wake
// status port, the ROM checksum and duplicate address, and an accepted wake
// request with the shut-down it asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net_bist.h"
#include "net_fixture.h"
#include "net_irq.h"
#include "net_led.h"
#include "net_ping.h"
#include "net_rom.h"
#include "net_speed.h"
#include "net_wake.h"
#include "platform/paths.h"
#include "sim/sim_machine.h"

namespace {

constexpr const char* kTitle0 = "e1000 network adapter 8086:100E (eth0)";
constexpr const char* kTitle1 = "e1000 network adapter 8086:100E (eth1)";

class NetChecks : public nettest::NetFixture {
protected:
    void TearDown() override {
        SetNetAdministratorCheck(nullptr);
        SetNetBootId(nullptr);
        NetFixture::TearDown();
    }
    static sim::SimMachine& machine() { return dynamic_cast<sim::SimMachine&>(plat::machine()); }
    static sim::SimNetwork& network() { return *machine().sim_network(); }
    bool offered(const char* name, NetTestKind kind) {
        NetDevice* d = device_named(name);
        if (!d) return false;
        for (NetTestKind k : d->Offered())
            if (k == kind) return true;
        return false;
    }
    void set_text(const ZVXEditText* control, const char* text) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<EditTextParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        char* field = reinterpret_cast<char*>(uintptr_t(record->textPointer));
        std::snprintf(field, size_t(record->textLength) + 1, "%s", text);
        library_->UnlockTestParameterArea();
    }
    // An analyzer stand-in that writes its verdict into [CATC] "Overall"
    // and leaves a mark that it ran.
    std::string analyzer(const char* verdict) {
        const std::string path = dir() + "/analyzer-" + verdict + ".sh", ini = plat::map_path(NetSettingsFile().Path());
        std::ofstream(path) << "#!/bin/sh\ntouch '" << dir() << "/ran'\nsed -i 's/^Overall=.*/Overall=" << verdict
                            << "/' '" << ini << "'\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    bool analyzer_ran() const { return std::ifstream(dir() + "/ran").good(); }
    static std::string catc(const char* key) { return NetSettingsFile().Read("CATC", key); }
};

TEST_F(NetChecks, TheSelfTestAndInterruptFollowTheDevice) {
    identify_on("network-live", plat::OsProfile::Nt4);
    // A device with a problem keeps only its self-test.
    ASSERT_TRUE(device_named("eth1"));
    EXPECT_EQ(device_named("eth1")->Offered(), std::vector<NetTestKind>{NetTestKind::Bist});
    EXPECT_TRUE(offered("eth0", NetTestKind::Irq));
    EXPECT_TRUE(launch(*test_of<NetBISTTest>(device_named("eth0"))).passed);
    NetBISTTest* t = test_of<NetBISTTest>(device_named("eth1"));
    ASSERT_TRUE(t);
    set_spin(t->RetriesControl(), 1);
    const Outcome o = launch(*t);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.error, 609605);
}

TEST_F(NetChecks, AnAdapterWithoutAnInterruptLineGetsNoInterruptTest) {
    identify_on("network-live");
    EXPECT_TRUE(offered("eth0", NetTestKind::Irq));
    EXPECT_FALSE(offered("eth1", NetTestKind::Irq));
    EXPECT_TRUE(offered("eth1", NetTestKind::Rom));
}

TEST_F(NetChecks, TheSpeedCheckFailsAtTenMegabits) {
    identify_on("network-live");
    NetSpeedTest* t = test_of<NetSpeedTest>(device_named("eth0"));
    ASSERT_TRUE(t);
    set_spin(t->RetriesControl(), 1);
    EXPECT_TRUE(launch(*t).passed);  // "100" from identification
    network().set_speed("eth0", 10);
    const Outcome o = launch(*t);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.error, 609618);
}

TEST_F(NetChecks, TheLedCheckFailsWhereTheOperatorSeesDarkLeds) {
    identify_on("network-live");
    plat::sleep_ms(20);  // frames pass on the live links
    EXPECT_TRUE(network().leds_lit("eth0"));
    EXPECT_FALSE(network().leds_lit("eth1")) << "led=dead";
    network().set_link("eth0", false);
    plat::sleep_ms(20);
    EXPECT_FALSE(network().leds_lit("eth0")) << "no carrier, no light";

    // The operator answers what the dark LEDs show.
    NetLEDTest* t = test_of<NetLEDTest>(device_named("eth1"));
    ASSERT_TRUE(t);
    set_spin(t->RetriesControl(), 0);
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_YES_NO, network().leds_lit("eth1") ? 11 : 10);
    const Outcome o = launch(*t, front);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.error, 609613);
}

TEST_F(NetChecks, TheBroadcastCheckNeedsBothCountersToGrow) {
    SetNetAdministratorCheck([] { return true; });
    identify_on("network-live", plat::OsProfile::WinXp, 1);
    NetPingTest* t = test_of<NetPingTest>(device_named("eth0"));
    ASSERT_TRUE(t);
    set_spin(t->RetriesControl(), 0);
    set_text(t->AddressControl(), "255.255.255.255");
    EXPECT_TRUE(launch(*t).passed);
    network().set_link("eth0", false);
    const Outcome o = launch(*t);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.error, 609612);
}

TEST_F(NetChecks, ThePingAnalyzerRunsOnlyFromItsConfiguredPath) {
    SetNetAdministratorCheck([] { return true; });
    identify_on("network-live");
    NetPingTest* t = test_of<NetPingTest>(device_named("eth0"));
    ASSERT_TRUE(t);
    set_selected(t->AnalyzerBox(), 1);
    set_spin(t->RetriesControl(), 1);
    // One that would pass, in the working directory under its own name.
    const std::string passing = analyzer("PASSED");
    std::filesystem::copy_file(passing, dir() + "/VSLCATC.EXE");
    const struct {
        const char* name;
        std::string setting;
        bool runs, passed;
    } cases[] = {
        {"passed", passing, true, true},
        {"failed", analyzer("FAILED"), true, false},
        {"not configured", "", false, false},
        {"a bare name", "VSLCATC.EXE", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir() + "/ran");
        SaveZVXItemEx("Network", "Analyzer", c.setting.c_str());
        fwtest::FrontEndDouble front;
        const Outcome o = launch(*t, front);
        EXPECT_EQ(o.passed, c.passed);
        EXPECT_EQ(analyzer_ran(), c.runs);
        if (c.runs) EXPECT_EQ(catc("IP"), "10.0.2.15");
        // The hint comes on the first attempt only.
        if (!c.passed) {
            EXPECT_EQ(o.error, 609612);
            EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
        }
    }
}

TEST_F(NetChecks, TheWakeAnalyzerPassesOnTheAdaptersStatusBit) {
    for (const char* title : {kTitle0, kTitle1}) NetSettingsFile().Write(title, "WakeOnLAN", "YES");
    identify_on("network-live");
    const std::string passing = analyzer("PASSED");
    const struct {
        const char* name;
        const char* adapter;
        size_t port;
        std::string setting;
        bool passed;
    } cases[] = {
        {"woken", "eth0", 0, passing, true},
        {"no wake-up seen", "eth1", 1, passing, false},
        {"no analyzer", "eth0", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetMPTest* t = test_of<NetMPTest>(device_named(c.adapter));
        ASSERT_TRUE(t);
        set_selected(t->AnalyzerBox(), 1);
        set_spin(t->RetriesControl(), 0);
        SaveZVXItemEx("Network", "Analyzer", c.setting.c_str());
        const size_t writes = machine().nic_wake_ports()[c.port]->writes().size();
        const Outcome o = launch(*t);
        EXPECT_EQ(o.passed, c.passed);
        if (!c.passed) EXPECT_EQ(o.error, 609610);
        // The status is read and cleared whether or not the program ran.
        const auto& w = machine().nic_wake_ports()[c.port]->writes();
        ASSERT_EQ(w.size(), writes + 1);
        EXPECT_EQ(w.back(), 0xFF);
        if (!c.setting.empty()) EXPECT_EQ(catc("MAC"), c.port ? "525400123457" : "525400123456");
    }
}

TEST_F(NetChecks, TheRomCheckFindsABadChecksumAndAnAddressSeenBefore) {
    identify_on("network-live");
    NetROMTest* bad = test_of<NetROMTest>(device_named("eth1"));
    NetROMTest* t = test_of<NetROMTest>(device_named("eth0"));
    ASSERT_TRUE(bad && t);
    set_spin(bad->RetriesControl(), 0);
    Outcome o = launch(*bad);
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{60, 3, 4}));
    EXPECT_EQ(o.error, 609616);

    // No manufacturing record on this machine: it never matches the address,
    // so the second look at the same address is a duplicate.
    set_selected(t->VerifyMacBox(), 1);
    set_spin(t->RetriesControl(), 0);
    EXPECT_TRUE(launch(*t).passed);
    o = launch(*t);
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{60, 3, 2}));
    EXPECT_EQ(o.error, 609614);
}

TEST_F(NetChecks, AnAcceptedWakeRequestShutsTheMachineDown) {
    NetSettingsFile().Write(kTitle0, "WakeOnLAN", "YES");
    std::string boot = "boot-a";
    SetNetBootId([&] { return boot; });
    // The echo server on a loopback address of this process's own: another
    // run's model on the machine's address would take the request.
    const std::string address = "127.62." + std::to_string(getpid() % 250 + 1) + ".1";
    identify_on("network-echo", plat::OsProfile::WinXp, 4, "echo-server " + address + "\n");
    NetMPTest* t = test_of<NetMPTest>(device_named("eth0"));
    ASSERT_TRUE(t);
    // Identification looks for the server for 15 ms only; a busy machine may miss it.
    std::snprintf(device_named("eth0")->GetAdapter()->echo_server, 16, "%s", address.c_str());
    auto state = [] {
        char text[64] = {};
        GetSavedZVXItemEx("Network", "TestState", text, sizeof text);
        return std::string(text);
    };
    for (const char* run : {"first", "again in the same boot"}) {
        SCOPED_TRACE(run);
        fwtest::FrontEndDouble front;
        EXPECT_TRUE(launch(*t, front).passed);
        EXPECT_EQ(network().echo_model().last_request(), "OK for Wake Up??? MAC=525400123456 Delay=5 Retry=5 Wait=30");
        EXPECT_EQ(state(), "PowerDown");
        ASSERT_EQ(front.of(WM_DL_SHUTDOWN_REQUEST).size(), 1u);
        ShutdownRequestData request;
        std::memcpy(&request, front.of(WM_DL_SHUTDOWN_REQUEST)[0].data.data(), sizeof request);
        EXPECT_EQ(+request.mode, 13);
        EXPECT_EQ(+request.delayMs, 5000);
        EXPECT_EQ(front.of(WM_DL_POWER_CYCLE_STATE).size(), 1u);
    }
    // Woken into a later boot: passes without a request and clears the state.
    boot = "boot-b";
    fwtest::FrontEndDouble front;
    EXPECT_TRUE(launch(*t, front).passed);
    EXPECT_EQ(state(), "");
    EXPECT_TRUE(front.of(WM_DL_SHUTDOWN_REQUEST).empty());
}

}  // namespace
