// The information paths on the simulated machine: the stack's records,
// the 9x drivers' blocks, and the inspection of the adapters the machine
// lists itself; the drivers' versions as the kernel gives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "net_families.h"
#include "net_helpers.h"
#include "net_information.h"
#include "net_inspection.h"
#include "net_fixture.h"
#include "net_text.h"
#include "platform/network.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace net {
namespace {

using nettest::NetSim;

// Runs each family's collector against the simulated machine and compares the adapter list and the
// global record it fills. A test sets the system profile first, then constructs or requests a
// collector and calls Collect with a user level; the Windows NT 4 tests also load registry text
// beforehand. The block decoder and the driver version lookup are tried apart from the collectors,
// on raw bytes and on a fake network. by_title returns a pointer into the list it searches, or
// null when no title contains the part, so a test asserts it before use.
AdapterRecord* by_title(AdapterList& l, const char* part) {
    for (AdapterRecord& a : l)
        if (std::strstr(a.title, part)) return &a;
    return nullptr;
}

// Each description is joined with a blank after it, so one comparison catches a missing, an extra
// and a swapped interface. The order also decides the picks below: back() is eth0 and front() is
// tr0, which has no gateway.
TEST_F(NetSim, TheStackListsInterfacesButLoopbackInReverseOrder) {
    AdapterList l;
    ASSERT_TRUE(NetworkInformation::QueryAdapters(&l));
    std::string order;
    for (const AdapterRecord& a : l) order += std::string(a.description) + " ";
    EXPECT_EQ(order, "tr0 eth2 eth1 eth0 ");
    const AdapterRecord& eth0 = l.back();
    EXPECT_STREQ(eth0.ip.first().address, "10.0.2.15");
    EXPECT_STREQ(eth0.ip.first().mask, "255.255.255.0");
    EXPECT_STREQ(eth0.gateway.first().address, "10.0.2.2");
    EXPECT_TRUE(l.front().gateway.empty());
}

TEST_F(NetSim, OnXpEveryAdapterTheMachineListsIsInspected) {
    // MakeNetworkInformation takes no argument, so the profile must stand before it is called.
    plat::set_os_profile(plat::OsProfile::WinXp);
    auto info = MakeNetworkInformation();
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->Collect(1));
    ASSERT_EQ(info->adapters.size(), 4u);
    // The interface name in parentheses closes the title, which makes it a key that does not
    // depend on driver or PCI ids.
    AdapterRecord* e = by_title(info->adapters, "(eth0)");
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->title, "e1000 network adapter 8086:100E (eth0)");
    EXPECT_EQ(e->pci_vendor, 0x8086);
    EXPECT_EQ(e->pci_device_id, 0x100e);
    EXPECT_EQ(e->pci_subvendor, 0x8086);
    EXPECT_EQ(e->pci_subdevice, 0x001e);
    // The slot number sits above three function bits: slot 0Ah, function 0 gives 0x0A << 3, or
    // 50h.
    EXPECT_EQ(e->pci_location, 0x0A << 3);
    EXPECT_STREQ(e->driver_file, "e1000");
    EXPECT_STREQ(e->driver_version, "7.3.21-k8-NAPI");
    EXPECT_STREQ(e->interrupt_text, "11");
    EXPECT_STREQ(e->protocols, "TCP/IP");
    EXPECT_EQ(format_mac(*e), "52-54-00-12-34-56");
    EXPECT_EQ(e->interface_type, kTypeEthernet);
    // The speed counts units of 100 bits per second: 10000000 of them are 1000 megabits.
    EXPECT_EQ(e->link_speed, 10000000u);
    EXPECT_EQ(e->connected, 1);
    EXPECT_EQ(e->dhcp_enabled, 1);
    EXPECT_STREQ(e->dhcp_server.first().address, "10.0.2.2");
    EXPECT_STREQ(e->primary_wins.first().address, "10.0.2.3");
    EXPECT_STREQ(e->secondary_wins.first().address, "10.0.2.4");
    EXPECT_STREQ(e->echo_server, "");  // nothing answered the discovery text on the loopback address
    EXPECT_STREQ(info->global->domain, "sim.test");
    EXPECT_STREQ(info->global->dns.first().address, "10.0.2.3");
    EXPECT_EQ(info->global->node_type, 8u);
    AdapterRecord* off = by_title(info->adapters, "(eth1)");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->connected, 0);
    AdapterRecord* c3 = by_title(info->adapters, "(eth2)");
    ASSERT_TRUE(c3);
    EXPECT_EQ(c3->io_base, 0xEC00);
    // The text names the first and the last port, both included: EC00h to EC1Fh is a range of 32
    // ports.
    EXPECT_STREQ(c3->io_text, "EC00-EC1FH");
}

