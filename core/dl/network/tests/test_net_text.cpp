// The texts, addresses and small parsers the inspection and the
// information paths rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "net_records.h"
#include "net_text.h"

namespace net {
namespace {

// The bytes are copied in with memcpy, so the value keeps them in memory order, as an address in
// network order does. On a little-endian machine v is 0x0302010A and the first octet, 10, comes
// from its lowest byte.
TEST(NetAddress, FormatsFromTheLowestByteUp) {
    uint8_t b[4] = {10, 1, 2, 3};
    uint32_t v;
    std::memcpy(&v, b, 4);
    EXPECT_EQ(format_address(v), "10.1.2.3");
}

TEST(NetAddress, MacTextIsUpperHexWithDashes) {
    AdapterRecord a;
    const uint8_t mac[6] = {0x00, 0xa0, 0xc9, 0x0f, 0x1e, 0xff};
    std::memcpy(a.physical_address, mac, 6);
    EXPECT_EQ(format_mac(a), "00-A0-C9-0F-1E-FF");
    // Only the second formatter is given a length and an interface type: with kTypeOther it writes
    // lower-case hex, with kTypeTokenRing the same six bytes come out in upper case.
    a.address_length = 6;
    a.interface_type = kTypeOther;
    EXPECT_EQ(format_physical_address(a), "00-a0-c9-0f-1e-ff");
    a.interface_type = kTypeTokenRing;
    EXPECT_EQ(format_physical_address(a), "00-A0-C9-0F-1E-FF");
}

TEST(NetAddress, NameServerValuesSplitAtEverySeparator) {
    struct Case {
        const char* value;
        std::vector<std::string> items;
    } cases[] = {
        {"10.0.0.1, 10.0.0.2;10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {" ;,\t10.0.0.9", {"10.0.0.9"}},
        {"10.0.0.1,,;;10.0.0.2 ", {"10.0.0.1", "10.0.0.2"}},
    };
    for (const Case& c : cases) {
        AddressList l;
        ASSERT_TRUE(l.read(c.value)) << c.value;
        ASSERT_EQ(l.size(), c.items.size()) << c.value;
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(l.entries()[i].address, c.items[i]) << c.value;
    }
    // A value without an address makes read return false and leaves the list empty.
    AddressList l;
    EXPECT_FALSE(l.read("x"));
    EXPECT_TRUE(l.empty());
}

TEST(NetText, WordMatchScores) {
    struct Case {
        const char* x;
        const char* y;
        unsigned score;
    } cases[] = {
        {"Acme EtherExpress PRO Adapter", "Acme EtherExpress PRO/100 (TP)", 3},
        {"abc", "ABC", 1},
        {"Acme  Fast", "Acme Fast Ethernet", 3},  // the empty word between two blanks is found
        {"Other", "Acme Fast Ethernet", 0},
    };
    // The score counts the words of x found in y without regard to case. In the first row Acme,
    // EtherExpress and PRO count, PRO being found inside "PRO/100", while Adapter is missing: 3.
    for (const Case& c : cases) EXPECT_EQ(word_match_score(c.x, c.y), c.score) << c.x << " / " << c.y;
}

TEST(NetText, CutEndsTheTitleBeforeTheBracket) {
    char title[64] = "Acme Fast Ethernet [Slot 3]";
    cut_at(title, '[');
    cut_at(title, ']');
    EXPECT_STREQ(title, "Acme Fast Ethernet ");
}

// Letters such as E, F, C and B in the prefixes are hex digits themselves. Each number has as many
// digits as its type holds (4, 2 and 8), so nothing of the prefix remains in the result.
TEST(NetText, HexParsersPushPrefixLettersOut) {
    EXPECT_EQ(parse_hex16("VEN_8086"), 0x8086);
    EXPECT_EQ(parse_hex8("FUNC_03"), 3);
    EXPECT_EQ(parse_hex32("SUBSYS_000C8086"), 0x000C8086u);
}

TEST(NetText, Win98DeviceKeyGivesIdsAndLocation) {
    PciKeyIds ids = parse_pci_key("PCI\\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08", "BUS_00&DEV_0F&FUNC_00");
    EXPECT_EQ(ids.vendor, 0x8086);
    EXPECT_EQ(ids.device, 0x1229);
    // The SUBSYS number holds two identifiers: the low half 8086 is the subsystem vendor, the high
    // half 000C the subsystem device.
    EXPECT_EQ(ids.subvendor, 0x8086);
    EXPECT_EQ(ids.subdevice, 0x000C);
    ASSERT_TRUE(ids.have_location);
    EXPECT_EQ(ids.bus, 0);
    EXPECT_EQ(ids.dev, 15);
    EXPECT_EQ(ids.fn, 0);
    // The device number sits above three bits of function number: 15 * 8 + 0 = 120 = 0x78.
    EXPECT_EQ(ids.location(), 0x0078);
}

TEST(NetText, LeaseTimesOf1980) {
    // 1970 to 1980 is 3652 days, two of them leap days, and 3652 * 86400 = 315532800.
    EXPECT_EQ(lease_from_1980(0), 315532800u);
    EXPECT_EQ(format_lease_time(lease_from_1980(0), false), "Tue Jan 1 1980 00:00:00");
}

TEST(NetText, AdapterSuffixAndBindList) {
    EXPECT_EQ(strip_adapter_suffix("Acme PCI Adapter."), "Acme PCI");
    EXPECT_EQ(strip_adapter_suffix("Acme adapter"), "Acme");
    EXPECT_EQ(strip_adapter_suffix("Acme"), "Acme");
    const char bind[] = "\\Device\\E100B1\0\\device\\NdisWan5\0Plain\0";
    // sizeof counts the closing zero of the literal too, so the list ends in an empty string, as a
    // multi-string value does. The device prefix is dropped in either case of letters, and "Plain"
    // stays whole.
    EXPECT_EQ(parse_bind_list(reinterpret_cast<const uint8_t*>(bind), sizeof bind),
              (std::vector<std::string>{"E100B1", "NdisWan5", "Plain"}));
}

TEST(NetRecords, UnconfiguredAdaptersMoveBehindTheLast) {
    AdapterList l;
    for (const char* ip : {"0.0.0.0", "10.0.0.5", "0.0.0.0"}) {
        l.emplace_back();
        l.back().ip.append_text(ip, "");
        copy_text(l.back().title, sizeof l.back().title, std::string(1, char('A' + l.size() - 1)));
    }
    move_unconfigured_last(l);
    std::string order;
    for (const AdapterRecord& a : l) order += a.title;
    // A stable partition would give BAC. Here A lands behind C, so unconfigured records don't keep
    // their order among themselves.
    EXPECT_EQ(order, "BCA");
}

}  // namespace
}  // namespace net
