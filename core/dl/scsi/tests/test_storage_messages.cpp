// The tables that explain a unit's answers, with the module's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>
#include <string>

#include "platform/resources.h"
#include "scsi_storage_messages.h"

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

struct ErrorRow {
    uint16_t key1, key2, key3;
    int32_t number;
    uint16_t description, action;
};

std::vector<ErrorRow> ErrorRows() {
    const auto data = plat::find_rcdata(plat::module_find("MOD_SCSI.DLL"), 100, plat::kLangEnglish);
    std::vector<ErrorRow> rows(data.size() / 14);
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint8_t* r = data.data() + i * 14;
        std::memcpy(&rows[i].key1, r, 2);
        std::memcpy(&rows[i].key2, r + 2, 2);
        std::memcpy(&rows[i].key3, r + 4, 2);
        std::memcpy(&rows[i].number, r + 6, 4);
        std::memcpy(&rows[i].description, r + 10, 2);
        std::memcpy(&rows[i].action, r + 12, 2);
    }
    return rows;
}

TEST(StorageMessages, TheErrorTableHoldsARowForEveryKeyTheTestsRaise) {
    const std::vector<ErrorRow> rows = ErrorRows();
    // The 271 rows of the module's tests, the optical drives' Test Unit
    // Ready on an empty tray (66, 27, 57) and the recorders' track write,
    // read and compare not ready and invalid next writable address (66, 36,
    // 31 and 59), the manufacturing block's mismatch of the disks' read test
    // (65, 4, 10), the media type check of the region and one-third access
    // tests (65, 23, 15 and 66, 31, 15), the play test's empty tray (66,
    // 13, 57), and Test Unit Ready without a medium on the disks, the
    // removable drives and the changers (65, 16 and 69 with 27, 57) and the
    // changers' media check (69, 27, 15).
    ASSERT_EQ(rows.size(), 283u);
    std::map<std::tuple<int, int, int>, ErrorRow> first;
    std::map<uint16_t, int> actions;
    int repeated = 0;
    for (const ErrorRow& r : rows) {
        repeated += !first.emplace(std::tuple<int, int, int>{r.key1, r.key2, r.key3}, r).second;
        ++actions[r.action];
        EXPECT_FALSE(Text(r.description).empty()) << r.number;
        if (r.action != 2990) {
            EXPECT_FALSE(Text(r.action).empty()) << r.number;
        }
    }
    EXPECT_EQ(repeated, 1);  // (66, 36, 58) twice; the first wins
    EXPECT_EQ(actions[2990], 207);
    EXPECT_EQ(actions[2991], 64);
    EXPECT_EQ(actions[2992], 5);
    EXPECT_EQ(actions[2993], 1);
    EXPECT_EQ(actions[3022], 3);
    const struct {
        int key1, key2, key3;
        int32_t number;
        const char* description;
        const char* action;
    } cases[] = {
        {65, 27, 31, 652731, "Drive Not Ready", ""},
        {65, 3, 1, 650303, "Read Error (Retries Failed)", ""},
        {66, 3, 1, 660303, "Read Error (Retries Failed)", "Verify that media is present in the drive."},
        {66, 3, 10, 660305, "Data Mismatch From Mfg Disk", ""},
        {16, 9, 6, 160910, "Media Removal Not Detected", ""},
        {65, 16, 41, 651651, "Verify Error (Retry Passed)", ""},
        {66, 12, 52, 661218, "Audio Cable Right Channel Error", ""},
        {16, 34, 46, 163446, "Media Present", "Verify that no media is present in the drive."},
        {65, 19, 16, 651916, "Format Error", "Verify that 1.44MB media is present in the drive."},
        {71, 44, 12, 413812, "Verify NVRAM contents", "User cancelled operation."},
        {69, 26, 45, 692603, "Invalid Element Address", ""},
        {69, 27, 57, 692757, "No Media Is Present", "Verify that media is present in the drive."},
        {65, 45, 1, 654524, "Drive is not configured to transfer in Ultra 320 mode.", ""},
        {66, 36, 59, 663659, "Next Writable Address is not valid, replace with a formatted/erased CD-RW disk", ""},
    };
    for (const auto& c : cases) {
        const auto it = first.find({c.key1, c.key2, c.key3});
        ASSERT_NE(it, first.end()) << c.number;
        EXPECT_EQ(it->second.number, c.number);
        EXPECT_EQ(Text(it->second.description), c.description) << c.number;
        EXPECT_EQ(it->second.action == 2990 ? std::string() : Text(it->second.action), c.action) << c.number;
    }
}

}  // namespace
