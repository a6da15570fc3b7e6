// The ROM test's address checks: plausible addresses, the allowed vendor
// prefixes and the station's address file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "front_end_stub.h"
#include "net_rom.h"
#include "zvx_util.h"

namespace {

TEST(NetRom, PlausibleAddresses) {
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
    EXPECT_FALSE(RecordStationMac(file, "000000000003"));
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
    EXPECT_EQ(GetSavedInt("MAC", "Total", 0, fresh.c_str()), 8);
}

}  // namespace
