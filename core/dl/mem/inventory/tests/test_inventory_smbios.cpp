// The inventory from SMBIOS byte fixtures: memory arrays and devices, the
// older controller and module structures, sizes, ranges, slot rows, items,
// and structures, SPD images and slots that are cut short or missing.
#include "inventory_fixture.h"

namespace {

using namespace invtest;

// A record with the system information record's field names, as the
// module's record has them.
struct RecordLike {
    // The identity fields carry fixed values and the result fields start at zero, so whatever a
    // test finds in a result field afterwards was put there by the call. The record type is local
    // to this file, so the functions that take it can go only by the field names.
    uint16_t RawSystemId = 0x0A04, SystemId = 0x0A00;
    uint32_t CpuType = 0x18;
    uint16_t ProdType = 0x4C;
    uint8_t BiosSignatureKind = 1;
    uint32_t SitType6 = 0x1234;
    // Room for 80 characters and the terminator.
    char MemoryDescription[81] = {};
    uint8_t DimmsPresent = 0, MemoryKindFlag = 0, MemoryType = 0, MemoryLayoutCode = 0, SpdPresent = 0,
            BoardCount = 0, RowMode = 0, SitType129Present = 0;
    uint16_t TotalMemoryMB = 0, InstalledMemoryMB = 0, LowMemoryBound = 0;
    uint32_t SitType8 = 0, SitType12 = 0, SitType129 = 0, SitType255 = 0;
};

// Each test puts SMBIOS structures, and SPD images where needed, into sources_, calls build with a
// machine identity, and then checks the same run in several places: the location map, the
// displayed rows, the record fields, the saved items and the engine's text buffers.
class SmbiosInventory : public InventoryTest {
protected:
    // One system-board array with the given devices, each in its own slot.
    void devices(const std::vector<Device>& list, uint16_t handle = 0x10) {
        // The array's device count is taken from the list, so the two always agree here. Tests
        // that need a wrong count, a second array or a device without a string add their
        // structures by hand.
        sources_.Add(Type16(handle, static_cast<uint16_t>(list.size())));
        int n = 1;
        for (const Device& d : list) {
            // A copy, so that setting the array handle leaves the caller's device as it was.
            Device dev = d;
            dev.array = handle;
            sources_.Add(Type17(dev), {"DIMM" + std::to_string(n++)});
        }
    }
};

// The full path for the plain case: two equal 128 MB modules, followed from the structures through
// map, rows and fields to the items and both text buffers.
TEST_F(SmbiosInventory, DevicesGiveSlotRowsRangesItemsAndTheTotal) {
    Device ddr;
    ddr.speed = 133;
    devices({ddr, ddr});
    // Row and column address counts decide the density: 13 + 11 address bits give 512 Mbit, and
    // one column bit fewer halves that to 256 Mbit.
    sources_.spd[0] = SpdImage({0x07, 13, 11, 8});  // 512 Mbit chips
    sources_.spd[1] = SpdImage({0x07, 13, 10, 8});  // 256 Mbit chips, and a wrong checksum
    // Flipping one bit of byte 63, the SPD checksum, makes it wrong whatever value the image
    // helper computed.
    sources_.spd[1][63] ^= 0x01;
    MemoryInventory& inv = build(identity());

    EXPECT_EQ(inv.LayoutResult(), 256u);
    const MemoryLocationMap& map = inv.LocationMap();
    EXPECT_EQ(map.boards[0].nameId, 2142);
    EXPECT_EQ(map.boards[0].flags, 1 | 4);  // row-mode product; no module wider than its data
    ASSERT_EQ(map.boards[0].moduleCount, 2);
    EXPECT_EQ(map.boards[0].modules[0].flags, kModuleSocket);
    EXPECT_EQ(map.boards[0].modules[1].number, 2);
    // Bounds count sixteen to the megabyte, that is in 64 KB units. The second module starts where
    // the first 128 MB stop.
    EXPECT_EQ(map.boards[0].modules[1].start, 128 * 16);
    // The end is the start of the module's last megabyte, not one past it: 128 + 128 - 1 = 255.
    EXPECT_EQ(map.boards[0].modules[1].end, 255 * 16);
    // Both devices have a locator string, so neither counts as memory on the board itself.
    EXPECT_EQ(map.boards[0].boardModule, nullptr);

    const std::vector<std::string> expected = {"System Board", "  DIMM Slot  1 (DDR)", "  DIMM Slot  2 (DDR)",
                                               "Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("  DIMM Slot  1 (DDR)"), " 128 Megabytes");
    EXPECT_EQ(value_of("Total Memory"), " 256 Megabytes");
    EXPECT_EQ(value_of("Does the system have ECC memory"), "  No");

    EXPECT_EQ(fields_.DimmsPresent, 1);
    EXPECT_EQ(fields_.MemoryKindFlag, 1);
    EXPECT_EQ(fields_.InstalledMemoryMB, 256);
    EXPECT_EQ(fields_.BoardCount, 1);
    EXPECT_EQ(fields_.RowMode, 1);  // product type below 4Dh with a signature
    EXPECT_EQ(fields_.LowMemoryBound, 0);
    // Two blanks here: one separates label and figure, the other pads 256 to four places. The
    // saved item further down has only the padding blank.
    EXPECT_STREQ(fields_.MemoryDescription, "Total Memory  256 Megabytes");

    EXPECT_EQ(cfg("Mem1DIMMSize1"), "128 Megabytes");
    EXPECT_EQ(cfg("Mem1DIMMSpeed2"), "133 Mhz");
    EXPECT_EQ(cfg("MemorySpeed"), "133 MHz");
    EXPECT_EQ(cfg("Mem1DIMMManufacturer1"), "Unknown");
    EXPECT_EQ(cfg("Mem1Slot1"), "DIMM Slot  1 (DDR) 128 Megabytes");
    EXPECT_EQ(cfg("PhysicalDeviceSize 1"), "512MBitMemory");
    EXPECT_EQ(cfg("PhysicalDeviceSize 2"), "256MBitMemory");  // the checksum does not matter
    // Only two modules exist, so there is no third density item.
    EXPECT_EQ(cfg("PhysicalDeviceSize 3"), "<none>");
    EXPECT_EQ(cfg("Type"), "DDR");
    EXPECT_EQ(cfg("Manufacturer"), "Not Programmed");
    EXPECT_EQ(cfg("ECCMemory"), "No");
    EXPECT_EQ(cfg("Size"), "256 Megabytes");
    EXPECT_EQ(cfg("CardsInstalled", "Memory Card"), "<none>");
    EXPECT_EQ(saved("DIMMPresent"), "1");
    EXPECT_EQ(saved("Memory"), "Total Memory 256 Megabytes");
    EXPECT_EQ(saved("SPDEEPROMPresent"), "0");

    const std::string buffer = memory_buffer();
    EXPECT_NE(buffer.find("DIMM Slot  2 (DDR)"), std::string::npos) << buffer;
    EXPECT_NE(buffer.find("Total Memory"), std::string::npos) << buffer;
    char summary[ZVX_ENG_SUMMARY_MAX + 1] = {};
    EXPECT_EQ(BuildSummaryBufferEx(summary, 0x4000000, 80), 1);
    EXPECT_NE(std::string(summary).find("256 Megabytes"), std::string::npos) << summary;
}

// How the size word and the locator are read: a size in KB, an unknown size, and two ways for a
// device to count as board memory.
TEST_F(SmbiosInventory, SizesLocatorsAndBoardMemory) {
    Device unknown, kb, onboard, slot;
    unknown.sizeMB = 0xFFFF;   // no size given: a 0 MB slot
    // Bit 15 set means the low 15 bits are kilobytes: 8400h without it is 400h = 1024 KB, so the
    // module counts as 1 MB.
    kb.sizeMB = 0x8400;        // 1024 KB
    onboard.sizeMB = 64;
    onboard.locator = 0;       // no Device Locator: on the board
    slot.sizeMB = 128;
    sources_.Add(Type16(0x10, 5));
    sources_.Add(Type17(onboard));
    // The same 64 MB device, but now with a locator string, "onBoard". The text puts it on the
    // board just as a missing locator does, so both add up to one board module of 128 MB.
    Device named = onboard;
    named.locator = 1;
    sources_.Add(Type17(named), {"onBoard"});
    sources_.Add(Type17(slot), {"DIMM_A"});
    sources_.Add(Type17(unknown), {"DIMM_B"});
    sources_.Add(Type17(kb), {"DIMM_C"});
    MemoryInventory& inv = build(identity());

    const BoardEntry& board = inv.LocationMap().boards[0];
    ASSERT_NE(board.boardModule, nullptr);
    EXPECT_EQ(board.boardModule->sizeMB, 128);
    EXPECT_EQ(board.boardModule->start, 0);
    // Both board devices are merged into one range: 64 + 64 = 128 MB, whose last megabyte starts
    // at 127.
    EXPECT_EQ(board.boardModule->end, 127 * 16);
    ASSERT_EQ(board.moduleCount, 3);
    EXPECT_EQ(board.modules[0].sizeMB, 128);
    EXPECT_EQ(board.modules[0].start, 0);             // the first slot starts at 0 again
    // The end comes from the running total, which already includes the board's 128 MB, while the
    // start does not: 128 + 128 - 1 = 255 megabytes.
    EXPECT_EQ(board.modules[0].end, (128 + 127) * 16);
    EXPECT_EQ(board.modules[1].sizeMB, 0);
    EXPECT_EQ(board.modules[2].sizeMB, 1);
    // 128 MB on the board, then slots of 128, 0 and 1 MB.
    EXPECT_EQ(inv.LayoutResult(), 257u);

    // Slot numbers continue past the board's devices; an empty slot shows no kind.
    const std::vector<std::string> expected = {"System Board", "  DIMM Slot  1 (DDR)", "  DIMM Slot  2",
                                               "  DIMM Slot  3 (DDR)", "Does the system have ECC memory",
                                               "Total Memory"};
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("System Board"), " 128 Megabytes");
    // The empty slot keeps its row and its number, with the figure padded to four places.
    EXPECT_EQ(value_of("  DIMM Slot  2"), "   0 Megabytes");
    EXPECT_EQ(value_of("Total Memory"), " 257 Megabytes");
    EXPECT_EQ(cfg("Mem1Slot2"), "DIMM Slot  2   0 Megabytes");
}

// Slot numbers run on across arrays, while the size items count afresh within each array. RIMM
// modules also show which name a slot gets when its form is not a DIMM form.
TEST_F(SmbiosInventory, FormFactorsSpeedsCardsAndNumberingAcrossArrays) {
    Device sodimm, rimm;
    sodimm.form = 0x0D;
    sodimm.detail = 0x0004;  // not synchronous
    rimm = sodimm;
    rimm.form = 0x0C;
    rimm.speed = 100;
    // Two arrays, the second on a memory card.
    sources_.Add(Type16(0x10, 2));
    // The third argument is the array's location. The value 05h places it on an add-in card, which
    // is what the CardsInstalled item counts.
    sources_.Add(Type16(0x11, 2, 0x05));
    Device a = rimm, b = rimm;
    // Only b is moved to the second array; a stays on the default handle 10h.
    b.array = 0x11;
    sources_.Add(Type17(a), {"A1"});
    sources_.Add(Type17(a), {"A2"});
    sources_.Add(Type17(b), {"B1"});
    sources_.Add(Type17(b), {"B2"});
    build(identity());
    EXPECT_EQ(fields_.DimmsPresent, 0);  // RIMM is no DIMM form
    EXPECT_EQ(cfg("CardsInstalled", "Memory Card"), "1");
    // B2 is the fourth slot overall, hence Slot4, but the second device of array 2, hence
    // DIMMSize2 in the next check. Its form is RIMM, so the slot is named SIMM.
    EXPECT_EQ(cfg("Mem2Slot4"), "SIMM Slot  4 (DDR) 128 Megabytes");
    EXPECT_EQ(cfg("Mem2DIMMSize2"), "128 Megabytes");
}

// SODIMM counts as a DIMM form, unlike RIMM. One module keeps the fixture's default speed and the
// other runs at 100, so no single speed can be reported.
TEST_F(SmbiosInventory, SodimmIsADimmAndDifferentSpeedsMismatch) {
    Device sodimm;
    sodimm.form = 0x0D;
    sodimm.detail = 0x0004;
    Device other = sodimm;
    other.speed = 100;
    devices({sodimm, other});
    build(identity());
    EXPECT_EQ(fields_.DimmsPresent, 1);
    EXPECT_EQ(cfg("MemorySpeed"), "Mismatch");
}

// On this system id the two arrays share one board entry, but slot numbers restart at 1 for the
// second array. Its slots are called SIMM, although their devices have the same form as the first
// two.
TEST_F(SmbiosInventory, SystemId474RenumbersAndNamesItsSlots) {
    sources_.Add(Type16(0x10, 2));
    sources_.Add(Type16(0x11, 2));
    Device a, b;
    b.array = 0x11;
    for (const Device& d : {a, a, b, b}) sources_.Add(Type17(d), {"S"});
    MachineIdentity id = identity(0x0474);
    id.SystemId = 0x474;
    MemoryInventory& inv = build(id);
    const BoardEntry& board = inv.LocationMap().boards[0];
    ASSERT_EQ(board.moduleCount, 4);
    EXPECT_EQ(board.modules[2].number, 1);
    EXPECT_EQ(board.modules[3].number, 2);
    const std::vector<std::string> expected = {"System Board", "  DIMM Slot  1 (DDR)", "  DIMM Slot  2 (DDR)",
                                               "  SIMM Slot  1 (DDR)", "  SIMM Slot  2 (DDR)",
                                               "Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
}

// Memory kinds from Type Detail and Memory Type.
TEST_F(SmbiosInventory, EveryMemoryKindHasItsText) {
    struct Case {
        uint16_t detail;
        uint8_t memoryType;
        const char* kind;
    };
    // With memory type 03h the Type Detail bit alone picks the text. The synchronous bit 0080h is
    // refined by the memory type: 03h stays "Synchronous", 12h becomes DDR and 13h DDR2.
    const Case cases[] = {{0x0008, 0x03, "FPM"},        {0x0200, 0x03, "EDO"},
                          {0x0040, 0x03, "RAMBUS"},     {0x0080, 0x03, "Synchronous"},
                          {0x0004, 0x03, "DRAM"},       {0x0080, 0x12, "DDR"},
                          {0x0080, 0x13, "DDR2"}};
    std::vector<Device> list;
    for (const Case& c : cases) {
        Device d;
        d.detail = c.detail;
        d.memoryType = c.memoryType;
        list.push_back(d);
    }
    devices(list);
    build(identity());
    std::vector<std::string> rows = labels();
    // Besides the seven slots there are the board, ECC and total rows: 7 + 3 = 10. The assertion
    // stops the test before the loop could index past the end.
    ASSERT_EQ(rows.size(), std::size(cases) + 3);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[i + 1], "  DIMM Slot  " + std::to_string(i + 1) + " (" + cases[i].kind + ")");
    // RAMBUS is only the third module, so the mark must survive the four modules after it.
    EXPECT_EQ(fields_.MemoryType, 4);  // the RAMBUS mark
}

// Without a type 16 array the types 5 and 6 are used. A size code n means 2^n megabytes, so 04h is
// 16, 05h is 32 and 06h is 64; code 0 is taken as an empty socket and not as 1 MB.
TEST_F(SmbiosInventory, TheOlderStructuresDescribeSocketsByTheirSizeCodes) {
    sources_.Add(Type5(0x06, 4));  // 64-bit ECC
    sources_.Add(Type6(1, 60, 0x0100 | 0x0020 | 0x0400, 0x7D, 0x05), {"DIMM0"});  // not determinable: enabled 32 MB
    sources_.Add(Type6(1, 0, 0x0002, 0x00), {"DIMM1"});                               // code 0: empty
    // First argument 0 means no socket string, so this module belongs to the board and takes no
    // slot number. The next structure therefore becomes slot 3.
    sources_.Add(Type6(0, 70, 0x0008, 0x04));                                         // on the board: 16 MB
    sources_.Add(Type6(1, 60, 0x0010, 0x06), {"DIMM3"});                              // 64 MB
    // Product type 4Dh is the first one outside row mode. The item names then lack the "Mem1"
    // prefix: DIMMSize1 instead of Mem1DIMMSize1.
    MemoryInventory& inv = build(identity(0x0A04, 0x4D));
    EXPECT_EQ(fields_.RowMode, 0);
    const BoardEntry& board = inv.LocationMap().boards[0];
    ASSERT_EQ(board.moduleCount, 3);
    EXPECT_EQ(board.modules[0].sizeMB, 32);
    EXPECT_EQ(board.modules[1].sizeMB, 0);
    EXPECT_EQ(board.modules[2].sizeMB, 64);
    ASSERT_NE(board.boardModule, nullptr);
    EXPECT_EQ(board.boardModule->sizeMB, 16);
    EXPECT_EQ(board.flags & 4, 4);  // the last module lacks the parity bit
    // Sockets of 32, 0 and 64 MB plus 16 MB on the board.
    EXPECT_EQ(inv.LayoutResult(), 112u);
    EXPECT_EQ(cfg("DIMMSize1"), "32 Megabytes");
    // Older structures give the speed in nanoseconds, so it is converted: 1000 / 60 = 16.67, cut
    // to 16.
    EXPECT_EQ(cfg("DIMMSpeed1"), "16 MHz");
    // A speed of 0 ns has no frequency. It is shown as 0 and also makes MemorySpeed a mismatch.
    EXPECT_EQ(cfg("DIMMSpeed2"), "0 Mhz");
    EXPECT_EQ(cfg("MemorySpeed"), "Mismatch");
    EXPECT_EQ(cfg("Slot1"), "DIMM Slot  1 (SDRAM)  32 Megabytes");
    // The answer comes from the controller's error correction code, 06h, and not from the modules.
    EXPECT_EQ(cfg("ECCMemory"), "Yes");
    const std::vector<std::string> expected = {"System Board", "  DIMM Slot  1 (SDRAM)", "  DIMM Slot  2",
                                               "  DIMM Slot  3 (EDO)", "Does the system have ECC memory",
                                               "Total Memory"};
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("Total Memory"), " 112 Megabytes");
}

