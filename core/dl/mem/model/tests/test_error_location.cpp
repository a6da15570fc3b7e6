// The location line of a failure: the map search by address, socket choice
// in a SIMM bank, module-number systems, ECC slot derivation from the
// syndrome, and the texts of what cannot be located.
#include <cstring>

#include "model_rig.h"

namespace {

using namespace modeltest;

constexpr uint16_t kSystemBoard = 3001;

class ErrorLocation : public ::testing::Test {
protected:
    void SetUp() override {
        fields_.BiosSignatureKind = 1;  // the map is used
        fields_.Boards = boards_;
        fields_.TotalMemoryMB = 64;
    }
    // One board whose modules follow one another from address 0.
    ModuleEntry& add(uint16_t kindFlags, uint16_t sizeMB, uint16_t number, uint8_t letter = 0) {
        ModuleEntry& m = modules_[count_];
        m.flags = kindFlags;
        m.sizeMB = sizeMB;
        m.number = number;
        m.letter = letter;
        m.start = static_cast<uint16_t>(next_ * 16);
        m.end = static_cast<uint16_t>((next_ + sizeMB - 1) * 16);
        next_ += sizeMB;
        ++count_;
        boards_[0] = BoardEntry{kSystemBoard, nullptr, 0, static_cast<uint8_t>(count_), modules_};
        fields_.BoardCount = 1;
        return m;
    }
    std::string locate(uint32_t location) {
        reporter_.lines.clear();
        char text[MemoryModelControl::kLocationTextSize];
        std::memset(text, 'x', sizeof text);
        control_.FormatErrorLocation(location, text);
        return text;
    }
    static uint32_t at_mb(uint32_t mb) { return mb << 20; }

    BoardEntry boards_[kMaxBoards] = {};
    ModuleEntry modules_[kMaxModuleEntries] = {};
    int count_ = 0;
    uint32_t next_ = 0;  // MB
    MemoryModelFields fields_;
    UtilModelHardware hw_;
    ClosedMemoryDriver driver_;
    TextReporter reporter_;
    MemoryModelControl control_{fields_, hw_, driver_, reporter_};
};

TEST_F(ErrorLocation, AddressSearchAndSimmSockets) {
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 1, 1);
    ModuleEntry& simm = add(kModuleSimmBankKind, 8, 2);
    simm.slots[0] = 3;
    simm.slots[1] = 4;
    simm.prefix = 'J';
    EXPECT_EQ(locate(at_mb(5)), "Error on System Board, Bank 1");
    EXPECT_EQ(fields_.FailingModule, &modules_[0]);
    EXPECT_EQ(fields_.FailingBoard, &boards_[0]);
    EXPECT_EQ(reporter_.lines, std::vector<std::string>{"Error on System Board, Bank 1"});
    EXPECT_EQ(locate(at_mb(17)), "Error on System Board, SIMM Bank 2, SIMM Slot J3");
    EXPECT_EQ(locate(at_mb(22)), "Error on System Board, SIMM Bank 2, SIMM Slot J4");
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, SIMM Bank 2, SIMM Slot J3");
    EXPECT_EQ(simm.letter, 3);  // the choice stays in the test's map

    // One 64 KB unit past the module's end still counts; two do not.
    EXPECT_EQ(locate(uint32_t(16 * 16 + 128) << 16), "Error on System Board, SIMM Bank 2, SIMM Slot J4");
    EXPECT_EQ(locate(uint32_t(16 * 16 + 129) << 16), "Error on Undetermined");
    EXPECT_EQ(fields_.FailingModule, nullptr);
    EXPECT_EQ(locate(0xFFFF0000), "Error on Undetermined");
}

TEST_F(ErrorLocation, NextModuleOnWideMismatch) {
    fields_.RawSystemId = 0x304;
    add(kModuleSocket, 16, 1, 'A');
    add(kModuleSocket, 16, 2, 'A');
    fields_.ExpectedValue = 0;
    fields_.ActualValue = 0x00008000;
    EXPECT_EQ(locate(at_mb(3)), "Error on System Board, SIMM Slot A2");
    fields_.ActualValue = 0x00004000;
    EXPECT_EQ(locate(at_mb(3)), "Error on System Board, SIMM Slot A1");
    fields_.DimmMemory = 1;
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, DIMM Slot A2");
}

TEST_F(ErrorLocation, SlotNumbersOfTwoSlotModules) {
    fields_.RawSystemId = 0x553;
    fields_.ErrorFlags = kErrorFlagEcc;
    for (uint16_t bank = 1; bank <= 4; ++bank) {
        ModuleEntry& m = add(kModuleSimmBankKind, 16, bank);
        m.slots[0] = 1;
    }
    struct Case {
        uint32_t slot;
        const char* text;
    } cases[] = {
        {1, "Error on System Board, SIMM Bank 1, SIMM Slot 1, Memory Slot 1"},
        {2, "Error on System Board, SIMM Bank 1, SIMM Slot 1, Memory Slot 2"},
        {5, "Error on System Board, SIMM Bank 1, SIMM Slot 1, Memory Slot 1"},
        {6, "Error on System Board, SIMM Bank 1, SIMM Slot 1, Memory Slot 2"},
        {3, "Error on System Board, SIMM Bank 2, SIMM Slot 1, Memory Slot 3"},
        {8, "Error on System Board, SIMM Bank 2, SIMM Slot 1, Memory Slot 4"},
        // Not a slot of the first board: never indexed, not located.
        {0, "Error on Undetermined"},
        {20, "Error on Undetermined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(locate(c.slot), c.text);
    }
}

TEST_F(ErrorLocation, MapNotUsedAndRowMode) {
    fields_.BiosSignatureKind = 0;
    fields_.RawSystemId = 0x0500;
    fields_.LowMemoryBound = 0;
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 1, 1);
    fields_.ProductType = 77;
    EXPECT_EQ(locate(at_mb(1)), "");
    EXPECT_TRUE(reporter_.lines.empty());
    fields_.ProductType = 76;
    EXPECT_EQ(locate(at_mb(1)), "Error on System Board, Bank 1");

    // Row mode without a match: the row line is the answer.
    fields_.BiosSignatureKind = 1;
    fields_.RowMode = 1;
    fields_.ProductType = 54;
    fields_.ChipsetErrorStatus = 0x1A;
    EXPECT_EQ(locate(at_mb(40)), "DDR = 0h, Syndrome = 1Ah");
    EXPECT_EQ(reporter_.lines, (std::vector<std::string>{"Error on Undetermined", "DDR = 0h, Syndrome = 1Ah"}));

    // Raw id 400h becomes product type 111 for good; 440h leaves row mode.
    fields_.RawSystemId = 0x400;
    locate(at_mb(1));
    EXPECT_EQ(fields_.ProductType, 111);
    fields_.RawSystemId = 0x440;
    locate(0);
    EXPECT_EQ(fields_.RowMode, 0);
}

