// The network module's tests on the module fixture: a machine of
// sim/machines by name, identification at a Windows family and a user
// level, the adapters by interface name and launches in interactive mode.
// They run on the real clock: the helpers send and wait for packets in real
// time (the broadcast check sends for a second of the clock). A fake
// network layer answers as the host's kernel would, for drivers the
// simulated adapters do not stand for.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forwarding_machine.h"
#include "module_fixture.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_state.h"
#include "net_test_base.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace nettest {

// One adapter as rtnetlink and ethtool describe it.
struct FakeAdapter {
    plat::NetLink link;              // name, type, address, the standard counters
    plat::NetDriverInfo driver;      // name, version, bus, EEPROM length
    std::vector<uint8_t> permanent;  // empty: the driver does not give it
    std::vector<uint8_t> eeprom;     // empty: reading it fails
    std::vector<std::pair<std::string, uint64_t>> own;  // the driver's own counters
};

// An Ethernet adapter of that driver on the PCI function of bus_info, its
// address 52:54:00:00:00:<last>, up and counting; no EEPROM, no counters of
// its own.
inline FakeAdapter fake_adapter(const std::string& name, const std::string& driver, const std::string& bus_info,
                                uint8_t last) {
    FakeAdapter a;
    a.link.name = name, a.link.hw_type = 1, a.link.up = a.link.carrier = true;
    a.link.address = {0x52, 0x54, 0x00, 0x00, 0x00, last};
    a.permanent = a.link.address;
    a.driver.driver = driver, a.driver.bus_info = bus_info;
    return a;
}

class FakeNetwork : public plat::NetworkBackend {
public:
    std::vector<FakeAdapter> adapters;
    std::map<std::string, plat::NetDriverModule> modules;  // by driver name

    std::vector<plat::NetLink> links() override {
        std::vector<plat::NetLink> out(1);
        out[0].index = 1, out[0].name = "lo", out[0].hw_type = 772, out[0].up = out[0].carrier = true;
        for (const FakeAdapter& a : adapters) out.push_back(a.link), out.back().index = unsigned(out.size());
        return out;
    }
    std::vector<plat::NetAddress> addresses() override { return {}; }
    std::vector<plat::NetRoute> routes() override { return {}; }
    bool driver_info(const std::string& name, plat::NetDriverInfo* info) override {
        const FakeAdapter* a = find(name);
        return a && (*info = a->driver, true);
    }
    bool permanent_address(const std::string& name, std::vector<uint8_t>* address) override {
        const FakeAdapter* a = find(name);
        return a && !a->permanent.empty() && (*address = a->permanent, true);
    }
    bool link_settings(const std::string& name, plat::NetLinkSettings* settings) override {
        return find(name) && (settings->speed_mbps = 1000, true);
    }
    bool eeprom(const std::string& name, std::vector<uint8_t>* bytes) override {
        const FakeAdapter* a = find(name);
        return a && !a->eeprom.empty() && (*bytes = a->eeprom, true);
    }
    bool statistics(const std::string& name, std::vector<std::pair<std::string, uint64_t>>* counters) override {
        const FakeAdapter* a = find(name);
        return a && (*counters = a->own, true);
    }
    bool carrier(const std::string& name, bool* up) override {
        const FakeAdapter* a = find(name);
        return a && (*up = a->link.carrier, true);
    }
    bool driver_module(const std::string& driver, plat::NetDriverModule* module) override {
        const auto m = modules.find(driver);
        return m != modules.end() && (*module = m->second, true);
    }
    std::vector<uint32_t> dns_servers() override { return {}; }
    std::string host_name() override { return "fakehost"; }
    std::string domain() override { return {}; }

private:
    const FakeAdapter* find(const std::string& name) const {
        for (const FakeAdapter& a : adapters)
            if (a.link.name == name) return &a;
        return nullptr;
    }
};

// A simulated machine whose network layer is the fake's; with kernel
// files, its devices are read from a sysfs tree as the host's are.
class FakeNetMachine : public vsltest::ForwardingMachine {
public:
    FakeNetMachine(std::unique_ptr<plat::Machine> machine, std::shared_ptr<FakeNetwork> network, bool kernel_files)
        : ForwardingMachine(std::move(machine)), network_(std::move(network)), kernel_files_(kernel_files) {}
    plat::NetworkBackend* network() override { return network_.get(); }
    plat::DeviceSource device_source() const override {
        return kernel_files_ ? plat::DeviceSource::kernel : ForwardingMachine::device_source();
    }

private:
    std::shared_ptr<FakeNetwork> network_;
    bool kernel_files_;
};

class NetFixture : public fwtest::ModuleFixture<NetDiagnosticLibrary, NetDevice> {
protected:
    NetFixture() : ModuleFixture(kNetModuleName) {}
    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_clock(nullptr);
    }
    // The machine of sim/machines of that name and the lines given after it.
    void use_machine(const std::string& name, const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(use_machine_lines("include " + fwtest::sim_machine_path(name) + "\n" + lines));
        plat::set_clock(nullptr);
    }
    // The reference machine and the lines given after it (the adapters' PCI
    // functions), its network layer the fake.
    void use_fake_network(std::shared_ptr<FakeNetwork> network, const std::string& lines = "",
                          bool kernel_files = false) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << fwtest::sim_machine_path("reference") << "\n" << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        install(std::make_unique<FakeNetMachine>(std::move(machine), std::move(network), kernel_files));
        plat::set_clock(nullptr);
    }
    // The module identified on that machine as the family and user level find it.
    void identify_on(const std::string& machine, plat::OsProfile os = plat::OsProfile::WinXp, uint32_t level = 4,
                     const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(use_machine(machine, lines));
        plat::set_os_profile(os);
        SetUserLevelEx(kNetModuleName, level);
        identify();
    }
    NetDevice* device_named(const char* interface_name) const {
        for (NetDevice* d : devices())
            if (std::string(d->GetAdapter()->ndis_name) == interface_name) return d;
        return nullptr;
    }
    static constexpr LaunchAs kInteractive{kDLModeInteractive};
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, LaunchAs as = kInteractive) {
        return ModuleFixture::launch(test, front, as);
    }
    Outcome launch(DiagnosticTest& test, LaunchAs as = kInteractive) {
        fwtest::FrontEndDouble front;
        return launch(test, front, as);
    }
};

// The simulated machine with network adapters, for the pieces below the
// library.
class NetSim : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(use_machine("network"));
    }
};

}  // namespace nettest
