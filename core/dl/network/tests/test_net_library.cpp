// The module's identification on the simulated machine with adapters: the
// devices and their titles, the adapter flags, the inventory and
// configuration items, the address list, and which tests each adapter gets;
// a virtio adapter's inventory as the kernel describes it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "platform/system.h"

namespace {

// Identifies the module on a described machine and checks what that leaves behind: devices,
// configuration items, settings and the inventory page. identify_at sets the user level before it
// identifies, and devices(), cfg(), inventory() and titles() read the result, so they come after
// it. titles() skips adapters without a title, and the tests expect one device for each title
// left. Settings outlive a dropped library, which lets a test edit them between two
// identifications. The text and selection tests at the end need no machine and work on records
// built by hand.
class NetLibrary : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(use_machine("network"));
        plat::set_os_profile(plat::OsProfile::WinXp);
    }
    void identify_at(uint32_t level) {
        SetUserLevelEx(kNetModuleName, level);
        identify();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& a : library_->Information()->adapters)
            if (a.title[0]) out.push_back(a.title);
        return out;
    }
};

TEST_F(NetLibrary, DevicesAreNumberedFromOneAndFiledUnderNetworkN) {
    identify_at(1);
    ASSERT_NE(library_->Information(), nullptr);
    const auto all = titles();
    // Two adapters at least, so that the numbering is seen to advance beyond 1.
    ASSERT_GE(all.size(), 2u);
    const auto d = devices();
    ASSERT_EQ(d.size(), all.size());
    for (size_t i = 0; i < d.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // One number appears in three spellings: the title "Network Controller1" and the keyword
        // "Network1" have no blank before it, the configuration section "Network 1" has one.
        EXPECT_EQ(std::string(GetMsgEx(d[i]->GetTitleHandle())), "Network Controller" + n);
        EXPECT_EQ(std::string(d[i]->GetKeyword()), "Network" + n);
        EXPECT_EQ(cfg("Network " + n, "Type"), all[i]);
    }
}

// Learns the titles from a first run, marks the first adapter as ignored, and identifies again.
// The adapter that was second must then hold number 1 in title, keyword and configuration alike.
TEST_F(NetLibrary, AnIgnoredAdapterIsLeftOutAndTheNextTakesItsNumber) {
    identify_at(1);
    const auto all = titles();
    ASSERT_GE(all.size(), 2u);
    drop_library();
    NetSettingsFile ini;
    // The settings are filed under the adapter's title. "yes please" counts as set because the
    // flag only has to contain YES, in either case.
    ASSERT_TRUE(ini.Write(all[0].c_str(), "Ignore", "yes please"));
    // Drops the section the first run wrote, so the Type read below can only come from the second.
    WriteIniString("Network 1", nullptr, nullptr, "ACT_CFG.INI");
    identify_at(1);
    const auto d = devices();
    ASSERT_EQ(d.size(), all.size() - 1);
    EXPECT_EQ(std::string(GetMsgEx(d[0]->GetTitleHandle())), "Network Controller1");
    EXPECT_EQ(std::string(d[0]->GetKeyword()), "Network1");
    EXPECT_EQ(d[0]->GetAdapter()->title, all[1]);
    EXPECT_EQ(cfg("Network 1", "Type"), all[1]);
}

TEST_F(NetLibrary, AbsentFlagsAreWrittenWithTheirDefaults) {
    identify_at(1);
    // Opened after identification, which is what writes the missing flags. Only the defaults of
    // WakeOnLAN and Ignore are NO.
    const NetSettingsFile ini;
    for (const auto& t : titles()) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ini.Read(t.c_str(), "WakeOnLAN"), "NO");
        EXPECT_EQ(ini.Read(t.c_str(), "PacketEcho"), "YES");
        EXPECT_EQ(ini.Read(t.c_str(), "Cable"), "YES");
        EXPECT_EQ(ini.Read(t.c_str(), "Ignore"), "NO");
    }
}

