// The SMBIOS and system information table items on machines of the tests'
// own structures, and on tables that lie about themselves.
#include "insp_fixture.h"
#include "insp_sit_items.h"
#include "insp_smbios_items.h"

namespace insptest {
namespace {

constexpr const char* kProcessor = "Processor Information Record";

TEST_F(InspTest, SmbiosValuesAreDecodedAsTheirFieldsSay) {
    use_machine(R"(smbios-clear
smbios 2.3
structure 4
  string 4 "CPU 1"
  byte 5 3
  byte 6 0x0B
  dword 8 0x000006F2
  dword 12 0x0183FBFF
  byte 0x11 0x8F
  word 0x14 2400
  byte 0x19 4
end
structure 6
  string 4 "DIMM0"
  byte 5 0x01
  byte 6 60
  word 7 0x0010
  byte 9 0x7F
  byte 10 0x7F
  byte 11 0
end
structure 7
  string 4 "L2"
  word 5 0x0181
  word 7 0x8010
  word 9 0x8010
  word 11 0x0010
  word 13 0x0010
end
structure 16
  byte 4 3
  byte 5 3
  byte 6 3
  dword 7 0x80000
  word 11 0xFFFE
  word 13 2
end
structure 17
  word 4 0x1000
  word 8 64
  word 10 64
  word 12 0x8200
  byte 14 9
  string 16 "DIMM 1"
  string 17 ""
  byte 18 3
  word 19 128
end)");
    insp::add_smbios_records(sink_);
    EXPECT_EQ(sink_.value("Is Desktop Management Interface supported"), "Yes (2.3)");
    // Bit 7 marks the low seven bits as tenths of a volt: 0x8F leaves 0x0F, which is 15 tenths or
    // 1.5 Volt.
    EXPECT_EQ(sink_.value("Voltage", kProcessor), "1.5 Volt");
    EXPECT_EQ(sink_.value("Family", kProcessor), "Pentium Family");
    // The two halves swap for display: the dword at offset 12 supplies the first eight digits and
    // the one at offset 8 the last eight.
    EXPECT_EQ(sink_.value("Processor ID", kProcessor), "0183FBFF000006F2h");
    EXPECT_EQ(sink_.value("Max Processor Speed", kProcessor), "2400Mhz");
    EXPECT_EQ(sink_.value("Processor Upgrade", kProcessor), "ZIF Socket");
    const char* module = "Memory Module Information Record";
    // The same code 0x7F stands at offsets 9 and 10, and each field has its own wording for it.
    EXPECT_EQ(sink_.value("Installed Size", module), "Not Installed");
    EXPECT_EQ(sink_.value("Memory Type", module), "10h");
    EXPECT_EQ(sink_.value("Enabled Size", module), "Not Enabled");
    EXPECT_EQ(sink_.value("Bank Connections", module), "RAS#0, RAS#1");
    const char* cache = "CPU Cache Information Record";
    // Bit 15 selects 64 KB units: 0x8010 is 16 units, or 1024KB. Without the bit the same count
    // would be 16 KB.
    EXPECT_EQ(sink_.value("Installed Size", cache), "1024KB");
    EXPECT_EQ(sink_.value("Max Size", cache), "1024KB");
    // The level is the low three bits plus one, so 0x0181 gives 1 + 1 = 2. Bits 8 and 9 of the
    // same word hold the write policy, here 1.
    EXPECT_EQ(sink_.value("Cache Level", cache), "L2");
    EXPECT_EQ(sink_.value("Write policy", cache), "Write back");
    EXPECT_EQ(sink_.value("Current SRAM Type", cache), "Pipeline Burst");
    EXPECT_EQ(sink_.value("Max Capacity", "Physical Memory Array"), "80000KB");
    const char* device = "Physical Memory Device";
    // Bit 15 makes the size a count in KB, and 0x8200 leaves 0x200, or 512.
    EXPECT_EQ(sink_.value("Size", device), "512KB");
    EXPECT_EQ(sink_.value("Form Factor", device), "DIMM");
    EXPECT_EQ(sink_.value("Device Locator", device), "DIMM 1");
    EXPECT_EQ(sink_.value("Bank Locator", device), "None specified");
    // The word 128 has just bit 7 set, so a single name is expected.
    EXPECT_EQ(sink_.value("Type Detail", device), "Synchronous");
}

// Two ways of missing data are told apart here: a string number with no string behind it, and a
// field that lies beyond the structure's own length.
TEST_F(InspTest, SmbiosFieldsPastAStructureOrItsStringsAreNotAvailableOrNone) {
    use_machine(R"(smbios-clear
structure 1
  byte 4 7
  string 5 "Only product"
end
structure 4
  string 4 "Short"
  byte 6 0x19
  length 0x10
end)");
    insp::add_smbios_records(sink_);
    const char* system = "System Information Record";
    // The field holds string number 7, but the structure carries one string, so the lookup finds
    // nothing.
    EXPECT_EQ(sink_.value("Manufacturer's Name", system), "None");
    EXPECT_EQ(sink_.value("Product Name", system), "Only product");
    // The last field written is at offset 5, so the structure ends before the serial number's
    // string number at offset 7.
    EXPECT_EQ(sink_.value("Serial Number", system), "Not Available");
    EXPECT_EQ(sink_.value("Family", kProcessor), "K5 Family");
    // The length of 0x10 covers offsets 0 to 0x0F. The version string at 0x10 and the voltage at
    // 0x11 are therefore both outside, and they have different fallback texts.
    EXPECT_EQ(sink_.value("Product Version", kProcessor), "Not Available");
    EXPECT_EQ(sink_.value("Voltage", kProcessor), "<none>");
}

TEST_F(InspTest, ATableThatLiesAboutItsLengthAndCountIsReadOnlyWhereItIsWhole) {
    std::string error;
    auto machine = plat::make_machine("sim:corrupt-smbios", &error);
    ASSERT_TRUE(machine) << error;
    install(std::move(machine));
    insp::add_smbios_records(sink_);
    ASSERT_FALSE(sink_.lines.empty());
    EXPECT_EQ(sink_.lines.front().label, "Is Desktop Management Interface supported");
    // Whatever lines the damaged table yields, each must still carry the right group in both
    // fields. The check before the loop keeps an empty list from passing.
    for (const Line& l : sink_.lines) {
        EXPECT_EQ(l.mask, insp::kMiscellaneous);
        EXPECT_EQ(l.detail, insp::kMiscellaneous);
    }
}

// The whole list is compared, so an extra item fails the test as surely as a wrong text.
TEST_F(InspTest, WithoutSmbiosOnlyTheFirstItemSaysNo) {
    use_machine("smbios none");
    insp::add_smbios_records(sink_);
    EXPECT_EQ(sink_.texts(), std::vector<std::string>{"Is Desktop Management Interface supported = No"});
}

// Starts from an emptied table and adds just the entries under test, so no other record can supply
// an expected item. The sink is not emptied here, so a test that decodes twice must clear it in
// between.
class SitRecords : public InspTest {
protected:
    void decode(const std::string& entries) {
        use_machine("sit-clear\n" + entries);
        insp::add_sit_records(sink_);
    }
};

TEST_F(SitRecords, APowerRecordOf16DataBytesStopsBeforeTheProgrammableKeys) {
    decode("sit-entry 0x01 FF 00 00 03 05 06 07 00 0A 00 02 34 12 00 F0 83");
    EXPECT_EQ(sink_.value("Is System Information Table supported"), "Yes");
    EXPECT_EQ(sink_.value("Is system standby supported"), "Yes");
    EXPECT_EQ(sink_.value("Is a modem installed in the option slot"), "Yes");
    EXPECT_EQ(sink_.value("Popup row location maximum"), "10");
    EXPECT_EQ(sink_.value("Configurable processor speeds"), "1 and 1/2");
    // The two data bytes 34 12 form a little-endian word, 1234h, which is 4660 in decimal.
    EXPECT_EQ(sink_.value("SMI Offset"), "4660 (1234h)");
    EXPECT_EQ(sink_.value("Number of Batteries"), "3");
    EXPECT_EQ(sink_.value("SMI Generation scheme"), "Int 10");
    EXPECT_FALSE(sink_.has("Number of programmable keys"));
    // Record 1 has no header items.
    EXPECT_FALSE(sink_.has("SIT Record Id"));
}

TEST_F(SitRecords, ASecurityRecordWithBit7OfByte3HidesThePasswordBits) {
    // The type and length bytes come first, so byte 3 of the record is the second data byte, 83h,
    // whose bit 7 is set. The length item counts the three data bytes.
    decode("sit-entry 0x05 FF 83 01");
    EXPECT_FALSE(sink_.has("Is power on password supported"));
    EXPECT_FALSE(sink_.has("Is standby password supported"));
    EXPECT_EQ(sink_.value("Is diskette drive control supported"), "Yes");
    EXPECT_EQ(sink_.value("Password type"), "4 digit PIN");
    EXPECT_EQ(sink_.value("SIT Record Id"), "5 (05h)");
    EXPECT_EQ(sink_.value("SIT Record Length"), "3 (03h)");
}

TEST_F(SitRecords, AnEmptyMemorySocketShowsNoSpeedOrType) {
    // One entry follows the count of 1. 21h splits into socket 1 (low nibble) and slot 2 (high
    // nibble), and the size is 0. The speed byte 46h and type byte 73h are filled in on purpose,
    // to show that the zero size suppresses their items.
    decode("sit-entry 0x08 01 21 00 46 73");
    EXPECT_EQ(sink_.value("Number of existing memory sockets"), "1");
    EXPECT_EQ(sink_.value("System socket number"), "1");
    EXPECT_EQ(sink_.value("Expansion board slot number"), "2");
    EXPECT_EQ(sink_.value("Amount of memory in MB"), "0 MB");
    EXPECT_EQ(sink_.value("Memory Form Factor"), "DIMM");
    EXPECT_EQ(sink_.value("Is parity supported"), "Yes");
    EXPECT_FALSE(sink_.has("Speed of memory in ns"));
    EXPECT_FALSE(sink_.has("Memory Type"));
}

TEST_F(SitRecords, AMultiprocessorRecordWithoutASecondSpeedShowsTheFirstOnly) {
    // Two halves of 13 bytes follow each other. The first starts with the word 00C8h and the
    // second with 0, and that zero word is what drops the second processor.
    decode("sit-entry 0x0D C8 00 42 00 01 04 03 08 0A 00 00 00 01 "
           "00 00 42 00 01 04 03 08 0A 00 00 00 02");
    EXPECT_TRUE(sink_.has("Processor"));
    EXPECT_FALSE(sink_.has("Processor 2"));
    EXPECT_EQ(sink_.value("Processor type", "Processor"), "Pentium II");
    EXPECT_EQ(sink_.value("Slot", "Processor"), "1");
}

TEST_F(SitRecords, IdeModesOfNibble15ShowNoneAndAShortRecordNone) {
    decode("sit-entry 0x07 " + std::string(38 * 3, ' ') + "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F3 21 11 11");
    // One byte holds both modes of the drive: F3h gives DMA mode 3 from its low nibble and 15,
    // shown as None, from its high nibble.
    EXPECT_EQ(sink_.value("IDE capable 0 max DMA mode"), "3 (03h)");
    EXPECT_EQ(sink_.value("IDE capable 0 max PIO mode"), "None");
    // Lines of the first decode would otherwise still satisfy the lookup below.
    sink_.lines.clear();
    decode("sit-entry 0x07 00 00 00");
    EXPECT_FALSE(sink_.has("IDE capable 0 max DMA mode"));
}

TEST_F(SitRecords, TimeoutEntriesAreNumberedFrom0) {
    // The record has no count byte: its data length of two decides how many entries there are.
    decode("sit-entry 0x02 01 1E");
    EXPECT_EQ(sink_.value("Entry # 0"), "1 (01h) minute(s)");
    EXPECT_EQ(sink_.value("Entry # 1"), "30 (1Eh) minute(s)");
}

TEST_F(InspTest, WithoutTheTableOnlyItsFirstItemSaysNo) {
    use_machine("sit none");
    insp::add_sit_records(sink_);
    EXPECT_EQ(sink_.texts(), std::vector<std::string>{"Is System Information Table supported = No"});
}

}  // namespace
}  // namespace insptest
