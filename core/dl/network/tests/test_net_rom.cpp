// The ROM test's address checks: plausible addresses, the allowed vendor
// prefixes and the station's address file; its EEPROM checksum at every
// user level, and a log that says what it checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "front_end_stub.h"
#include "net_fixture.h"
#include "net_rom.h"
#include "zvx_util.h"

namespace {

// Tests the ROM check from its parts up to the whole. Plain functions judge an address, the
// prefixes and the station file in the test's directory; then run_rom launches the real test on an
// identified adapter and gathers its outcome and log. Those tests compare both, so that a pass is
// never logged as more than was checked.
TEST(NetRom, PlausibleAddresses) {
    // All zeros is refused, and so is any address that begins FF FF here; a single leading FF is
    // not enough.
    const struct {
        uint8_t mac[6];
        bool plausible;
    } cases[] = {
        {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, true},  {{0, 0, 0, 0, 0, 0}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false}, {{0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78}, false},
        {{0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(MacIsPlausible(c.mac), c.plausible) << MacKey(c.mac);
}

class NetRomFiles : public fwtest::FrontEndTest {};

// An entry is six hexadecimal digits, the first three bytes of an address: 525400 fits 52-54-00.
// Without a count there is no restriction, but a count of 1 with an empty entry is a list that
// allows nobody.
TEST_F(NetRomFiles, AllowedPrefixes) {
    const uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    const struct {
        const char* name;
        const char* count;
        const char* first;
        const char* second;
        bool allowed;
    } cases[] = {
        {"no entries", "", "", "", true},
        {"second entry matches", "2", "001122", "525400", true},
        {"neither matches", "2", "001122", "AABBCC", false},
        {"an empty entry matches nothing", "1", "", "", false},
        {"the exact prefix", "1", "525400", "", true},
        {"a different prefix does not match", "1", "52540A", "", false},
    };
    for (const auto& c : cases) {
        // All three items are written for each case, as the values of the case before would
        // otherwise remain.
        SaveZVXItemEx("Network", "NumberOfMACAddress", c.count);
        SaveZVXItemEx("Network", "1MAC", c.first);
        SaveZVXItemEx("Network", "2MAC", c.second);
        EXPECT_EQ(MacInAllowedRange(mac), c.allowed) << c.name;
    }
}

TEST_F(NetRomFiles, TheStationFileCountsAndTrimsTheOldest) {
    const std::string file = dir() + "/NE_DLMAC.INI";
    {
        std::ofstream out(file);
        out << "[SETTINGS]\nMAXMAC=3\n[MAC]\nTotal=4\n000000000001=1\n000000000002=1\n000000000003=1\n000000000004=1\n";
    }
    // An address already on file is reported as not new.
    EXPECT_FALSE(RecordStationMac(file, "000000000003"));
    // The new address would make five entries; the limit of 3 keeps the last three, so the two at
    // the top of the section go and Total becomes 3.
    EXPECT_TRUE(RecordStationMac(file, "525400123456"));
    EXPECT_EQ(GetSavedInt("SETTINGS", "MAXMAC", 0, file.c_str()), 3);
    EXPECT_EQ(GetSavedInt("MAC", "Total", 0, file.c_str()), 3);
    for (const char* gone : {"000000000001", "000000000002"}) EXPECT_FALSE(StationHasMac(file, gone)) << gone;
    for (const char* kept : {"000000000003", "000000000004", "525400123456"})
        EXPECT_TRUE(StationHasMac(file, kept)) << kept;

    const std::string fresh = dir() + "/fresh.ini";
    {
        std::ofstream out(fresh);
        out << "[MAC]\nTotal=7\n";
    }
    EXPECT_TRUE(RecordStationMac(fresh, "525400123456"));
    // Total is carried on from the stored number, 7 + 1 = 8, although the section lists no
    // address. No MAXMAC is set in this file, and nothing is trimmed.
    EXPECT_EQ(GetSavedInt("MAC", "Total", 0, fresh.c_str()), 8);
}

class NetRomCheck : public nettest::NetFixture {
protected:
    struct Run {
        Outcome outcome;
        std::string log;  // the test's log lines, one a line
    };
    // Launches the ROM test of one adapter with a front end of its own, so the log holds this
    // launch alone. A missing test is reported with EXPECT and an early return, since a fatal
    // assertion cannot be used in a function that returns a value.
    Run run_rom(const char* interface_name) {
        Run r;
        NetDevice* d = device_named(interface_name);
        NetROMTest* t = d ? test_of<NetROMTest>(d) : nullptr;
        EXPECT_TRUE(t) << interface_name;
        if (!t) return r;
        // No retries, so a failing check is made and logged once.
        set_spin(t->RetriesControl(), 0);
        fwtest::FrontEndDouble front;
        r.outcome = launch(*t, front);
        for (const auto& m : front.of(WM_DL_LOG_TEXT)) r.log += m.text + "\n";
        return r;
    }
    static bool Has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }
};

// Complete with its line end, so the number of words is matched in full; the address line below is
// only a beginning, as the address follows it.
constexpr const char* kEepromChecked = "Checked the EEPROM: its words sum to BABAh, words summed: 64\n";
constexpr const char* kAddressChecked = "Checked the adapter's permanent address: ";

// The factory levels' own case is the checks' (test_net_checks.cpp).
TEST_F(NetRomCheck, ABadEepromFailsAtAnEndUsersLevelToo) {
    identify_on("reference", plat::OsProfile::WinXp, 1,
                "pci 00:0a.0 vendor=0x8086 device=0x100e class=0x020000 irq-pin=1 irq-line=11\n"
                "nic 00:0a.0 eth0 driver=e1000 mac=52:54:00:12:34:56 eeprom=bad\n");
    const Run r = run_rom("eth0");
    EXPECT_EQ(r.outcome.keys, (std::vector<uint16_t>{60, 3, 4}));
    EXPECT_EQ(r.outcome.error, 609616);
    // The bad EEPROM's sum, BABBh, is one above the expected BABAh.
    EXPECT_TRUE(Has(r.log, "EEPROM checksum wrong: BABAh expected, words summed and their sum: 64, BABBh")) << r.log;
    // The search heeds case, so "checksum" does not match. No line may claim a check, not even of
    // the address, once the EEPROM has failed.
    EXPECT_FALSE(Has(r.log, "Checked")) << r.log;
}

TEST_F(NetRomCheck, EachAdapterPassesOnlyWhatWasChecked) {
    identify_on("network", plat::OsProfile::WinXp, 1);
    const struct {
        const char* name;
        const char* eeprom;  // the EEPROM's line of the log
    } cases[] = {
        {"eth0", kEepromChecked},
        {"eth1", "EEPROM not checked: no checksum rule is known for this adapter\n"},
        {"eth2", "EEPROM not checked: the adapter has no EEPROM\n"},
        {"tr0", "EEPROM not checked: no checksum rule is known for this adapter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run_rom(c.name);
        EXPECT_TRUE(r.outcome.passed);
        EXPECT_TRUE(Has(r.log, c.eeprom)) << r.log;
        EXPECT_TRUE(Has(r.log, kAddressChecked)) << r.log;
        // Compares pointers, not text: only eth0's row holds kEepromChecked itself, so only its
        // log may say that the EEPROM was checked.
        EXPECT_EQ(Has(r.log, "Checked the EEPROM"), c.eeprom == kEepromChecked) << r.log;
    }
}

TEST_F(NetRomCheck, OnTheKernelsAdaptersWithoutAnEepromOrAnAddressOfTheirOwn) {
    auto network = std::make_shared<nettest::FakeNetwork>();
    nettest::FakeAdapter virtio = nettest::fake_adapter("eth0", "virtio_net", "0000:00:09.0", 1);
    nettest::FakeAdapter bare = nettest::fake_adapter("eth1", "virtio_net", "0000:00:08.0", 2);
    // Takes the permanent address away; with no EEPROM either, this adapter leaves the test
    // nothing to check.
    bare.permanent.clear();
    nettest::FakeAdapter unread = nettest::fake_adapter("eth2", "e1000", "0000:00:0a.0", 3);
    // Announces an EEPROM of 128 bytes, room for the 64 words of the sum, but this test supplies
    // no contents, and the read fails.
    unread.driver.eeprom_bytes = 128;
    network->adapters = {virtio, bare, unread};
    const std::string pci =
        "pci 00:08.0 vendor=0x1af4 device=0x1041 class=0x020000\n"
        "pci 00:09.0 vendor=0x1af4 device=0x1041 class=0x020000\n"
        "pci 00:0a.0 vendor=0x8086 device=0x100e class=0x020000\n";
    // eth2 appears at both levels because the result differs: an unreadable EEPROM is only noted
    // at level 1 but fails with 609616 at level 4. Neither passed nor aborted means failed.
    const struct {
        uint32_t level;
        const char* name;
        bool passed, aborted;
        int32_t error;
        const char* line;
    } cases[] = {
        {1, "eth0", true, false, 0, "EEPROM not checked: the adapter has no EEPROM\n"},
        {1, "eth1", false, true, 0, "Nothing of the ROM checked: the adapter gives neither its permanent address nor its EEPROM\n"},
        {1, "eth2", true, false, 0, "EEPROM not checked: it could not be read\n"},
        // The factory levels keep asking a maker's adapter for its EEPROM.
        {4, "eth2", false, false, 609616, "EEPROM not checked: it could not be read\n"},
        {4, "eth0", true, false, 0, "EEPROM not checked: the adapter has no EEPROM\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.level));
        // The machine is set up anew for each case, and the library is dropped at the end, because
        // the level has to be in place before identification.
        ASSERT_NO_FATAL_FAILURE(use_fake_network(network, pci));
        plat::set_os_profile(plat::OsProfile::WinXp);
        SetUserLevelEx(kNetModuleName, c.level);
        identify();
        const Run r = run_rom(c.name);
        EXPECT_EQ(r.outcome.passed, c.passed);
        EXPECT_EQ(r.outcome.aborted, c.aborted);
        EXPECT_EQ(r.outcome.error, c.error);
        EXPECT_TRUE(Has(r.log, c.line)) << r.log;
        // The address line appears in exactly the cases that pass: eth1 has no permanent address,
        // and eth2 at level 4 fails on its EEPROM.
        EXPECT_EQ(Has(r.log, kAddressChecked), c.passed) << r.log;
        drop_library();
    }
}

}  // namespace