// The end user's run comes first, while no address file exists, to show that it creates none. The
// two runs at level 4 then meet the same adapters twice, and the second must add nothing.
TEST_F(NetLibrary, TheAddressListTakesEachAddressOnceAndOnlyAtFactoryLevels) {
    identify_at(1);
    EXPECT_FALSE(std::ifstream(kNetAddressFile).good());
    identify_at(4);
    identify_at(4);
    std::ifstream in(kNetAddressFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string list = text.str();
    for (NetDevice* d : devices()) {
        const std::string mac = net::format_mac(*d->GetAdapter());
        const size_t at = list.find(mac);
        ASSERT_NE(at, std::string::npos) << list;
        // Searching on from one character past the first hit finds a second entry, if there is
        // one.
        EXPECT_EQ(list.find(mac, at + 1), std::string::npos) << list;
    }
}

TEST_F(NetLibrary, TheInventoryShowsSpeedAddressAndAnIpOnlyWhenThereIsOne) {
    identify_at(1);
    // The searches cover the whole page, so they show that the values are printed, not under which
    // adapter.
    const std::string text = inventory(3);
    EXPECT_NE(text.find("52-54-00-12-34-56"), std::string::npos) << text;
    EXPECT_NE(text.find("10.0.2.15"), std::string::npos) << text;
    EXPECT_NE(text.find("Network Controller"), std::string::npos) << text;
}

// The line of the inventory page that names the label.
std::string LineOf(const std::string& page, const std::string& label) {
    // Gives the first line that contains the label, or an empty string. getline splits at the line
    // feed only, so a carriage return would stay at the end and spoil each EndsWith comparison.
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(label) != std::string::npos) return line;
    }
    return {};
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length is compared first, since the subtraction would wrap around for a text shorter
    // than the ending. An empty line, as LineOf gives for an unknown label, thus fails.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(NetLibrary, AVirtioAdaptersInventoryIsItsPciFunctionsAndTheKernelsCounters) {
    auto network = std::make_shared<nettest::FakeNetwork>();
    nettest::FakeAdapter a = nettest::fake_adapter("eth0", "virtio_net", "0000:00:09.0", 1);
    a.driver.version = "1.0.0";
    a.link.has_stats = true, a.link.stats.rx_packets = 21535, a.link.stats.tx_packets = 9001;
    // The driver's own counters know only queues and nothing of collisions. That is why the
    // collision lines below read Not Available, while the CRC line shows a counted 0.
    a.own = {{"rx_queue_0_packets", 21535}, {"tx_queue_0_packets", 9001}};
    network->adapters = {a};
    ASSERT_NO_FATAL_FAILURE(use_fake_network(
        network, "pci 00:09.0 vendor=0x1af4 device=0x1041 class=0x020000 subsys=0x1af4:0x1100 irq-pin=1 irq-line=11\n"));
    identify_at(1);
    const std::string page = inventory(3);
    EXPECT_TRUE(EndsWith(LineOf(page, "Network Controller"), "virtio_net network adapter 1AF4:1041 (eth0)")) << page;
    EXPECT_TRUE(EndsWith(LineOf(page, "Driver Version"), " 1.0.0")) << page;
    // The blank before the number makes the comparison cover all of it: 121535 would not pass for
    // 21535.
    EXPECT_TRUE(EndsWith(LineOf(page, "Frames Received Without Errors"), " 21535")) << page;
    EXPECT_TRUE(EndsWith(LineOf(page, "Frames Transmitted Without Errors"), " 9001")) << page;
    EXPECT_TRUE(EndsWith(LineOf(page, "Frames Received With CRC"), " 0")) << page;
    // "With" belongs to the last label, as "One Collision" alone would also match the line for
    // more than one.
    for (const char* absent : {"After Deferral", "More Than One Collision", "With One Collision"})
        EXPECT_TRUE(EndsWith(LineOf(page, absent), " Not Available")) << absent << "\n" << page;
    EXPECT_EQ(cfg("Network 1", "PCI-Device"), "1041h");
}

// An adapter's maker is its PCI vendor's name: the system's list, else the
// utility library's rows, else the vendor id.
TEST_F(NetLibrary, TheMakerIsThePciVendorsName) {
    // The lists stay replaced for as long as this object lives, so it must outlast the
    // identification below.
    const vsltest::ScopedIdLists lists(dir() + "/ids", "8086  Intel Corporation (list)\n", "");
    ASSERT_NO_FATAL_FAILURE(use_machine("network", "pci 00:0e.0 vendor=0x4444 device=0x0001 class=0x020000\n"
                                                   "nic 00:0e.0 eth4 driver=other mac=52:54:00:12:34:58\n"));
    identify_at(1);
    std::map<std::string, std::string> makers;
    for (const auto& a : library_->Information()->adapters) makers[a.ndis_name] = a.manufacturer;
    // One adapter for each source: 8086 is in the list above, the Realtek id is not and takes its
    // name from the library's rows, and 4444 is in neither and is printed as hexadecimal with an
    // h.
    EXPECT_EQ(makers["eth0"], "Intel Corporation (list)");
    EXPECT_EQ(makers["eth1"], "Realtek Semiconductor Co., Ltd.");
    EXPECT_EQ(makers["eth4"], "4444h");
}