TEST_F(ErrorLocation, EccSlotFromTheSyndrome) {
    fields_.ErrorFlags = kErrorFlagEcc;
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 1, 1);
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 2, 2);
    fields_.MemoryOrganisation = 2;
    fields_.ChipsetErrorStatus = 0x16;  // data bit 0
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, Bank 2, SIMM Slot 3");
    fields_.ChipsetErrorStatus = 0xD0;  // data bit 63
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, Bank 2, SIMM Slot 4");
    fields_.MemoryOrganisation = 1;
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, Bank 2, SIMM Slot Undetermined");
    fields_.MemoryOrganisation = 3;
    fields_.ChipsetErrorStatus = 0x0116;  // above FFh: never found
    EXPECT_EQ(locate(at_mb(20)), "Error on System Board, Bank 2, SIMM Slot Undetermined");
}

TEST_F(ErrorLocation, CardBankAndSlotOfTheChipsetValue) {
    fields_.SystemId = 0x1601;
    fields_.ErrorFlags = kErrorFlagEcc;
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 1, 1);
    fields_.ChipsetErrorStatus = 0x1004;  // q = 1, h odd
    EXPECT_EQ(locate(0xA0), "Error on System Board, Bank 3, DIMM Slot 9, Card 2");
    fields_.ChipsetErrorStatus = 0x3008;  // q = 2, h even
    EXPECT_EQ(locate(0xA0), "Error on System Board, Bank 3, DIMM Slot 12, Card 2");
    fields_.SystemId = 0x808;
    fields_.ChipsetErrorStatus = 0x0004;  // h = 0, q = 1
    EXPECT_EQ(locate(0x10), "Error on System Board, Bank 2, DIMM Slot 5");
}

TEST_F(ErrorLocation, DimmSlotOfTheLocationBits) {
    fields_.RawSystemId = 0x1563;
    fields_.ErrorFlags = kErrorFlagEcc;
    add(kModuleSocket, 16, 1, 2);
    // a = 1, b = 0: both below 2 give slot 1; with e set it becomes 4.
    EXPECT_EQ(locate(0x08), "Error on System Board, DIMM Slot 1");
    EXPECT_EQ(locate(0x09), "Error on System Board, DIMM Slot 4");
    EXPECT_EQ(locate(0x18), "Error on System Board, DIMM Slot 2");  // a = 3
    fields_.RawSystemId = 0x0A04;  // no slot scheme known
    fields_.ProductType = 93;
    EXPECT_EQ(locate(0x08), "Error on System Board, SIMM Slot Undetermined");
}

TEST_F(ErrorLocation, LongTextIsCut) {
    class LongNames : public TextReporter {
    public:
        std::string LoadString(uint16_t id) override {
            return id == kSystemBoard ? std::string(80, 'W') : TextReporter::LoadString(id);
        }
    } names;
    MemoryModelControl control(fields_, hw_, driver_, names);
    add(kModuleBankRecord | kModuleNumberedBankKind, 16, 1, 1);
    char text[MemoryModelControl::kLocationTextSize];
    control.FormatErrorLocation(at_mb(1), text);
    EXPECT_EQ(std::strlen(text), 79u);
    EXPECT_EQ(names.lines.back().size(), 79u);
}

TEST_F(ErrorLocation, PairedSymbolSyndromes) {
    fields_.ProductType = 54;
    // s1 = 68h (bit 32), s2 = 90h (bit 0, plus 2), s1 = 80h (bit 141).
    EXPECT_EQ(control_.SyndromeToSlotOffset(0x1220), 0);
    EXPECT_EQ(control_.SyndromeToSlotOffset(0x8400), 2);
    EXPECT_EQ(control_.SyndromeToSlotOffset(0x2000), 3);
    EXPECT_EQ(control_.SyndromeToSlotOffset(0x0000), -1);
    EXPECT_EQ(control_.SyndromeToSlotOffset(0x3333), -1);  // s1 = FFh is no symbol
    // Every one of the 256 byte values is either one symbol or none, and
    // 108 of them are symbols.
    int symbols = 0;
    for (unsigned s1 = 1; s1 < 256; ++s1) {
        uint16_t syndrome = 0;
        for (unsigned i = 0; i < 4; ++i) syndrome |= static_cast<uint16_t>(((s1 >> (2 * i)) & 3) << (4 * i));
        if (control_.SyndromeToSlotOffset(syndrome) >= 0) ++symbols;
    }
    EXPECT_EQ(symbols, 108);
}

}  // namespace
