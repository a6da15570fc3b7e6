// The tables that explain a unit's answers, with the module's texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/resources.h"
#include "storage_messages.h"

using namespace scsimod;

namespace {

std::string Text(uint32_t id) {
    std::string s;
    plat::find_string(plat::module_find("MOD_SCSI.DLL"), id, plat::kLangEnglish, &s);
    return s;
}

TEST(StorageMessages, TablesHoldTheirRowsAndEveryRowHasAText) {
    EXPECT_EQ(SenseTexts().size(), 265u);
    EXPECT_EQ(HostStatusTexts().size(), 11u);
    EXPECT_EQ(MciErrorTexts().size(), 31u);
    std::set<uint32_t> codes;
    for (const SenseTextRow& r : SenseTexts()) {
        codes.insert(r.code);
        EXPECT_FALSE(Text(r.text_id).empty()) << std::hex << r.code;
    }
    EXPECT_EQ(codes.size(), 265u);  // first match wins, so a repeated code would be dead
    for (const HostStatusTextRow& r : HostStatusTexts()) EXPECT_FALSE(Text(r.text_id).empty());
    for (const MciErrorTextRow& r : MciErrorTexts()) EXPECT_FALSE(Text(r.text_id).empty());
}

TEST(StorageMessages, SenseCodes) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x0000, "No Sense Information Available"},
        {0x3A00, "Medium Not Present"},
        {0x3A01, "Medium Not Present"},
        {0xAA00, "Medium Not Present"},  // the system's own code for a missing medium
        {0x1100, "Unrecovered Read Error"},
        {0x0401, "LUN Is In Process Of Becoming Ready"},
        {0x4400, "Internal Target Failure"},
        {0xAB0B, "SRB Status: Command Timeout"},  // a command that never completed
        {0xAD03, "Sense Medium Error"},
        {0x0408, "Writing In Progress"},  // the last row before the no-match text
        {0x5D00, "Unknown Error"},        // not listed
        {0xA9FF, "Unknown Error"},
        {0x11000, "Unknown Error"},       // beyond 16 bits, not 11/00
    };
    for (const auto& c : cases) EXPECT_EQ(Text(SenseTextId(c.code)), c.text) << std::hex << c.code;
    EXPECT_EQ(SenseTextId(0x3A00), SenseTextId(0xAA00));
    EXPECT_EQ(SenseTextId(0x5D00), kUnknownSenseText);
}

TEST(StorageMessages, HostStatusAndMciErrors) {
    EXPECT_EQ(Text(HostStatusTextId(0x12)), "Data Overrun Or Underrun");
    EXPECT_EQ(Text(HostStatusTextId(0x14)), "Target Bus Phase Sequence Failure");
    EXPECT_EQ(Text(HostStatusTextId(0x01)), "Host Adapter Did Not Detect An Error");  // the default row
    EXPECT_EQ(HostStatusTextId(0x01), kDefaultHostStatusText);
    EXPECT_EQ(Text(MciErrorTextId(512)), "Mfg Test CD Not Found");
    EXPECT_EQ(Text(MciErrorTextId(306)), "Device Not Installed");
    EXPECT_EQ(Text(MciErrorTextId(2)), "Device ID Out Of Range");
    EXPECT_EQ(Text(MciErrorTextId(1)), "Undocumented MCI Failure");
    EXPECT_EQ(Text(MciErrorTextId(-1)), "Undocumented MCI Failure");
}

}  // namespace
