// The module's identification runs the memory inventory: on the simulated
// reference machine its modules reach the record, the module's location map,
// every test's copy of it and the engine's buffers and ACT_CFG.INI.
#include <fstream>

#include "mem_fixture.h"
#include "zvx_eng.h"

namespace {

using namespace memtest;

class InventoryLink : public MemoryFixture {
protected:
    static std::string cfg(const char* key) {
        char buffer[256] = {};
        if (!GetSavedCfgVerificationItemEx("Memory", key, buffer, sizeof buffer)) return "<none>";
        return buffer;
    }
};

TEST_F(InventoryLink, TheReferenceMachinesModulesReachTheRecordTheMapAndTheItems) {
    use_machine("reference");
    identify_memory();
    const SystemInfoRecord& r = state().moduleSystemInfo;
    EXPECT_STREQ(r.MemoryDescription, "Total Memory  256 Megabytes");
    EXPECT_EQ(r.DimmsPresent, 1);
    EXPECT_EQ(r.SpdPresent, 1);
    EXPECT_EQ(r.BoardCount, 1);
    EXPECT_EQ(r.InstalledMemoryMB, 256);
    EXPECT_EQ(r.SitType129Present, 1);

    // Every test copies the map with its references into its own copy.
    auto t = probe();
    EXPECT_EQ(t->Boards[0].nameId, 2142);
    ASSERT_EQ(t->Boards[0].moduleCount, 2);
    EXPECT_EQ(t->Boards[0].boardModule, nullptr);
    EXPECT_EQ(t->Boards[0].modules, &t->Modules[0]);
    EXPECT_EQ(t->Modules[1].sizeMB, 128);
    EXPECT_EQ(t->Modules[1].start, 128 * 16);
    EXPECT_EQ(t->Modules[1].end, 255 * 16);

    BuildBuffersEx();
    const char* overview = GetDataBufferEx(6, 0);
    ASSERT_NE(overview, nullptr);
    for (const char* text : {"System Board", "DIMM Slot  1 (DDR)", "DIMM Slot  2 (DDR)", "128 Megabytes",
                             "Total Memory"})
        EXPECT_NE(std::string(overview).find(text), std::string::npos) << text << "\n" << overview;
    const char* detail = GetDataBufferEx(6, 1);
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(std::string(detail).find("Windows Memory Information"), std::string::npos);
    char summary[ZVX_ENG_SUMMARY_MAX + 1] = {};
    EXPECT_EQ(BuildSummaryBufferEx(summary, 0x4000000, 80), 1);
    EXPECT_NE(std::string(summary).find("256 Megabytes"), std::string::npos) << summary;

    EXPECT_EQ(cfg("Mem1Slot2"), "DIMM Slot  2 (DDR) 128 Megabytes");
    EXPECT_EQ(cfg("Mem1DIMMSpeed1"), "266 Mhz");
    EXPECT_EQ(cfg("Type"), "DDR");
    EXPECT_EQ(cfg("Size"), "256 Megabytes");
    EXPECT_TRUE(std::ifstream(file("ACT_CFG.INI")).good());
}

// Memory on the board is added after the slot modules; the copies still
// tell the board's own memory from its slots.
TEST_F(InventoryLink, BoardMemoryAfterTheSlotModulesIsCopiedAsTheBoardsOwn) {
    use_reference_with("smbios-clear\n"
                       "structure 16 0x40\n  byte 4 0x03\n  byte 5 0x03\n  word 0x0D 2\nend\n"
                       "structure 17 0x41\n  word 4 0x0040\n  word 0x0C 128\n  byte 0x0E 0x09\n"
                       "  string 0x10 \"DIMM1\"\n  byte 0x12 0x12\n  word 0x13 0x0080\n  word 0x15 266\nend\n"
                       "structure 17 0x42\n  word 4 0x0040\n  word 0x0C 64\n  string 0x10 \"OnBoard\"\n"
                       "  byte 0x12 0x12\n  word 0x15 266\nend\n");
    identify_memory();
    const MemoryLocationMap& map = state().locationMap;
    ASSERT_NE(map.boards[0].boardModule, nullptr);
    EXPECT_EQ(map.boards[0].boardModule, &map.modules[1]);  // the module's own copy, not the inventory's
    auto t = probe();
    ASSERT_NE(t->Boards[0].boardModule, nullptr);
    EXPECT_EQ(t->Boards[0].boardModule->sizeMB, 64);
    EXPECT_EQ(t->Boards[0].boardModule->end, 63 * 16);
    ASSERT_EQ(t->Boards[0].moduleCount, 1);
    EXPECT_EQ(t->Boards[0].modules->sizeMB, 128);
    EXPECT_EQ(t->Boards[0].modules->end, 191 * 16);
    EXPECT_STREQ(state().moduleSystemInfo.MemoryDescription, "Total Memory  192 Megabytes");
}

}  // namespace