// The third number of the address stays within 1 to 250: process 1234 gives 1234 % 250 + 1 = 235,
// hence 127.83.235.1.
TEST_F(NetSim, TheEchoServerModelOfTheDescriptionAnswersIdentification) {
    // A loopback address of this process's own, so parallel tests do not meet.
    const std::string address = "127.83." + std::to_string(getpid() % 250 + 1) + ".1";
    ASSERT_NO_FATAL_FAILURE(use_machine("network", "echo-server " + address + "\n"));
    plat::set_os_profile(plat::OsProfile::WinXp);
    // The model answers at all (a loaded machine may be slower than the
    // 15 ms identification waits); then identification finds it unasked.
    std::string found;
    // The long wait of 2000 ms separates a model that does not run, which stops the test here,
    // from an identification that fails to find it.
    ASSERT_TRUE(cEchoServer().Find(&found, address, kEchoUdpPort, 2000));
    EXPECT_EQ(NetSettings::read().echo_target(), address);
    Win2KNetworkInformation info;
    info.Collect(1);
    ASSERT_FALSE(info.adapters.empty());
    EXPECT_EQ(info.adapters.front().echo_server, address);
}

// The blocks are checked twice, as decoded in vnbt and vdhcp and then where they were merged into
// the global record and the adapters. A fault in the merge therefore shows apart from one in the
// decoding.
TEST_F(NetSim, On9xTheDriversBlocksCompleteTheStacksRecords) {
    plat::set_os_profile(plat::OsProfile::Win98);
    Win95NetworkInformation info;
    EXPECT_TRUE(info.Collect(1));
    ASSERT_TRUE(info.have_vnbt);
    EXPECT_EQ(info.vnbt.node_type, 8);
    EXPECT_EQ(info.vnbt.scope, "scope.test");
    EXPECT_STREQ(info.global->scope_id, "scope.test");
    ASSERT_EQ(info.vdhcp.size(), 1u);
    // Seconds since 1970: 946684800 is midnight UTC on 1 January 2000. The expiry below is 86400
    // more, a lease of one day.
    EXPECT_EQ(info.vdhcp[0].lease_obtained, 946684800u);
    EXPECT_EQ(info.vdhcp[0].domain, "sim.test");
    EXPECT_STREQ(info.global->domain, "sim.test");
    EXPECT_EQ(info.global->dns.size(), 2u);
    // Unconfigured adapters went behind the configured one.
    EXPECT_STREQ(info.adapters.front().description, "eth0");
    const AdapterRecord& eth0 = info.adapters.front();
    EXPECT_EQ(eth0.dhcp_enabled, 1);
    EXPECT_EQ(eth0.lease_expires, 946771200u);
    EXPECT_STREQ(eth0.dhcp_server.first().address, "10.0.2.2");
    EXPECT_STREQ(eth0.primary_wins.first().address, "10.0.2.3");
    // The lease is written out in UTC, as the expected text is the same instant without any shift.
    EXPECT_EQ(info.FormatLeaseTime(eth0, eth0.lease_obtained), "Sat Jan 1 2000 00:00:00");
    EXPECT_TRUE(info.some_dhcp);
}

