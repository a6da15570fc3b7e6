// The network description lines and the NIC models they build.
#include <gtest/gtest.h>

#include "sim/description.h"
#include "sim/nic_model.h"
#include "sim_test.h"

namespace {

// The last case uses two different slots, so only the names clash: eth0 and ETH0 count as the same
// NIC.
TEST(NicDescription, RefusedLines) {
    struct Case {
        const char* line;
        const char* reason;
    } cases[] = {
        {"echo-server 10.0.0.1", "loopback address"},
        {"nic-counter eth9 rx_packets 1", "no nic 'eth9'"},
        {"nic 00:0a.0 eth0 colour=red", "unknown key 'colour'"},
        {"nic 00:0a.0 eth0 mac=01:02", "12 hex digits"},
        {"nic 00:0a.0 eth0 ip=10.0.0", "not an IPv4 address"},
        {"nic 00:0a.0 eth0 link=sideways", "link=up or link=down"},
        {"nic 00:0a.0 eth0\nnic 00:0b.0 ETH0", "given twice"},
    };
    for (const Case& c : cases) {
        sim::Description d;
        std::string error;
        EXPECT_FALSE(sim::parse_description(c.line, "test", &d, &error)) << c.line;
        // The reason need only appear somewhere in the message, unlike the loader tests, which
        // compare the whole text.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

TEST(NicDescription, EepromAndBlocks) {
    sim::Description d;
    std::string error;
    ASSERT_TRUE(sim::parse_description(
        "nic 00:0a.0 eth0 mac=52:54:00:12:34:56 eeprom-words=16 dhcp-server=10.0.0.1 lease-obtained=315532800 wins=10.0.0.3,10.0.0.4\n"
        "nic 00:0b.0 eth1 eeprom=bad\nnet-netbios 8 \"a.b\"\n",
        "test", &d, &error))
        << error;
    std::vector<uint16_t> w = sim::nic_eeprom_words(d.net.nics[0]);
    ASSERT_EQ(w.size(), 16u);
    // The first two MAC bytes, 52 and 54, share a word with the first in the low half, giving
    // 0x5452.
    EXPECT_EQ(w[0], 0x5452);
    uint16_t sum = 0;
    // The cast keeps the sum to 16 bits, as the checksum is defined modulo 65536.
    for (uint16_t x : w) sum = uint16_t(sum + x);
    EXPECT_EQ(sum, 0xBABA);
    sum = 0;
    for (uint16_t x : sim::nic_eeprom_words(d.net.nics[1])) sum = uint16_t(sum + x);
    // With eeprom=bad the words sum to one more than the valid 0xBABA.
    EXPECT_EQ(sum, 0xBABB);
    std::vector<uint8_t> vnbt = sim::encode_vnbt_block(d.net);
    ASSERT_EQ(vnbt.size(), 439u);
    EXPECT_EQ(vnbt[0], 1);
    EXPECT_EQ(vnbt[8], 3);  // host order: the last byte of 10.0.0.3 first
    EXPECT_EQ(vnbt[178], 8);
    // Each label is preceded by its length: 1, 'a', 1, 'b' makes four bytes, with no closing zero
    // counted.
    EXPECT_EQ(vnbt[180], 4);  // "\1a\1b"
    std::vector<uint8_t> vdhcp = sim::encode_vdhcp_block(d.net);
    // This must stop the test on a short block, because byte 20 is read below.
    ASSERT_GE(vdhcp.size(), 48u);
    EXPECT_EQ(vdhcp[0], 1);
    // 315532800 is 1 January 1980 in Unix seconds, so counting from 1980 leaves 0.
    EXPECT_EQ(vdhcp[4 + 16], 0);  // lease obtained at the 1980 epoch: 0
}

}  // namespace
