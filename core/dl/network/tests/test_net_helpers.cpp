// The helpers' packets and texts, the ping command line, the generator and
// where the helpers send when the user named no test network.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "net_helpers.h"
#include "net_fixture.h"

namespace net {
namespace {

TEST(NetEcho, PacketLayoutAndChecksum) {
    std::vector<uint8_t> p = build_echo_packet(0x11223344);
    // The size is 8 bytes of header, one zero byte, 4 bytes of tick count and 32 bytes of pattern:
    // 8 + 1 + 4 + 32 = 45.
    ASSERT_EQ(p.size(), 45u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[8], 0);
    uint32_t ticks;
    // The tick count starts at the odd offset 9, so it is copied out instead of being read through
    // a cast pointer.
    std::memcpy(&ticks, &p[9], 4);
    EXPECT_EQ(ticks, 0x11223344u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(p[13 + i], 0x20 + i);
    // The whole packet, checksum included, folds to FFFFh: the checksum of it is 0.
    EXPECT_EQ(internet_checksum(p.data(), p.size()), 0);
    std::vector<uint8_t> q = build_echo_packet(0);
    uint16_t id_p, id_q, seq_p, seq_q;
    std::memcpy(&id_p, &p[4], 2), std::memcpy(&id_q, &q[4], 2);
    std::memcpy(&seq_p, &p[6], 2), std::memcpy(&seq_q, &q[6], 2);
    // Identifier and sequence number both advance by one from packet to packet. The sum is cut to
    // 16 bits so that the step from FFFFh to 0 also counts as one.
    EXPECT_EQ(uint16_t(id_p + 1), id_q);
    EXPECT_EQ(uint16_t(seq_p + 1), seq_q);
}

TEST(NetEcho, ChecksumOfAnOddLength) {
    const uint8_t b[3] = {0x01, 0x02, 0x03};
    // 0x0201 + 0x0003 = 0x0204.
    EXPECT_EQ(internet_checksum(b, 3), uint16_t(~0x0204));
}

TEST(NetEcho, ServerTexts) {
    EXPECT_EQ(std::strlen(kDiscoveryText), 24u);
    const uint8_t mac[6] = {0x00, 0xa0, 0xc9, 0x01, 0x02, 0x03};
    // The address is written as twelve upper-case hex digits without separators, and the three
    // numbers follow in the order delay, retry, wait.
    EXPECT_EQ(cEchoServer::WakeRequestText(mac, 30, 2, 60), "OK for Wake Up??? MAC=00A0C9010203 Delay=30 Retry=2 Wait=60");
    EXPECT_STREQ(kWakeReplyText, "OK for Wake Up!!!");
    EXPECT_EQ(kEchoUdpPort, 65212);
    EXPECT_EQ(kEchoTcpPort, 65213);
}

TEST(NetPing, CommandLines) {
    // The first row's target ends in a blank, which must be trimmed. A payload of 8192 is accepted
    // and 9000 refused; a slash works like a dash, but a bare n is refused. With -t the count
    // keeps its default of 4 and the expected ttl is 0 instead of 64.
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        unsigned count, payload, timeout, ttl;
        bool endless;
    } cases[] = {
        {{"ping", "10.1.2.3 ", "-n", "1"}, true, 1, 32, 5000, 64, false},
        {{"ping", "10.1.2.3"}, true, 4, 32, 5000, 64, false},
        {{"ping", "10.1.2.3", "-l", "9000"}, false, 0, 0, 0, 0, false},
        {{"ping", "10.1.2.3", "-l", "8192", "-w", "100", "/i", "7"}, true, 4, 8192, 100, 7, false},
        {{"ping", "10.1.2.3", "-t"}, true, 4, 32, 5000, 0, true},
        {{"ping", "10.1.2.3", "n", "1"}, false, 0, 0, 0, 0, false},
        {{"ping", "-n"}, false, 0, 0, 0, 0, false},
        {{"ping", "/?"}, false, 0, 0, 0, 0, false},
        {{"ping"}, false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        cPing::Options o;
        const bool ok = cPing::Parse(int(c.argv.size()), c.argv.data(), &o);
        EXPECT_EQ(ok, c.ok) << c.argv.size() << " " << (c.argv.size() > 1 ? c.argv[1] : "");
        // The zeros in the refused rows are only fillers, so the options are compared just for
        // command lines that were accepted as expected.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(o.target, "10.1.2.3");
        EXPECT_EQ(o.count, c.count);
        EXPECT_EQ(o.payload, c.payload);
        EXPECT_EQ(o.timeout_ms, c.timeout);
        EXPECT_EQ(o.ttl, c.ttl);
        EXPECT_EQ(o.endless, c.endless);
    }
}

TEST(NetRandom, SeedsRotateAndShiftTheTable) {
    cRandom a(0), b(0), c(33);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Next(), b.Next());
    // A fresh generator with seed 0, since a and b have already moved on by 100 numbers and would
    // not compare from the start.
    cRandom d(0);
    bool differs = false;
    for (int i = 0; i < 10; ++i) differs = differs || c.Next() != d.Next();
    EXPECT_TRUE(differs);
    // The limit is exclusive: Next(10) gives 0 to 9.
    EXPECT_LT(cRandom(5).Next(10), 10u);
    EXPECT_EQ(cRandom().guard, 0xFEEDBEEFu);
}

class NetTargets : public nettest::NetSim {};

TEST_F(NetTargets, WithoutSettingsEverythingStaysOnTheLoopback) {
    NetSettings s = NetSettings::read();
    EXPECT_TRUE(s.echo_server.empty());
    EXPECT_FALSE(s.discovery);
    EXPECT_FALSE(s.echo_dhcp);
    EXPECT_EQ(s.echo_target(), "127.0.0.1");
    EXPECT_EQ(s.broadcast_target(), "127.0.0.1");
    // The loopback default must not depend on an installed machine.
    plat::install_machine(nullptr);
    EXPECT_EQ(NetSettings::read().broadcast_target(), "127.0.0.1");
}

TEST_F(NetTargets, TheSettingsNameTheTestNetwork) {
    // Discovery widens only the broadcast target; the echo target stays on the loopback until a
    // server is named. A named server with discovery off receives both.
    struct Case {
        const char* ini;
        const char* echo;
        const char* broadcast;
    } cases[] = {
        {"[Network]\nEchoServer=10.9.9.9\n", "10.9.9.9", "10.9.9.9"},
        {"[Network]\nEnableDiscovery=Yes\n", "127.0.0.1", "255.255.255.255"},
        {"[Network]\nEnableDiscovery=No\nEchoServer=10.9.9.8\n", "10.9.9.8", "10.9.9.8"},
    };
    for (const Case& c : cases) {
        // Opening the stream empties the file, so no setting carries over from the row before, and
        // NetSettings::read must look at the file again each time.
        std::ofstream("VSLDIAG.INI") << c.ini;
        NetSettings s = NetSettings::read();
        EXPECT_EQ(s.echo_target(), c.echo) << c.ini;
        EXPECT_EQ(s.broadcast_target(), c.broadcast) << c.ini;
    }
}

}  // namespace
}  // namespace net