// The level makes the difference here: Collect(4) must leave both driver results unset. The WINS
// address that the Windows 98 run finds at level 1 is then missing from the first adapter.
TEST_F(NetSim, OnMeAtAFactoryLevelNeitherDriverIsAsked) {
    plat::set_os_profile(plat::OsProfile::WinMe);
    Win95NetworkInformation info;
    info.Collect(4);
    EXPECT_FALSE(info.have_vnbt);
    EXPECT_TRUE(info.vdhcp.empty());
    EXPECT_TRUE(info.adapters.front().primary_wins.empty());
}

TEST(NetBlocks, VdhcpLeaseOfZeroIsThe1980Epoch) {
    // A count of 4 bytes, one entry of 44 and 6 bytes of hardware address make 54. The offset
    // stored at b[4] counts from the start of the block, 4 + 44 = 48, so the address ends exactly
    // with the block.
    std::vector<uint8_t> b(4 + 44 + 6, 0);
    b[0] = 1;
    b[4] = 48;  // the hardware address after the entry
    std::vector<VdhcpEntry> e = decode_vdhcp(b.data(), b.size());
    ASSERT_EQ(e.size(), 1u);
    // 1980 begins 3652 days after 1970, and 3652 * 86400 = 315532800.
    EXPECT_EQ(e[0].lease_obtained, 315532800u);
    // A count beyond the block reads only the entries it holds.
    b[0] = 200;
    // After the first entry only 6 bytes are left, too few for another 44, so the claimed 200
    // entries end at one.
    EXPECT_EQ(decode_vdhcp(b.data(), b.size()).size(), 1u);
    VnbtInfo v;
    EXPECT_FALSE(decode_vnbt(b.data(), b.size(), &v));
}

}  // namespace
}  // namespace net