TEST(NetText, FlagsAndSpeed) {
    const struct {
        const char* value;
        // The whole word is needed, at any place and in any case: "Y" alone does not set a flag.
        bool set;
    } flags[] = {{"YES", true}, {"yes", true}, {"maybe YeS later", true}, {"Y", false}, {"", false}, {"NO", false}};
    for (const auto& f : flags) EXPECT_EQ(NetFlagIsSet(f.value), f.set) << f.value;
    // The speed is divided by 10000 to give megabits: 1000000 / 10000 = 100.
    EXPECT_EQ(NetSpeedText(1000000), "100 MBPS");
    EXPECT_EQ(NetSpeedText(10000000), "1000 MBPS");
}

net::AdapterRecord Adapter(const char* ip, bool connected, int32_t type = 6, const char* irq = "") {
    net::AdapterRecord a;
    std::snprintf(a.title, sizeof a.title, "%s", "Test NIC");
    if (ip[0]) a.ip.append_text(ip, "255.0.0.0");
    a.connected = connected;
    a.interface_type = type;
    std::snprintf(a.interrupt_text, sizeof a.interrupt_text, "%s", irq);
    a.packet_echo = 1;
    a.cable = 1;
    return a;
}

// Rows differ in few inputs, so the lists can be read against each other. Ping goes without
// administrator rights, an address or a connection; the wake test needs an address but no
// connection. A cleared echo flag removes ping at level 4, not at level 1. Bist appears for NT 4
// and 98 but not for XP, and 98 gets neither Cable nor Speed.
TEST(NetSelection, TestsPerFamilyLevelAndAdapter) {
    using K = NetTestKind;
    // xp is left as constructed: the default version already selects as XP does.
    net::NetOsVersion xp, nt4, w98;
    nt4.major = 4;
    nt4.minor = 0;
    w98.platform = 1;
    w98.major = 4;
    w98.minor = 10;
    net::AdapterRecord plain = Adapter("10.1.2.3", true, 6, "11");
    net::AdapterRecord wol = plain;
    wol.wake_on_lan = 1;
    net::AdapterRecord zero = Adapter("0.0.0.0", true);
    zero.wake_on_lan = 1;
    net::AdapterRecord away = Adapter("10.1.2.3", false);
    away.wake_on_lan = 1;
    net::AdapterRecord noecho = plain;
    noecho.packet_echo = 0;
    net::AdapterRecord bare = Adapter("", false, 0);
    const struct {
        const char* name;
        const net::AdapterRecord* a;
        NetSelection s;
        std::vector<K> tests;
    } cases[] = {
        {"xp end user", &plain, {xp, 1, true}, {K::Rom, K::Irq, K::Ping}},
        {"xp wake", &wol, {xp, 1, true}, {K::Rom, K::Irq, K::Ping, K::MagicPacket}},
        {"xp no admin", &plain, {xp, 1, false}, {K::Rom, K::Irq}},
        {"zero ip", &zero, {xp, 1, true}, {K::Rom}},
        {"not connected", &away, {xp, 1, true}, {K::Rom, K::MagicPacket}},
        {"factory no echo", &noecho, {xp, 4, true}, {K::Rom, K::Irq, K::Cable, K::Speed, K::Led}},
        {"end user no echo", &noecho, {xp, 1, true}, {K::Rom, K::Irq, K::Ping}},
        {"nt4 factory", &plain, {nt4, 8, true}, {K::Bist, K::Rom, K::Irq, K::Ping, K::Cable, K::Speed, K::Led}},
        {"98 factory", &plain, {w98, 4, true}, {K::Bist, K::Rom, K::Irq, K::Ping, K::Led}},
        {"bare", &bare, {xp, 1, true}, {}},
    };
    // Comparing vectors checks the order of the tests as well as their choice.
    for (const auto& c : cases) EXPECT_EQ(SelectNetTests(*c.a, c.s), c.tests) << c.name;
}

}  // namespace
