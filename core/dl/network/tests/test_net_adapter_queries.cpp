// The adapter queries, the EEPROM checksum and the "3C90" probe on the
// simulated machine's NIC models; the counters and the EEPROM as the
// kernel gives them for drivers of several makers (a fake network layer).
#include <gtest/gtest.h>

#include <fstream>

#include "net_adapter_queries.h"
#include "net_fixture.h"
#include "platform/network.h"
#include "sim/sim_machine.h"

namespace net {
namespace {

using nettest::NetSim;

TEST_F(NetSim, MediumSpeedStateAndAddressPerAdapter) {
    // Speed 0 alone does not tell the cases apart: eth1 has it with a link that is down, nosuch
    // has it because there is no such adapter. Medium and Connected separate them.
    struct Case {
        const char* name;
        int32_t medium;
        uint32_t speed;
        bool connected;
    } cases[] = {
        {"eth0", kTypeEthernet, 10000000, true},
        {"eth1", kTypeEthernet, 0, false},  // a pulled cable reports no speed
        {"tr0", kTypeTokenRing, 160000, true},
        {"nosuch", kTypeUnknown, 0, true},  // a failing state query counts as connected
    };
    for (const Case& c : cases) {
        AdapterQueries q(c.name);
        EXPECT_EQ(q.Medium(), c.medium) << c.name;
        EXPECT_EQ(q.LinkSpeed(), c.speed) << c.name;
        EXPECT_EQ(q.Connected(), c.connected) << c.name;
    }
    uint8_t mac[6];
    ASSERT_TRUE(AdapterQueries("eth0").PermanentAddress(mac));
    EXPECT_EQ(mac[5], 0x56);
    // An empty adapter name must fail.
    EXPECT_FALSE(AdapterQueries("").PermanentAddress(mac));
}

TEST_F(NetSim, RefreshStoresCountersInTheirOrder) {
    AdapterRecord a;
    copy_text(a.ndis_name, sizeof a.ndis_name, "eth0");
    // eth0 reports no counter at index 4, so this stale value survives unless RefreshNdisData
    // resets the set; the check of value[4] below looks for that.
    a.ethernet.set(4, 99);  // cleared before the query
    RefreshNdisData(a);
    EXPECT_EQ(a.interface_type, kTypeEthernet);
    EXPECT_EQ(format_mac(a), "52-54-00-12-34-56");
    EXPECT_EQ(a.permanent_address, 1);
    EXPECT_EQ(a.link_speed, 10000000u);
    EXPECT_EQ(a.connected, 1);
    // The description's counters, by the driver's names; the rest unknown.
    EXPECT_EQ(a.ethernet.value[0], 1200u);  // received
    EXPECT_EQ(a.ethernet.value[1], 800u);   // transmitted
    EXPECT_EQ(a.ethernet.value[9], 3u);     // CRC errors
    EXPECT_EQ(a.ethernet.value[12], 1u);    // alignment errors
    // A bitset prints its highest index first, so the ones here stand, from left to right, for
    // indexes 12, 9, 1 and 0, the four counters checked above.
    EXPECT_EQ(a.ethernet.known.to_string(), "1001000000011");
    EXPECT_EQ(a.ethernet.value[4], 0u);

    AdapterRecord t;
    copy_text(t.ndis_name, sizeof t.ndis_name, "tr0");
    RefreshNdisData(t);
    EXPECT_EQ(t.interface_type, kTypeTokenRing);
    EXPECT_EQ(t.token_ring.value[3], 7u);   // line errors
    // One known bit means that the other token ring counters stay unknown instead of passing for a
    // measured zero.
    EXPECT_EQ(t.token_ring.known.count(), 1u);

    AdapterRecord none;
    copy_text(none.ndis_name, sizeof none.ndis_name, "nosuch");
    // A preset value, to show that a failed speed query leaves the field of the record alone.
    // AdapterQueries::LinkSpeed itself gives 0 for this name, so the refresh must not simply store
    // that result.
    none.link_speed = 5;
    RefreshNdisData(none);
    EXPECT_EQ(none.interface_type, kTypeUnknown);
    EXPECT_EQ(none.link_speed, 5u);
    EXPECT_EQ(none.permanent_address, 0);
}

class NetKernel : public nettest::NetFixture {
protected:
    // The test shares ownership of the network it hands to use_fake_network, so it can replace the
    // adapters afterwards and the next query sees the new ones. The counters test relies on this
    // to change drivers inside its loop.
    std::shared_ptr<nettest::FakeNetwork> network_ = std::make_shared<nettest::FakeNetwork>();
};

// Each counter's own standard figure, and driver counters that must not
// stand in for them.
plat::NetLinkStats Standard() {
    // The receive figures rx_over_errors and rx_fifo_errors are expected as one counter, 2 + 3 =
    // 5, so neither 2 nor 3 appears in the table of expected values. Collisions and deferrals are
    // not set here, since they are expected from the driver's own names only.
    plat::NetLinkStats s;
    s.rx_packets = 21535, s.tx_packets = 9001, s.rx_over_errors = 2, s.rx_fifo_errors = 3, s.tx_window_errors = 5;
    s.tx_heartbeat_errors = 6, s.tx_carrier_errors = 7, s.rx_crc_errors = 10, s.tx_aborted_errors = 11;
    s.tx_fifo_errors = 12, s.rx_frame_errors = 13;
    return s;
}

TEST_F(NetKernel, CountersComeFromTheStandardSetAndOnlyCollisionsAndDeferralsByName) {
    using Own = std::vector<std::pair<std::string, uint64_t>>;
    // The entries with the value 1 are decoys: e1000 gives rx_packets as 1 while the standard set
    // says 21535, and the standard figure must win. The same goes for align_errors of r8169 and
    // frame_align of 8139cp, where index 12 must still be 13. The names for collisions differ from
    // driver to driver, so each spelling has its own row.
    const struct {
        const char* driver;
        Own own;
        // The order is deferred, multiple collisions, single collision, which the loop below maps
        // to indexes 2, 7 and 8.
        std::vector<uint64_t> deferred_multi_single;  // empty or 0: not reported
    } cases[] = {
        {"virtio_net", {{"rx_queue_0_packets", 21535}, {"tx_queue_0_packets", 9001}, {"rx_drops", 0}}, {}},
        {"e1000",
         {{"rx_packets", 1}, {"tx_packets", 1}, {"rx_crc_errors", 1}, {"tx_deferred_ok", 40}, {"tx_multi_coll_ok", 41},
          {"tx_single_coll_ok", 42}},
         {40, 41, 42}},
        {"igb", {{"tx_deferred_ok", 50}, {"tx_multi_coll_ok", 51}, {"tx_single_coll_ok", 52}}, {50, 51, 52}},
        {"r8169", {{"tx_multi_collisions", 61}, {"tx_single_collisions", 62}, {"align_errors", 1}}, {0, 61, 62}},
        {"8139cp", {{"tx_ok_mcol", 71}, {"tx_ok_1col", 72}, {"frame_align", 1}}, {0, 71, 72}},
    };
    ASSERT_NO_FATAL_FAILURE(use_fake_network(network_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        nettest::FakeAdapter a = nettest::fake_adapter("eth0", c.driver, "0000:00:03.0", 1);
        a.link.has_stats = true, a.link.stats = Standard();
        a.own = c.own;
        network_->adapters = {a};
        // A new set for each driver, so that a known bit from the row before cannot hide a counter
        // this driver does not report.
        CounterSet<kEthernetCounters> counters;
        ASSERT_TRUE(AdapterQueries("eth0").EthernetCounters(&counters));
        const uint64_t standard[] = {21535, 9001, 0, 5, 5, 6, 7, 0, 0, 10, 11, 12, 13};
        // Indexes 2, 7 and 8 are left out because the standard set does not supply them; they are
        // checked by driver below.
        for (size_t i : {0, 1, 3, 4, 5, 6, 9, 10, 11, 12}) {
            EXPECT_TRUE(counters.known[i]) << i;
            EXPECT_EQ(counters.value[i], standard[i]) << i;
        }
        const size_t named[] = {2, 7, 8};
        for (size_t k = 0; k < 3; ++k) {
            // The test for empty must come first, since the virtio_net row has no elements to
            // index. For r8169 the first element is 0, so index 2 must be unknown while 7 and 8
            // hold 61 and 62.
            const bool reported = !c.deferred_multi_single.empty() && c.deferred_multi_single[k];
            EXPECT_EQ(counters.known[named[k]], reported) << named[k];
            if (reported) EXPECT_EQ(counters.value[named[k]], c.deferred_multi_single[k]) << named[k];
        }
    }
}

TEST_F(NetKernel, WithoutTheStandardSetOrAnyCounterNothingIsKnown) {
    nettest::FakeAdapter a = nettest::fake_adapter("eth0", "e1000", "0000:00:03.0", 1);
    // With no standard figures set on this adapter, the driver's own rx_packets is taken after
    // all. The known bits below are therefore index 0 for rx_packets and index 2 for the
    // deferrals.
    a.own = {{"rx_packets", 5}, {"tx_deferred_ok", 6}};
    nettest::FakeAdapter b = nettest::fake_adapter("eth1", "dummy", "", 2);
    network_->adapters = {a, b};
    ASSERT_NO_FATAL_FAILURE(use_fake_network(network_));
    CounterSet<kEthernetCounters> named, none;
    ASSERT_TRUE(AdapterQueries("eth0").EthernetCounters(&named));
    EXPECT_EQ(named.known.to_string(), "0000000000101");
    EXPECT_EQ(named.value[2], 6u);
    // An adapter with neither source makes the query itself fail, which differs from a success
    // with few known bits.
    EXPECT_FALSE(AdapterQueries("eth1").EthernetCounters(&none));
    EXPECT_TRUE(none.known.none());
}

TEST_F(NetKernel, AnAdapterWithoutAnEepromIsToldFromOneThatCannotBeRead) {
    nettest::FakeAdapter none = nettest::fake_adapter("eth0", "virtio_net", "0000:00:03.0", 1);
    nettest::FakeAdapter unread = nettest::fake_adapter("eth1", "e1000", "0000:00:04.0", 2);
    // The driver announces 128 bytes but no contents are given, so Read fails while Absent stays
    // false. The virtio_net adapter announces none, and for it Absent is true.
    unread.driver.eeprom_bytes = 128;
    nettest::FakeAdapter read = unread;
    read.link.name = "eth2";
    // Both bytes are equal, so the one word is BABAh in either byte order and makes up the whole
    // expected sum by itself.
    read.eeprom = {0xBA, 0xBA};
    network_->adapters = {none, unread, read};
    ASSERT_NO_FATAL_FAILURE(use_fake_network(network_));
    AdapterEeprom e0("eth0"), e1("eth1"), e2("eth2");
    EXPECT_FALSE(e0.Read());
    EXPECT_TRUE(e0.Absent());
    EXPECT_FALSE(e1.Read());
    EXPECT_FALSE(e1.Absent());
    EXPECT_TRUE(e2.Read());
    EXPECT_FALSE(e2.Absent());
    EXPECT_TRUE(e2.Checksum("Acme", "MOD_NET.INI"));
}

TEST(NetEeprom, SumAndSizeSetting) {
    std::vector<uint16_t> words(64, 0x1111);
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) sum = uint16_t(sum + words[i]);
    // The last word balances the block. The 63 words before it add up to 63 * 1111h = 4332Fh, cut
    // to 332Fh in 16 bits, so this word becomes BABAh - 332Fh = 878Bh.
    words.back() = uint16_t(kEepromSum - sum);
    struct Case {
        unsigned setting;
        // The settings 0, 256 and 300 give the same verdict as the exact size 64. Those below 256
        // are taken as a word count: 63 and 1 leave out the balancing word, and 255 asks for more
        // than the 64 words present.
        bool pass;
    } cases[] = {{0, true}, {300, true}, {256, true}, {64, true}, {63, false}, {1, false}, {255, false}};
    for (const Case& c : cases) EXPECT_EQ(AdapterEeprom::ChecksumOf(words, c.setting), c.pass) << c.setting;
    // Raising any single word by one moves the sum to BABBh, so a word that the checksum skipped
    // would show up here by its index.
    for (size_t i = 0; i < words.size(); ++i) {
        std::vector<uint16_t> changed = words;
        ++changed[i];
        EXPECT_FALSE(AdapterEeprom::ChecksumOf(changed, 0)) << "word " << i;
    }
    // A size covering words the driver did not read fails.
    EXPECT_FALSE(AdapterEeprom::ChecksumOf(std::vector<uint16_t>(words.begin(), words.begin() + 10), 64));
}

TEST_F(NetSim, EepromChecksumOfTheModelsAndTheSizeSetting) {
    AdapterEeprom good("eth0"), bad("eth1"), none("eth2");
    ASSERT_TRUE(good.Read());
    EXPECT_EQ(good.words().size(), 64u);
    EXPECT_TRUE(good.Checksum("Acme", "MOD_NET.INI"));
    ASSERT_TRUE(bad.Read());
    EXPECT_FALSE(bad.Checksum("Acme", "MOD_NET.INI"));
    // Checksum after a failed Read must fail as well, not pass on an empty set of words.
    EXPECT_FALSE(none.Read());
    EXPECT_FALSE(none.Checksum("Acme", "MOD_NET.INI"));
    // Only the first three words (the address) summed: no longer BABAh.
    std::ofstream("MOD_NET.INI") << "[Acme]\nEEPROMSize=3\n";
    EXPECT_FALSE(good.Checksum("Acme", "MOD_NET.INI"));
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // Checksum runs. Checksum looks the setting up on each call: the same object, read once, fails
    // with 3 and passes again with 300.
    std::ofstream("MOD_NET.INI") << "[Acme]\nEEPROMSize=300\n";
    EXPECT_TRUE(good.Checksum("Acme", "MOD_NET.INI"));
}

TEST_F(NetSim, The3c90ProbeSelectsWindowOneOnTheModel) {
    uint8_t byte = 0;
    ASSERT_TRUE(Probe3c90(0xEC00, &byte));
    EXPECT_EQ(byte, 0x5A);
    // The cast to a reference throws if the installed machine is not the simulated one, so the
    // test cannot go on with the wrong kind.
    auto& m = dynamic_cast<sim::SimMachine&>(plat::machine());
    ASSERT_EQ(m.nic_ports().size(), 1u);
    const auto& writes = m.nic_ports()[0]->writes();
    // Exactly one write is allowed: the probe may select the register window but must not disturb
    // the adapter otherwise.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, 0xEC0E);
    // The command goes to the base port plus 0Eh. Its upper five bits hold the command number 1,
    // select window, and the low bits the window: 1 << 11 | 1 = 0801h.
    EXPECT_EQ(writes[0].value, 0x0801u);
    EXPECT_FALSE(Probe3c90(0, &byte));
}

// A machine whose ports are not models (the host's kind) gets no write.
class RealPorts : public plat::Machine {
public:
    std::string name() const override { return "real"; }
    // Reports success without storing a value, so a refusal by the probe cannot come from a failed
    // port access.
    bool port_read(uint16_t, unsigned, uint32_t*) override { return true; }
    bool port_write(uint16_t, unsigned, uint32_t) override { return ++writes, true; }
    bool mem_read(uint32_t, void*, size_t) override { return false; }
    bool mem_write(uint32_t, const void*, size_t) override { return false; }
    void* mem_map(uint32_t, size_t) override { return nullptr; }
    void mem_unmap(void*, size_t) override {}
    bool mem_physical_of(const void*, uint32_t*) override { return false; }
    bool mem_allocate(size_t, uint32_t*) override { return false; }
    bool pci_read(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t*) override { return false; }
    bool pci_write(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) override { return false; }
    bool cmos_read(unsigned, uint8_t*) override { return false; }
    bool cmos_write(unsigned, uint8_t) override { return false; }
    unsigned processor_count() override { return 1; }
    uint32_t gdt_allocate(uint16_t*) override { return plat::kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return plat::kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t*) override { return plat::kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t*) override { return plat::kStatusNotSupported; }
    bool bios_call32(uint32_t, plat::BiosRegs&) override { return false; }
    bool bios_call16(uint32_t, plat::BiosRegs&) override { return false; }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override { return false; }
    // Static because install_machine takes ownership of the object and the test keeps no pointer
    // to it; the count can still be read through the class.
    static inline int writes = 0;
};

TEST(Net3c90, NoPortIsWrittenOnARealMachine) {
    plat::install_machine(std::make_unique<RealPorts>());
    uint8_t byte = 0;
    EXPECT_FALSE(Probe3c90(0xEC00, &byte));
    EXPECT_EQ(RealPorts::writes, 0);
    // This test has no fixture to clean up after it, so it must remove the machine itself or later
    // tests would find it installed.
    plat::install_machine(nullptr);
}

}  // namespace
}  // namespace net
