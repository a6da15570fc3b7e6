// The system board id with its ROM search, the ROM date and product id, raw
// EISA configuration and the NVRAM variables, from the simulated EISA BIOS.
#include <array>
#include <string>

#include "array_machine.h"

namespace {

using namespace arraytest;

using ArraySystem = ArrayMachine;

// Starts a simulated EISA machine for each test and compares what the slots return with what the
// machine's BIOS holds. Extra lines given to start() change that machine, and a test that needs a
// second one calls TearDown before starting again. The success value differs by slot: the board id
// and the NVRAM variables answer 1, while the ROM date, product id and raw EISA reads answer 0.
TEST_F(ArraySystem, TheMakersSlotZeroIdNeedsNoRomSearch) {
    ASSERT_TRUE(start());
    uint32_t id = 0;
    EXPECT_EQ(slots::GetSystemBoardId(0, &id), 1);
    EXPECT_EQ(id, maker_id(0x0354));
}

TEST_F(ArraySystem, AnotherBoardsIdIsReadAfterTheRomSignature) {
    ASSERT_TRUE(start("eisa-slot 0 0x12340001\n"));
    uint32_t id = 0;
    EXPECT_EQ(slots::GetSystemBoardId(0, &id), 1);
    EXPECT_EQ(id, 0x0354524Bu);  // the four bytes after '$', little-endian
    TearDown();
    // Overwriting the byte at F7000h spoils the signature, so the search finds nothing and the
    // result turns to 0.
    ASSERT_TRUE(start("eisa-slot 0 0x12340001\nrom-bytes 0xF7000 00\n"));
    EXPECT_EQ(slots::GetSystemBoardId(0, &id), 0);
    EXPECT_EQ(id, 0x12340001u);  // the slot's id is kept
}

TEST_F(ArraySystem, TheRomDateAndProductIdComeFromTheBios) {
    ASSERT_TRUE(start());
    uint8_t date[8] = {}, product[16] = {};
    EXPECT_EQ(slots::GetSystemRomDate(0, date), 0);
    // The date fills its eight bytes with no terminator, so the string is built with an explicit
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(date), 8), "11/05/98");
    EXPECT_EQ(slots::GetSystemProductId(0, product), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(product), "DX-6000 TOWER");
}

TEST_F(ArraySystem, NvramVariablesAreReadAndWrittenAtTheirSizes) {
    ASSERT_TRUE(start());
    std::array<uint8_t, 10> ln{};
    EXPECT_EQ(slots::GetHlnVariable(0, ln.data()), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(ln.data()), "LN-0042");
    std::array<uint8_t, 20> written{}, read{};
    // Twenty different values, 1 to 20, make a short or shifted copy show up in the comparison.
    for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i + 1);
    EXPECT_EQ(slots::SetHbtdrvVariable(0, written.data()), 1);
    EXPECT_EQ(slots::GetHbtdrvVariable(0, read.data()), 1);
    EXPECT_EQ(read, written);
    EXPECT_EQ(sim_->rom().eisa_variable("VNHBTDRV")->size(), 20u);
    uint8_t missing[8];
    EXPECT_EQ(slots::GetHfscVariable(0, missing), 0);
}

TEST_F(ArraySystem, RawEisaRecordsAndTheirAbsence) {
    ASSERT_TRUE(start());
    uint8_t slot[kEisaSlotRecordSize] = {}, function[kEisaFunctionRecordSize] = {};
    EXPECT_EQ(slots::ReadEisaSlotConfiguration(3, slot), 0);
    EXPECT_EQ(slot[6], 2);
    EXPECT_EQ(slots::ReadEisaFunctionConfiguration(3, 1, function), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(function + 0x23), "MSD,DSKCTL;CTL2");
    uint32_t id = 0;
    EXPECT_EQ(slots::ReadEisaPhysicalSlot(3, &id), 0);
    EXPECT_EQ(id, maker_id(0x4001));
    EXPECT_NE(slots::ReadEisaPhysicalSlot(9, &id), 0);
    TearDown();
    ASSERT_TRUE(start("eisa-signature none\n"));
    // A marker byte shows that a failed read leaves the caller's record untouched.
    function[0] = 0xAB;
    EXPECT_EQ(slots::ReadEisaFunctionConfiguration(3, 1, function), 1);
    EXPECT_EQ(function[0], 0xAB);
}

}  // namespace