// Structures too short for the fields that are read are passed over: no
// module, no row, nothing read beyond their formatted length.
TEST_F(SmbiosInventory, CutStructuresArePassedOver) {
    struct Case {
        const char* name;
        // Fills the emptied sources with the structures of one case.
        std::function<void(FixtureSources&)> add;
        uint32_t total;
        // Number of rows whose label contains "Slot", the empty slots included.
        int slotRows;
    };
    // The lambdas hold this by reference, so it has to be declared before the cases and outlive
    // them.
    Device good;
    const Case cases[] = {
        {"device without Type Detail", [&](FixtureSources& s) {
             // Type Detail is the word at 13h, so a structure of length 13h ends just before it.
             // That device is dropped and only the intact 128 MB one counts.
             s.Add(Type16(0x10, 2));
             s.Add(Type17(good), {"DIMM1"});
             s.Add(Cut(Type17(good), 0x13), {"DIMM2"});
         }, 128, 1},
        {"device header only", [&](FixtureSources& s) {
             // Four bytes are the header alone. The array handle is missing too, so the device
             // cannot be assigned to an array.
             s.Add(Type16(0x10, 2));
             s.Add(Cut(Type17(good), 4));
             s.Add(Type17(good), {"DIMM2"});
         }, 128, 1},
        {"device without Speed", [&](FixtureSources& s) {
             // Speed is the word at 15h. Everything before it is present, so the device is kept
             // with its full size; a missing speed does not disqualify it.
             s.Add(Type16(0x10, 1));
             s.Add(Cut(Type17(good), 0x15), {"DIMM1"});
         }, 128, 1},
        {"array without its device count", [&](FixtureSources& s) {
             // The device count is the word at 0Dh. Without it the array does not count, and the
             // inventory falls back on the older structures: size code 06h gives 64 MB.
             s.Add(Cut(Type16(0x10, 1), 0x0D));
             s.Add(Type5(0, 1));
             s.Add(Type6(1, 60, 0x0400, 0x06), {"S1"});
         }, 64, 1},
        {"controller without its slot count", [&](FixtureSources& s) {
             // The slot count is at 0Eh. A controller without it makes its modules unusable as
             // well, even an intact one, so nothing is found.
             s.Add(Cut(Type5(0, 1), 0x0E));
             s.Add(Type6(1, 60, 0x0400, 0x06), {"S1"});
         }, 0, 0},
        {"module without Enabled Size", [&](FixtureSources& s) {
             // Installed size 7Dh refers to the enabled size at 0Ah, which the cut removes. The
             // module gets no row, and only the second one counts, with code 05h = 32 MB.
             s.Add(Type5(0, 2));
             s.Add(Cut(Type6(1, 60, 0x0400, 0x7D, 0x06), 0x0A), {"S1"});
             s.Add(Type6(1, 60, 0x0400, 0x05), {"S2"});
         }, 32, 1},
        {"device whose strings are missing", [&](FixtureSources& s) {
             s.Add(Type16(0x10, 1));
             s.Add(Type17(good));  // locator 1 names no string: on the board
         }, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's sources last for the whole test, so structures of the previous case would
        // otherwise be added to this one.
        sources_.Reset();
        c.add(sources_);
        MemoryInventory& inv = build(identity());
        EXPECT_EQ(inv.LayoutResult(), c.total);
        int slots = 0;
        // The comparison counts as 1 or 0, which adds up the slot rows.
        for (const std::string& l : labels()) slots += l.find("Slot") != std::string::npos;
        EXPECT_EQ(slots, c.slotRows);
    }
}

// The presence of a type 208 structure brings the row, and its byte 4 decides the answer. If that
// byte is cut off the row stays and says No.
TEST_F(SmbiosInventory, DualChannelFromTheOemStructureEvenWhenItIsCut) {
    devices({Device{}});
    // Type 208, length 5, a two-byte handle of 0, then byte 4 with the value 1.
    sources_.Add(Bytes{208, 5, 0, 0, 1});
    build(identity());
    EXPECT_EQ(value_of("Configured for dual channel mode"), "  Yes");
    EXPECT_EQ(cfg("DDRDualChannel"), "Yes");

    sources_.Reset();
    devices({Device{}});
    sources_.Add(Bytes{208, 4, 0, 0});  // no byte 4
    build(identity());
    EXPECT_EQ(value_of("Configured for dual channel mode"), "  No");
}

// SPD details on the families that have them: header, serial number,
// module id and the RAMBUS speed; a slot without SPD shows none of them.
TEST_F(SmbiosInventory, SpdDetailsOnSpdFamilies) {
    // Three modules that differ in their SPD: one fully programmed, one with nothing in the upper
    // bytes, and one that has no SPD at all.
    Device rambus, plain;
    rambus.detail = 0x0040;
    rambus.memoryType = 0x03;
    devices({rambus, plain, plain});
    Bytes image = SpdImage({0x11, 13, 10, 8, 21});
    const char header[] = "VSL1";
    // Four characters without the terminator, at bytes 128 to 131.
    std::copy(header, header + 4, image.begin() + 128);
    // The length of the serial number, which fills bytes 134 to 145. The module id follows at 146.
    image[133] = 12;
    const char serial[] = "SN0123456789";
    std::copy(serial, serial + 12, image.begin() + 134);
    image[146] = 0xA5;
    // Bytes 64 to 71 hold the manufacturer's id in an SPD image.
    for (int i = 64; i < 72; ++i) image[i] = static_cast<uint8_t>("VASTELMM"[i - 64]);
    sources_.spd[0] = image;
    Bytes blank = SpdImage({0x07, 13, 10, 8});  // nothing programmed above byte 127
    sources_.spd[1] = blank;
    // module 2 has no SPD
    build(identity(0x0744));

    const std::vector<std::string> expected = {
        "System Board",        "  DIMM Slot  1 (RAMBUS)", "       Header", "       System Unit Serial Number",
        "       Module ID",    "       Max Speed",        "  DIMM Slot  2 (DDR)", "       Header",
        "       System Unit Serial Number", "       Module ID", "  DIMM Slot  3 (DDR)",
        "Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
    // The detail labels repeat for each module, so the values are checked by row index. Rows 2 to
    // 5 belong to slot 1 and rows 7 to 9 to slot 2.
    const std::vector<InventoryRow>& rows = inventory_->Rows();
    EXPECT_STREQ(rows[2].value, "     VSL1");
    EXPECT_STREQ(rows[3].value, "     SN0123456789");
    // The id byte is shown as lower-case hex without a prefix.
    EXPECT_STREQ(rows[4].value, "     a5");
    EXPECT_STREQ(rows[5].value, "     700MHz");
    EXPECT_STREQ(rows[7].value, "     Not Programmed");
    EXPECT_STREQ(rows[8].value, "     Not Programmed");
    // Unlike the header and the serial number, an unprogrammed id is shown as its raw byte.
    EXPECT_STREQ(rows[9].value, "     ff");
    EXPECT_EQ(cfg("Speed1"), "700");
    EXPECT_EQ(fields_.SpdPresent, 1);
    EXPECT_EQ(saved("SPDEEPROMPresent"), "1");
    // The last slot with SPD bytes named the manufacturer.
    EXPECT_EQ(cfg("Manufacturer"), "Not Programmed");
    // Row mode is on here, so the slot items carry the "Mem1" prefix and the plain name is not
    // written.
    EXPECT_EQ(cfg("Slot1"), "<none>");
    EXPECT_EQ(cfg("Mem1DIMMManufacturer1"), "Unknown");
    EXPECT_EQ(cfg("Mem1DIMMManufacturer3"), "<none>");  // no SPD to read
    EXPECT_EQ(cfg("PhysicalDeviceSize 2"), "256MBitMemory");
    EXPECT_EQ(cfg("PhysicalDeviceSize 3"), "<none>");
    EXPECT_EQ(cfg("Mem1Slot3"), "DIMM Slot  3 (DDR) 128 Megabytes");
}

// Two ways to end up without a slot list. Product type 36h gets no board, so its total is 0
// although a 128 MB device is present; without SMBIOS no rows exist and the figure comes from the
// memory status.
TEST_F(SmbiosInventory, ProductsWithoutBoardRowsAndMachinesWithoutAMap) {
    devices({Device{}});
    build(identity(0x0A04, 0x36));
    EXPECT_EQ(fields_.BoardCount, 0);
    const std::vector<std::string> expected = {"Does the system have ECC memory", "Total Memory"};
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("Total Memory"), "   0 Megabytes");

    // Nothing describes the memory: the total from the memory status only.
    sources_.Reset();
    // Version 0 means there is no SMBIOS to read.
    sources_.version = 0;
    // Restarting the engine drops the items of the first build, so the buffer checks below see
    // only the second.
    UninitializeEngineDLL();
    ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
    MemoryInventory& inv = build(identity());
    EXPECT_TRUE(inv.Rows().empty());
    EXPECT_EQ(inv.LayoutResult(), 0u);
    // The status figure reaches the saved items but not the record: installed size and description
    // stay empty.
    EXPECT_EQ(fields_.InstalledMemoryMB, 0);
    EXPECT_STREQ(fields_.MemoryDescription, "");
    EXPECT_EQ(saved("Memory"), "Total Memory 512 Megabytes");
    EXPECT_EQ(cfg("Size"), "512 Megabytes");
    char summary[ZVX_ENG_SUMMARY_MAX + 1] = {};
    EXPECT_EQ(BuildSummaryBufferEx(summary, 0x4000000, 80), 1);
    EXPECT_NE(memory_buffer().find("512 Megabytes"), std::string::npos);
}

// Totals of 4 GB and more keep all their digits, and the saved text keeps a
// blank between label and figure when the figure fills its four places.
TEST_F(SmbiosInventory, LargeTotalsWithoutAMapShowTheirRealFigure) {
    struct Case {
        uint64_t bytes;
        const char* saved;
        const char* size;
    };
    // 999 still has a padding blank in four places, 4096 fills them and 24104 exceeds them. The
    // last case is 3 * 1048576 + 5 = 3145733 megabytes, beyond what 32 bits of bytes could hold.
    const Case cases[] = {
        {999ull << 20, "Total Memory 999 Megabytes", "999 Megabytes"},
        {4096ull << 20, "Total Memory 4096 Megabytes", "4096 Megabytes"},
        {24104ull << 20, "Total Memory 24104 Megabytes", "24104 Megabytes"},
        {(3ull << 40) + (5ull << 20), "Total Memory 3145733 Megabytes", "3145733 Megabytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        sources_.Reset();
        sources_.version = 0;
        status_.figures.totalPhysical = c.bytes;
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        build(identity());
        EXPECT_EQ(saved("Memory"), c.saved);
        EXPECT_EQ(cfg("Size"), c.size);
        EXPECT_NE(memory_buffer().find(c.size), std::string::npos) << memory_buffer();
    }
    // The Windows memory figures of the last machine, in thousands of bytes.
    UninitializeEngineDLL();
    // The engine is emptied again, but inventory_ and the status figures are still those of the
    // last case.
    ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
    inventory_->AddWindowsMemoryItems();
    BuildBuffersEx();
    const char* detail = GetDataBufferEx(9, 1);
    ASSERT_NE(detail, nullptr);
    // 3 TB + 5 MB is 3298540126208 bytes; divided by 1000, not 1024, and cut, this is 3298540126.
    EXPECT_NE(std::string(detail).find("3298540126 Kbytes"), std::string::npos) << detail;
}

// The heading tells which source supplied the figures: the memory status while RAMTALLY is not
// bound, its own figures once it is.
TEST_F(SmbiosInventory, WindowsMemoryFiguresFromRamTallyOrTheMemoryStatus) {
    devices({Device{}});
    MemoryInventory& inv = build(identity());
    inv.AddWindowsMemoryItems();
    BuildBuffersEx();
    const char* detail = GetDataBufferEx(9, 1);
    ASSERT_NE(detail, nullptr);
    std::string text = detail;
    EXPECT_NE(text.find("Windows Memory Information (RAMTALLY.DLL was not located)"), std::string::npos) << text;
    EXPECT_NE(text.find("536436 Kbytes"), std::string::npos) << text;  // bytes / 1000

    UninitializeEngineDLL();
    // A fresh engine keeps the first set of items out of the second buffer.
    ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
    status_.bound = true;
    inv.AddWindowsMemoryItems();
    BuildBuffersEx();
    text = GetDataBufferEx(9, 1);
    EXPECT_NE(text.find("(RAMTALLY.DLL was located)"), std::string::npos) << text;
    EXPECT_NE(text.find("      1001 Kbytes"), std::string::npos) << text;
}

// Flags 05h have bits 0 and 2 set. That gives Yes for Advanced ECC and Single-Board Mirrored; the
// two clear bits still write their items, with No.
TEST_F(SmbiosInventory, MemoryProtectionItemsFromTheEnvironmentVariable) {
    devices({Device{}});
    sources_.evPresent = true;
    sources_.evFlags = 0x05;
    build(identity());
    EXPECT_EQ(cfg("Advanced ECC", "Memory Protection"), "Yes");
    EXPECT_EQ(cfg("Online-Spare", "Memory Protection"), "No");
    EXPECT_EQ(cfg("Single-Board Mirrored", "Memory Protection"), "Yes");
    EXPECT_EQ(cfg("Dual-Board Mirrored", "Memory Protection"), "No");
}

}  // namespace

namespace {

// One call does the whole step: it takes the identity from the record, builds the inventory and
// stores the results back into the same record. The inventory is a local one, so nothing has been
// built before the call.
TEST_F(SmbiosInventory, TheInventoryStepFillsARecordWithTheSameNames) {
    devices({Device{}, Device{}});
    RecordLike record;
    record.SitType6 = 0;  // no table record of type 6
    MemoryInventory inv(*library_, sources_, status_);
    RunMemoryInventory(inv, record);
    EXPECT_STREQ(record.MemoryDescription, "Total Memory  256 Megabytes");
    EXPECT_EQ(record.TotalMemoryMB, 256);
    EXPECT_EQ(record.InstalledMemoryMB, 256);
    EXPECT_EQ(record.DimmsPresent, 1);
    EXPECT_EQ(record.BoardCount, 1);
    EXPECT_EQ(record.RowMode, 1);
    EXPECT_EQ(inv.LocationMap().boards[0].moduleCount, 2);
}

// The two halves of that step by themselves, without any sources: reading the identity from a
// record and copying finished fields into one.
TEST(MemoryFields, ReachARecordWithTheSameNames) {
    RecordLike record;
    const MachineIdentity id = MachineIdentityOf(record);
    EXPECT_EQ(id.ProdType, 0x4C);
    EXPECT_EQ(id.SitType6, 0x1234u);
    MemoryInfoFields f;
    std::strcpy(f.MemoryDescription, "Total Memory  256 Megabytes");
    f.DimmsPresent = 1;
    f.MemoryType = 4;
    f.SpdPresent = 1;
    f.InstalledMemoryMB = 256;
    f.LowMemoryBound = 0xFA;
    f.SitType255 = 0x5678;
    StoreMemoryFields(f, record);
    EXPECT_STREQ(record.MemoryDescription, f.MemoryDescription);
    EXPECT_EQ(record.DimmsPresent, 1);
    EXPECT_EQ(record.MemoryType, 4);
    EXPECT_EQ(record.SpdPresent, 1);
    // Only InstalledMemoryMB was set above, so the record's total is filled from the installed
    // size.
    EXPECT_EQ(record.TotalMemoryMB, 256);
    EXPECT_EQ(record.InstalledMemoryMB, 256);
    EXPECT_EQ(record.LowMemoryBound, 0xFA);
    EXPECT_EQ(record.SitType255, 0x5678u);
}

}  // namespace
