// The inventory from the maker's system information table: single sockets,
// banks of paired entries, the four-socket families with a second record,
// cut records, the layout code, and the tag RAM items.
#include "inventory_fixture.h"

namespace {

using namespace invtest;

// Fixture for machines described only by table records. The helpers build record bodies as raw
// bytes, which a test hands to sources_.AddSit before it calls build with a machine identity; the
// parsed result is then checked through the location map, the exported fields and the saved
// settings.
class TableInventory : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        sources_.version = 0;  // no SMBIOS
    }
    // A type-8 entry: size, speed and the form byte (bits 0-2 form, bit 4
    // parity, bits 5-7 kind).
    static Bytes type8(const std::vector<std::array<uint8_t, 3>>& entries, int claimed = -1) {
        // A negative claimed writes the true entry count. Any other value goes into the count byte
        // as it is, so the record can promise more entries than it holds.
        Bytes data{static_cast<uint8_t>(claimed < 0 ? entries.size() : claimed)};
        // Each entry takes four bytes, the first of them zero. A form byte of 0x13 reads as form
        // 3, parity set, kind 0; 0x33 differs only in having kind 1.
        for (const auto& e : entries) data.insert(data.end(), {0, e[0], e[1], e[2]});
        return data;
    }
    static Bytes type129(const std::vector<std::array<uint8_t, 4>>& entries) {  // socket, size, speed, kind
        Bytes data{static_cast<uint8_t>(entries.size())};
        // Nine bytes per entry, with the socket at offset 0, size at 2, speed at 4 and kind at 6,
        // so four entries and the count byte make 37 bytes.
        for (const auto& e : entries) data.insert(data.end(), {e[0], 0, e[1], 0, e[2], 3, e[3], 1, 0});
        return data;
    }
    MachineIdentity plain(uint16_t raw) {
        MachineIdentity id;
        id.RawSystemId = raw;
        id.SystemId = raw;
        return id;
    }
};

