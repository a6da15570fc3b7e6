#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hw_test_support.h"

namespace {

using hwtest::smbios_structure;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTable = 0xE1000;
constexpr uint32_t kEntryPoint = 0xF5A40;

class TablesTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        m_ = &use_fake();
        grant_driver();
    }
    // Puts the structures at kTable and an entry point naming them; the
    // table length is theirs unless given.
    uint8_t* table(const std::vector<Bytes>& structures, uint16_t count, uint16_t version = 0x0304,
                   int length = -1, uint32_t address = kTable) {
        Bytes all;
        for (const auto& s : structures) all.insert(all.end(), s.begin(), s.end());
        m_->put(kTable, all.data(), all.size());
        hwtest::put_smbios_entry(*m_, kEntryPoint, version,
                                 static_cast<uint16_t>(length < 0 ? all.size() : length), address, count);
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return FindFirstSMBiosStructure(structures.empty() ? 0 : structures[0][0]);
    }
    // The SIT chain at F000:offset, named by the pointer at F000:8026.
    void sit(uint16_t offset, const Bytes& chain, const char* signature = "!SIT") {
        m_->put16(0xF8026, offset);
        m_->put(0xF0000 + offset, signature, 4);
        m_->put(0xF0000 + offset + 4, chain.data(), chain.size());
    }
    hwtest::FakeMachine* m_ = nullptr;
};

TEST_F(TablesTest, StructuresAreFoundByTypeInTableOrder) {
    uint8_t* first = table({smbios_structure(1, Bytes(0x15, 0), {"Maker", "Model", "S123"}),
                            smbios_structure(17, {1, 2}, {"DIMM0"}), smbios_structure(17, {3, 4}, {"DIMM1"}),
                            smbios_structure(127, {})},
                           4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetSMBiosVersion(), 0x0304);
    EXPECT_EQ(InitializeSMBiosInfo(), 0);  // copied once per process
    EXPECT_STREQ(GetSMBiosString(first, 1), "Maker");
    EXPECT_STREQ(GetSMBiosString(first, 3), "S123");
    EXPECT_STREQ(GetSMBiosString(first, 0), "");
    EXPECT_STREQ(GetSMBiosString(first, 4), "");
    EXPECT_STREQ(GetSMBiosString(first, 255), "");

    uint8_t* dimm0 = FindFirstSMBiosStructure(17);
    ASSERT_NE(dimm0, nullptr);
    EXPECT_STREQ(GetSMBiosString(dimm0, 1), "DIMM0");
    uint8_t* dimm1 = FindNextSMBiosStructure(17, dimm0);
    ASSERT_NE(dimm1, nullptr);
    EXPECT_STREQ(GetSMBiosString(dimm1, 1), "DIMM1");
    EXPECT_EQ(FindNextSMBiosStructure(17, dimm1), nullptr);
    EXPECT_EQ(FindNextSMBiosStructure(17, dimm0 + 1), nullptr);  // not a structure of the index
    EXPECT_EQ(FindFirstSMBiosStructure(4), nullptr);
    EXPECT_NE(FindFirstSMBiosStructure(127), nullptr);

    // Uninitialised, the next lookup seeks the table again.
    UninitializeSMBiosInfo();
    EXPECT_EQ(GetSMBiosVersion(), 0);
    EXPECT_NE(FindFirstSMBiosStructure(1), nullptr);
    EXPECT_EQ(GetSMBiosVersion(), 0x0304);
}

TEST_F(TablesTest, Version21CountsInTheLowByteOnly) {
    std::vector<Bytes> structures(0x24, smbios_structure(200, {}));
    structures[0x22] = smbios_structure(201, {});
    structures[0x23] = smbios_structure(202, {});  // one past the count
    table(structures, 0x0123, 0x0102);
    EXPECT_NE(FindFirstSMBiosStructure(201), nullptr);
    EXPECT_EQ(FindFirstSMBiosStructure(202), nullptr);
}

TEST_F(TablesTest, StructureLayoutsTheWalkMustFollow) {
    // Type 5 goes by its slot count (2): 16 + 4 bytes, then the double zero,
    // whatever its length byte says.
    Bytes controller(22, 0);
    controller[0] = 5;
    controller[1] = 0x10;
    controller[14] = 2;
    // No strings: the formatted area is followed directly by the double zero.
    Bytes bare = {9, 6, 0, 0, 0xAA, 0xBB, 0, 0};
    uint8_t* first = table({controller, bare, smbios_structure(32, {7})}, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FindFirstSMBiosStructure(9), first + 22);
    EXPECT_EQ(FindFirstSMBiosStructure(32), first + 22 + 8);
    EXPECT_STREQ(GetSMBiosString(first + 22, 1), "");
}

TEST_F(TablesTest, ATableAbove1MiBIsReadModulo1MiB) {
    table({smbios_structure(3, Bytes(5, 0), {"Tag"})}, 1, 0x0304, -1, 0x7FE00000u + kTable);
    uint8_t* chassis = FindFirstSMBiosStructure(3);
    ASSERT_NE(chassis, nullptr);
    EXPECT_STREQ(GetSMBiosString(chassis, 1), "Tag");
}