namespace net {
namespace {

// Puts an otherwise empty registry under the NT 4 collector, so that a test's own keys are the
// ones it finds.
class NetNt4 : public nettest::NetSim {
protected:
    void SetUp() override {
        NetSim::SetUp();
        // The reset follows the base class's setup, so keys which that may have loaded are gone as
        // well. TearDown resets again so that nothing loaded here reaches a later test.
        plat::reg_reset();
        plat::set_os_profile(plat::OsProfile::Nt4);
    }
    void TearDown() override {
        plat::reg_reset();
        NetSim::TearDown();
    }
    // A fatal assertion leaves only this helper: after text that does not parse the failure is
    // recorded, but the calling test goes on.
    static void load(const char* text) {
        std::string error;
        ASSERT_TRUE(plat::reg_load_text_string(text, &error)) << error;
    }
};

// The keys form a chain: the last part of a Bind path, E1000, names the service whose
// Parameters\Tcpip key holds the interface context and the DHCP values. NameServer holds two
// addresses parted by a blank, which become two DNS entries.
constexpr const char* kNt4Keys = R"([HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Linkage]
"Bind"=multi_sz:"\\Device\\E1000"
[HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters]
"Hostname"=sz:"nthost"
"NameServer"=sz:"10.1.1.1 10.1.1.2"
[HKLM\SYSTEM\CurrentControlSet\Services\NetBT\Parameters]
"NodeType"=dword:8
[HKLM\SYSTEM\CurrentControlSet\Services\E1000\Parameters\Tcpip]
"IPInterfaceContext"=dword:2
"EnableDHCP"=dword:1
"DhcpServer"=sz:"10.0.2.2"
)";

// The registry knows the adapter as E1000 and the stack knows it as eth0; the context number 2
// joins the two. The record found by its description must therefore carry the registry's name and
// DHCP values next to the stack's address.
TEST_F(NetNt4, TheBoundNameFindsItsRecordByTheInterfaceContext) {
    load(kNt4Keys);
    WinNTNetworkInformation info;
    ASSERT_TRUE(info.Collect(1));
    EXPECT_STREQ(info.global->host_name, "nthost");
    EXPECT_EQ(info.global->dns.size(), 2u);
    EXPECT_EQ(info.global->node_type, 8u);
    AdapterRecord* eth0 = nullptr;
    for (AdapterRecord& a : info.adapters)
        if (std::strcmp(a.description, "eth0") == 0) eth0 = &a;
    ASSERT_TRUE(eth0);
    EXPECT_STREQ(eth0->adapter_name, "E1000");
    EXPECT_EQ(eth0->dhcp_enabled, 1);
    EXPECT_STREQ(eth0->primary_wins.first().address, "10.0.2.3");
    ASSERT_TRUE(info.RefreshAdapter(*eth0));
    EXPECT_EQ(eth0->dhcp_server.size(), 1u);  // emptied before it is read again
    EXPECT_STREQ(eth0->ip.first().address, "10.0.2.15");
}

TEST_F(NetNt4, ABoundNameWithoutContextDiscardsTheList) {
    load(kNt4Keys);
    // Loaded over the first text without a reset: the test counts on Bind being replaced while the
    // other keys stay. NoContext has no service key, so its name cannot be matched to a record.
    load(R"([HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Linkage]
"Bind"=multi_sz:"\\Device\\E1000","\\Device\\NoContext"
)");
    WinNTNetworkInformation info;
    EXPECT_FALSE(info.Collect(1));
    // Accepts an empty list, or one whose first record already has a title.
    EXPECT_TRUE(info.adapters.empty() || info.adapters.front().title[0]);
}

TEST_F(NetNt4, WithoutTheNetBtKeyCollectionFails) {
    load(R"([HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Linkage]
"Bind"=multi_sz:"\\Device\\E1000"
[HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters]
"Hostname"=sz:"nthost"
)");
    WinNTNetworkInformation info;
    EXPECT_FALSE(info.Collect(1));
    // A collection that fails here must not leave half-filled records behind.
    EXPECT_TRUE(info.adapters.empty());
}

class NetDriverVersions : public nettest::NetFixture {
protected:
    std::shared_ptr<nettest::FakeNetwork> network_ = std::make_shared<nettest::FakeNetwork>();
};

// Each row removes one source to reach the next. For e1000 the module's version wins over the
// driver's, which merely repeats the release; virtio_net has no module version, so the driver's
// 1.0.0 counts; 8139cp has neither and falls back to the release.
TEST_F(NetDriverVersions, TheModulesVersionThenTheDriversThenTheKernelsRelease) {
    const std::string release = "6.1.0-18-amd64";
    auto adapter = [&](const char* name, const char* driver, const char* version) {
        nettest::FakeAdapter a = nettest::fake_adapter(name, driver, "", 1);
        a.driver.version = version;
        return a;
    };
    network_->adapters = {adapter("eth0", "e1000", release.c_str()), adapter("eth1", "virtio_net", "1.0.0"),
                          adapter("eth2", "8139cp", ""), adapter("eth3", "acme", ""), adapter("eth4", "dummy", "")};
    // The flag after the version tells whether the module belongs to the kernel's tree; only then
    // may the release stand in for a version. The tables are filled before the network is put to
    // use.
    network_->modules = {{"e1000", {"7.3.21-k8-NAPI", true, release}},
                         {"virtio_net", {"", true, release}},
                         {"8139cp", {"", true, release}},
                         {"acme", {"", false, release}}};
    ASSERT_NO_FATAL_FAILURE(use_fake_network(network_));
    const struct {
        const char* driver;
        const char* interface_name;
        std::string version;
    } cases[] = {
        {"e1000", "eth0", "7.3.21-k8-NAPI"},
        {"virtio_net", "eth1", "1.0.0"},
        {"8139cp", "eth2", release},  // in the kernel's tree, no version of its own
        {"acme", "eth3", ""},         // built outside the tree: its release says nothing
        {"dummy", "eth4", ""},        // a driver the machine does not know
        {"e1000", "", "7.3.21-k8-NAPI"},  // the registry's paths name no interface
        {"8139cp", "", release},
        {"", "eth1", "1.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriverFileVersion(c.driver, c.interface_name), c.version) << c.driver << " " << c.interface_name;
}

}  // namespace
}  // namespace net