TEST_F(TableInventory, PairedEntriesMakeBanksOfTwoSimmSockets) {
    // Eight entries of 16 MB; entry 2 holds EDO, the others FPM.
    std::vector<std::array<uint8_t, 3>> entries(8, {16, 60, 0x13});
    // Entry 2 opens the second pair, so its kind labels both slot 3 and slot 4 as EDO.
    entries[2] = {16, 70, 0x33};
    entries[3] = {16, 80, 0xB3};  // skipped by the pairing
    sources_.AddSit(8, type8(entries));
    MemoryInventory& inv = build(plain(0x571));

    // The result is the total in megabytes: four banks of 2 x 16 MB.
    EXPECT_EQ(inv.LayoutResult(), 128u);
    EXPECT_EQ(fields_.LowMemoryBound, 0xFA);
    EXPECT_EQ(fields_.DimmsPresent, 1);
    EXPECT_EQ(fields_.MemoryKindFlag, 1);
    const BoardEntry& board = inv.LocationMap().boards[0];
    ASSERT_EQ(board.moduleCount, 4);
    for (uint8_t e = 0; e < 4; ++e) {
        const ModuleEntry& m = board.modules[e];
        SCOPED_TRACE(int(e));
        EXPECT_EQ(m.flags, kModuleSimmBankKind | kModuleBankRecord);
        EXPECT_EQ(m.letter, e);
        EXPECT_EQ(m.number, e + 1);
        EXPECT_EQ(m.sizeMB, 32);
        EXPECT_EQ(m.slots[0], 2 * e + 1);
        EXPECT_EQ(m.slots[1], 2 * e + 2);
        EXPECT_EQ(m.firstRow, 2 * e + 2);
        EXPECT_EQ(m.slotCount, 2);
        // The end runs on from bank to bank: the total so far less one megabyte, times 16. That is
        // 31 x 16 = 496 for the first bank and 127 x 16 = 2032 for the fourth.
        EXPECT_EQ(m.end, (32 * (e + 1) - 1) * 16);
    }
    // Each bank row comes directly before its two slot rows. The bank row carries no value of its
    // own; the sizes stand on the slots.
    const std::vector<std::string> expected = {
        "System Board", "   SIMM Bank 1", "  SIMM Slot  1 (FPM)", "  SIMM Slot  2 (FPM)",
        "   SIMM Bank 2", "  SIMM Slot  3 (EDO)", "  SIMM Slot  4 (EDO)", "   SIMM Bank 3",
        "  SIMM Slot  5 (FPM)", "  SIMM Slot  6 (FPM)", "   SIMM Bank 4", "  SIMM Slot  7 (FPM)",
        "  SIMM Slot  8 (FPM)", "Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("   SIMM Bank 1"), "");
    EXPECT_EQ(value_of("  SIMM Slot  1 (FPM)"), "  16 Megabytes");
    EXPECT_EQ(value_of("Total Memory"), " 128 Megabytes");
    // The saved setting is the label and value of the row joined, without the label's leading
    // blanks.
    EXPECT_EQ(cfg("Slot3"), "SIMM Slot  3 (EDO)  16 Megabytes");
    EXPECT_EQ(saved("ParitySupported"), "1");
    EXPECT_EQ(saved("DIMMPresent"), "1");
    // The entries at 70 and 80 do not change the saved speed.
    EXPECT_EQ(cfg("Speed"), "60");
}

TEST_F(TableInventory, FourSocketFamiliesReadTheSecondRecord) {
    // Two records of the same type, each describing one bank: 4 x 8 = 32 MB and 4 x 16 = 64 MB,
    // which gives the layout result of 96.
    sources_.AddSit(129, type129({{1, 8, 60, 3}, {2, 8, 60, 3}, {3, 8, 60, 3}, {4, 8, 60, 3}}));
    sources_.AddSit(129, type129({{5, 16, 60, 1}, {6, 16, 60, 1}, {7, 16, 60, 1}, {8, 16, 60, 1}}));
    MemoryInventory& inv = build(plain(0x1601));
    EXPECT_EQ(fields_.SitType129Present, 1);
    // No type-255 record was added, yet the field has to be filled on this family.
    EXPECT_NE(fields_.SitType255, 0u);
    EXPECT_EQ(fields_.SitType8, fields_.SitType129);  // the type-129 record stands in
    const BoardEntry& board = inv.LocationMap().boards[0];
    EXPECT_EQ(board.nameId, 2141);
    ASSERT_EQ(board.moduleCount, 2);
    EXPECT_EQ(board.modules[0].flags, kModuleNumberedBankKind | kModuleBankRecord);
    EXPECT_EQ(board.modules[0].sizeMB, 32);
    EXPECT_EQ(board.modules[1].sizeMB, 64);
    EXPECT_EQ(board.modules[1].number, 2);
    EXPECT_EQ(board.modules[1].firstRow, 6);
    // Socket numbers come from the entries themselves, so the second bank keeps 5 to 8 and does
    // not start again at 1.
    const uint8_t sockets[] = {5, 6, 7, 8};
    EXPECT_TRUE(std::equal(sockets, sockets + 4, board.modules[1].slots));
    EXPECT_EQ(inv.LayoutResult(), 96u);
    // These banks get one row each, with the memory kind in the label and no rows for the single
    // sockets.
    const std::vector<std::string> expected = {"Expansion Board", "  Bank  1 (SDRAM)", "  Bank  2 (EDO)",
                                               "Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
}

TEST_F(TableInventory, ARecordCutShortGivesOnlyItsWholeEntries) {
    // The body holds 1 + 3 x 4 = 13 bytes, while eight entries would need 33. The parser has to
    // stop at the record's length and not trust the count byte; three modules of 32 MB remain.
    Bytes data = type8({{32, 60, 0x13}, {32, 60, 0x13}, {32, 60, 0x13}}, 8);  // claims eight
    sources_.AddSit(8, data);
    MachineIdentity id = plain(0x0A04);
    id.BiosSignatureKind = 1;
    MemoryInventory& inv = build(id);
    EXPECT_EQ(inv.LocationMap().boards[0].moduleCount, 3);
    EXPECT_EQ(inv.LayoutResult(), 96u);

    sources_.Reset();
    sources_.version = 0;
    sources_.AddSit(8, Bytes{});  // no count at all
    build(id);
    // inv was bound by the first build, so the second result is read through inventory_.
    EXPECT_EQ(inventory_->LocationMap().boards[0].moduleCount, 0);
    EXPECT_EQ(inventory_->LayoutResult(), 0u);
}

TEST_F(TableInventory, BoardMemoryAndTheLayoutCode) {
    sources_.AddSit(8, type8({{16, 60, 0x13}, {16, 60, 0x13}}));
    // The layout code expected below is 3, so the 0x20 in this byte must not reach it.
    sources_.AddSit(12, Bytes{0, 0, 0, 0x23});
    Bytes six(8, 0);
    six[6] = 64;  // bytes 8-9 of the record
    // The type-6 record is laid out by hand because the identity refers to it by its low-memory
    // address: two header bytes (type and data length), then eight data bytes. Index 6 of the data
    // therefore lands at byte 8 of the record.
    uint8_t* sit6 = static_cast<uint8_t*>(plat::low_alloc(10));
    sit6[0] = 6;
    sit6[1] = 8;
    std::copy(six.begin(), six.end(), sit6 + 2);
    MachineIdentity id = plain(0x801);
    id.BiosSignatureKind = 1;
    id.SitType6 = plat::low_addr(sit6);
    MemoryInventory& inv = build(id);
    // Freed before the first ASSERT, which would leave the test early on a failure and skip it.
    // The build must have read all it needs from the record by now.
    plat::low_free(sit6);
    EXPECT_EQ(fields_.MemoryLayoutCode, 3);
    const BoardEntry& board = inv.LocationMap().boards[0];
    EXPECT_EQ(board.nameId, 2140);
    ASSERT_NE(board.boardModule, nullptr);
    EXPECT_EQ(board.boardModule->sizeMB, 64);
    ASSERT_EQ(board.moduleCount, 1);  // paired: one bank of entries 0 and 1
    EXPECT_EQ(board.modules[0].prefix, ' ');  // layout 3 gives back the blank letter
    EXPECT_EQ(board.modules[0].slots[0], 1);
    // 64 MB on the board plus one bank of 2 x 16 MB.
    EXPECT_EQ(inv.LayoutResult(), 96u);
    EXPECT_EQ(value_of("Processor Board"), "  64 Megabytes");
}

TEST_F(TableInventory, TagRamItemsOnlyOnTheMakersBoards) {
    sources_.AddSit(8, type8({{16, 60, 0x13}}));
    sources_.portWords = {{0xC80, kMakerEisaCode}, {0xC82, 0x1608}};
    sources_.portBytes = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFE};
    sources_.pciWord = 0x00A0;
    MachineIdentity id = plain(0x0A04);
    id.BiosSignatureKind = 1;
    build(id);
    ASSERT_EQ(sources_.outports.size(), 1u);
    EXPECT_EQ(sources_.outports[0], (std::pair<uint16_t, uint8_t>{0x18B8, 0xFF}));
    EXPECT_EQ(cfg("TagRamLeftPresent"), "Yes");
    EXPECT_EQ(cfg("TagRamLeftEnabled"), "Yes");
    EXPECT_EQ(cfg("TagRamRightEnabled"), "Yes");
    EXPECT_EQ(cfg("TagRamLeftSize"), "1024 Kbytes");

    // Only the second word changes and the maker code stays, so the maker code alone must not be
    // enough to start the tag RAM probe.
    sources_.portWords = {{0xC80, kMakerEisaCode}, {0xC82, 0x040A}};
    // Drops the write recorded by the first build, so that the emptiness check speaks for the
    // second build alone.
    sources_.outports.clear();
    vsltest::TempDir other;
    // A fresh Windows directory keeps the settings of the first build out of sight; a "Yes" left
    // there would hide that the second build wrote nothing.
    vsltest::ScopedEnv windir("windir", other.path());
    build(id);
    EXPECT_TRUE(sources_.outports.empty());
    EXPECT_EQ(cfg("TagRamLeftEnabled"), "<none>");
}

}  // namespace