// Read through one driver mapping of each area or, where the driver maps
// nothing, a peek at a time, the copies are the same and no mapping outlives
// them. A mapped table that runs past 1 MiB goes on at 0, as peeks do (the
// fake's peeks cannot reach its last bytes: their window passes its end).
TEST_F(TablesTest, TablesReadTheSameMappedOrPeeked) {
    constexpr uint32_t kNearTop = 0xFFFF8;
    const Bytes chassis = smbios_structure(3, Bytes(5, 0), {"Tag"});
    const struct {
        const char* what;
        bool refused;
        uint32_t at;
    } cases[] = {{"mapped", false, kTable}, {"peeked", true, kTable}, {"mapped across 1 MiB", false, kNearTop}};
    sit(0x9000, {0x10, 2, 0xAA, 0xBB, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t head = std::min<size_t>(chassis.size(), 0x100000 - c.at);
        m_->put(c.at, chassis.data(), head);
        m_->put(0, chassis.data() + head, chassis.size() - head);
        hwtest::put_smbios_entry(*m_, kEntryPoint, 0x0304, static_cast<uint16_t>(chassis.size()), c.at, 1);
        m_->refuse_maps = c.refused;
        m_->maps_made = 0;
        ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        EXPECT_EQ(m_->maps_made > 0, !c.refused);
        const uint8_t* s = FindFirstSMBiosStructure(3);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(GetSMBiosString(s, 1), "Tag");
        const uint8_t* e = GetSITStructPtr(0x10);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[3], 0xBB);
        UninitializeZvxUtilityDLL();
        EXPECT_EQ(m_->live_maps, 0);
    }
}

// A table that lies about itself: the walk and the string scans stay inside
// the copy, and a structure cut off by its end is not handed out.
TEST_F(TablesTest, CorruptTablesAreWalkedOnlyAsFarAsTheyGo) {
    const struct {
        const char* what;
        std::vector<Bytes> structures;
        int length;
        uint16_t count;
        uint8_t missing;
    } cases[] = {
        {"structure longer than the table", {smbios_structure(1, {}), smbios_structure(2, Bytes(40, 1))}, 20, 2, 2},
        {"strings run off the end", {smbios_structure(1, {}), {4, 4, 0, 0, 'a', 'b', 'c'}}, 13, 2, 99},
        {"length byte below the header", {smbios_structure(1, {}), {6, 0, 0, 0, 0, 0}}, 12, 2, 6},
        {"count beyond the structures", {smbios_structure(1, {})}, -1, 500, 99},
        {"type 5 slots beyond the table",
         {smbios_structure(1, {}), {5, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}},
         -1,
         3,
         99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* first = table(c.structures, c.count, 0x0304, c.length);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(FindFirstSMBiosStructure(c.missing), nullptr);
        EXPECT_EQ(FindFirstSMBiosStructure(127), nullptr);  // unfilled index entries are no structures
        for (uint8_t* s = FindFirstSMBiosStructure(4); s; s = FindNextSMBiosStructure(4, s))
            for (uint8_t n = 1; n < 4; ++n) EXPECT_STREQ(GetSMBiosString(s, n), "");
        UninitializeZvxUtilityDLL();
    }
}

TEST_F(TablesTest, NoAnchorMeansNoTable) {
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_EQ(GetSMBiosVersion(), 0);
    EXPECT_EQ(FindFirstSMBiosStructure(0), nullptr);
    EXPECT_STREQ(GetSMBiosString(nullptr, 1), "");
    EXPECT_FALSE(IsVastelBios());
}

TEST_F(TablesTest, TheVastelBiosIsKnownByItsVendorString) {
    table({smbios_structure(0, {1, 2, 0, 0}, {"vastel"})}, 1);
    EXPECT_TRUE(IsVastelBios());
}

TEST_F(TablesTest, SitEntriesByType) {
    sit(0x9000, {0x10, 2, 0xAA, 0xBB, 0x81, 1, 0xCC, 0x20, 0, 0});
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_TRUE(GetSITStatus());
    uint8_t* e = GetSITStructPtr(0x10);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[2], 0xAA);
    EXPECT_EQ(e[3], 0xBB);
    uint8_t* aliased = GetSITStructPtr(0x81);
    ASSERT_NE(aliased, nullptr);
    EXPECT_EQ(GetSITStructPtr(0xFF), aliased);
    EXPECT_EQ(aliased[2], 0xCC);
    EXPECT_NE(GetSITStructPtr(0x20), nullptr);  // an empty entry still counts
    EXPECT_EQ(GetSITStructPtr(0x30), nullptr);

    UninitializeSITInfo();
    EXPECT_FALSE(GetSITStatus());
    EXPECT_EQ(GetSITStructPtr(0x10), nullptr);
}

TEST_F(TablesTest, NoSitSignatureMeansNoEntries) {
    sit(0x9000, {0x10, 2, 0xAA, 0xBB, 0}, "!SIX");
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_FALSE(GetSITStatus());
    for (int type = 0; type < 256; ++type) EXPECT_EQ(GetSITStructPtr(uint8_t(type)), nullptr);
}

// A chain without its end runs into the end of the ROM segment, which ends it.
TEST_F(TablesTest, ASitChainEndsWithTheRomSegment) {
    sit(0xFFF0 - 4, {0x41, 4, 1, 2, 3, 4, 0x42, 200});  // the second entry would pass FFFFFh
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_TRUE(GetSITStatus());
    EXPECT_NE(GetSITStructPtr(0x41), nullptr);
    EXPECT_EQ(GetSITStructPtr(0x42), nullptr);

    UninitializeZvxUtilityDLL();
    std::memset(m_->mem() + 0xF0000, 0x40, 0x10000);  // entries of 40h bytes all the way up
    sit(0x100, {});
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_TRUE(GetSITStatus());
    uint8_t* e = GetSITStructPtr(0x40);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[1], 0x40);
}

}  // namespace
