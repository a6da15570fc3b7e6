// The test outline per category and user level, and the record list.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"

using namespace engtest;

namespace {

// A plain copy of one outline row; the defaulted comparison lets whole outlines be compared as
// vectors.
struct Row {
    std::string text;
    int32_t record, depth, launchable, interactive;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Rows print in the form in which the tests write them.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{\"" << r.text << "\", " << r.record << ", " << r.depth << ", " << r.launchable << ", " << r.interactive
        << "}";
}

// The outline as the Test page presets and then reads it.
std::vector<Row> outline() {
    // Allocated on the heap, as are the other outline and list buffers, because the row array is
    // large for a stack frame.
    auto tree = std::make_unique<TestOutlineTree>();
    for (TestOutlineRow& row : tree->Rows) {
        row = TestOutlineRow{};
        // A heading is recognised by RecordIndex -1, as 0 would be the first record. Available is
        // preset to 1 and must come back unchanged.
        row.RecordIndex = -1;
        row.Available = 1;
    }
    int32_t count = BuildTestOutlineTreeEx(tree.get());
    EXPECT_EQ(count, tree->Count);
    std::vector<Row> rows;
    for (int i = 0; i < tree->Count; ++i) {
        const TestOutlineRow& r = tree->Rows[i];
        EXPECT_EQ(r.Available, 1);
        // Interactive is not compared for headings; it is set to 0 here so that heading() can
        // match them.
        rows.push_back({r.Text, r.RecordIndex, r.Depth, r.Launchable, r.RecordIndex == -1 ? 0 : r.Interactive});
    }
    return rows;
}

std::vector<int32_t> outline_record_list() {
    auto list = std::make_unique<TestRecordList>();
    BuildTestRecordListEx(list.get());
    // Two pointers select the range constructor, which copies the entries before the list is
    // freed.
    return {list->Index, list->Index + list->Count};
}

Row heading(const char* title) { return {title, -1, 0, 0, 0}; }

}  // namespace

using Outline = EngineTest;

// The device's own mask is 0, so it appears only because its test meets the level. Headings have
// depth 0, devices 1 and their tests 2.
TEST_F(Outline, DevicesShowWhenOneOfTheirTestsMeetsTheLevel) {
    TestItemRecord device = device_record(1u << 4, "Disk 0");
    device.UserLevelMask = 0;
    ASSERT_EQ(add(device), 0);
    TestItemRecord test = test_record(0, "Read test", "DEV", "TEST", 1u << 4);
    test.UserLevelMask = ZVX_UL_END_USER;
    test.InteractiveTest = 1;
    ASSERT_EQ(add(test), 1);

    EXPECT_EQ(outline(), (std::vector<Row>{heading("Storage"), {"Disk 0", 0, 1, 0, 0}, {"Read test", 1, 2, 1, 1}}));
}

// With no test at the level, the device and its heading both disappear, so the outline is empty
// and not just shorter. After the level changes, heading, device and test make 3 rows without any
// new registration.
TEST_F(Outline, CategoriesWithoutARecordAtTheLevelAreLeftOut) {
    TestItemRecord device = device_record(1u << 1, "Asset tag");
    device.UserLevelMask = 0;
    ASSERT_EQ(add(device), 0);
    TestItemRecord test = test_record(0, "Developer test", "DEV", "TEST", 1u << 1);
    test.UserLevelMask = ZVX_UL_DEVELOPER;
    ASSERT_EQ(add(test), 1);
    EXPECT_TRUE(outline().empty());

    // The level is read at every call.
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_DEVELOPER);
    EXPECT_EQ(outline().size(), 3u);
}

// The hidden record gets no row, but its child keeps depth 3 from the registered tree and does not
// move up to 2.
TEST_F(Outline, HiddenTestsStillLeadToVisibleChildren) {
    ASSERT_EQ(add(device_record(1, "Device")), 0);
    TestItemRecord hidden = test_record(0, "Hidden group");
    hidden.UserLevelMask = ZVX_UL_DEVELOPER;
    ASSERT_EQ(add(hidden), 1);
    ASSERT_EQ(add(test_record(1, "Visible child")), 2);

    EXPECT_EQ(outline(), (std::vector<Row>{heading("System"), {"Device", 0, 1, 0, 0}, {"Visible child", 2, 3, 1, 0}}));
}

// The category of the root decides where a subtree goes, so the tests appear although their masks
// are 0. The Port subtree is repeated whole under both headings, and roots within a category keep
// their order of registration.
TEST_F(Outline, ADeviceInTwoCategoriesShowsUnderBoth) {
    ASSERT_EQ(add(device_record((1u << 3) | (1u << 4), "Port")), 0);
    // The children's own categories do not matter.
    ASSERT_EQ(add(test_record(0, "Loopback", "DEV", "TEST", 0)), 1);
    ASSERT_EQ(add(test_record(0, "Echo", "DEV", "TEST", 0)), 2);
    ASSERT_EQ(add(device_record(1u << 4, "Disk")), 3);
    ASSERT_EQ(add(test_record(3, "Seek", "DEV", "TEST", 0)), 4);

    EXPECT_EQ(outline(), (std::vector<Row>{heading("Communication"),
                                           {"Port", 0, 1, 0, 0},
                                           {"Loopback", 1, 2, 1, 0},
                                           {"Echo", 2, 2, 1, 0},
                                           heading("Storage"),
                                           {"Port", 0, 1, 0, 0},
                                           {"Loopback", 1, 2, 1, 0},
                                           {"Echo", 2, 2, 1, 0},
                                           {"Disk", 3, 1, 0, 0},
                                           {"Seek", 4, 2, 1, 0}}));
}

// Test 1 is listed twice because its device belongs to two categories. Its level mask of 0 does
// not keep it out, unlike in the outline, but record 2 is dropped because it has no module handle.
TEST_F(Outline, RecordListTakesLaunchableTestsOfAllLevels) {
    ASSERT_EQ(add(device_record((1u << 3) | (1u << 4), "Port")), 0);
    TestItemRecord test = test_record(0, "Loopback");
    test.UserLevelMask = 0;
    ASSERT_EQ(add(test), 1);
    TestItemRecord without_module = test_record(0, "No module");
    without_module.DLModuleHandle = 0;
    ASSERT_EQ(add(without_module), 2);
    ASSERT_EQ(add(device_record(1u << 4, "Disk")), 3);
    ASSERT_EQ(add(test_record(3, "Seek")), 4);

    EXPECT_EQ(outline_record_list(), (std::vector<int32_t>{1, 1, 4}));
}

TEST_F(Outline, HeadingsCarryTheFrontEndsCategoryTitles) {
    // One device for each category bit, without any tests: a device that meets the level itself is
    // enough to bring up its heading.
    for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) ASSERT_EQ(add(device_record(1u << i, "D")), i);
    std::vector<std::string> titles;
    for (const Row& row : outline())
        if (row.record == -1) titles.push_back(row.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"System", "Asset Control", "Input Devices", "Communication", "Storage",
                                                "Graphics", "Memory", "Multimedia", "Preferences", "Windows",
                                                "Architecture", "Resources", "Health", "Miscellaneous"}));
}

// Name and description are joined by ": ", and the separator stays when the name is missing.
// Record 3 has no description and gets no separator.
TEST_F(Outline, RowTextsJoinNameAndDescriptionWithinTheRow) {
    plat::Instance module = plat::module_load("MOD_ENGFIX.DLL");
    ASSERT_NE(module, 0u);
    ASSERT_EQ(add(device_record(1, "Device")), 0);
    TestItemRecord described = test_record(0, "Name");
    described.DataItem = msg("what it does");
    ASSERT_EQ(add(described), 1);
    TestItemRecord only_description = test_record(0, nullptr);
    only_description.DataItem = msg("no name");
    ASSERT_EQ(add(only_description), 2);
    TestItemRecord module_string = test_record(0, nullptr);
    module_string.DLModuleHandle = module;
    // Numbers below ZVX_FIRST_MESSAGE_HANDLE are string ids of the record's module, so this needs
    // the handle of the loaded module.
    module_string.ItemPrefix = 1007;
    ASSERT_EQ(add(module_string), 3);
    TestItemRecord long_text = test_record(0, std::string(100, 'n').c_str());
    // The three-byte character stands where the row runs out of room; it has to be dropped whole,
    // since cutting inside it would leave invalid UTF-8.
    long_text.DataItem = msg((std::string(24, 'd') + "\xE2\x82\xAC" + std::string(20, 'd')).c_str());
    ASSERT_EQ(add(long_text), 4);

    std::vector<Row> rows = outline();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].text, "Name: what it does");
    EXPECT_EQ(rows[3].text, ": no name");
    EXPECT_EQ(rows[4].text, "Cache test");
    // 100 + 2 + 24 = 126 characters, and the three-byte character no longer fits.
    EXPECT_EQ(rows[5].text, std::string(100, 'n') + ": " + std::string(24, 'd'));
}

// Level n is record n - 1 with parent n - 2, one chain of 12. Levels 11 and 12 are left out, yet
// the walk goes on to the next root.
TEST_F(Outline, TheWalkStopsTenLevelsDown) {
    ASSERT_EQ(add(device_record(1, "Level 1")), 0);
    for (int level = 2; level <= 12; ++level)
        ASSERT_EQ(add(test_record(level - 2, ("Level " + std::to_string(level)).c_str())), level - 1);
    ASSERT_EQ(add(device_record(1, "Next root")), 12);

    std::vector<Row> rows = outline();
    ASSERT_EQ(rows.size(), 12u);  // heading, ten levels, the next root
    EXPECT_EQ(rows[10].depth, 10);
    EXPECT_EQ(rows[10].text, "Level 10");
    EXPECT_EQ(rows[11].text, "Next root");
    // Levels 2 to 10 give 9 entries; level 1 is a device without an entry point and does not
    // count.
    EXPECT_EQ(outline_record_list().size(), 9u);
}

TEST_F(Outline, OutlineAndListStopAtTheirRoom) {
    // 14 categories of one device with 200 tests: 2,814 rows and 2,800 entries wanted.
    ASSERT_EQ(add(device_record((1u << ZVX_ENG_CATEGORIES) - 1, "Everywhere")), 0);
    for (int i = 1; i <= 200; ++i) ASSERT_EQ(add(test_record(0, "T")), i);

    // The guard lies behind the tree in the same allocation, so writing past the last row would
    // change its bytes.
    struct Guarded {
        TestOutlineTree tree;
        char guard[64];
    };
    auto outline_buffer = std::make_unique<Guarded>();
    std::memset(outline_buffer->guard, 0x5A, sizeof outline_buffer->guard);
    EXPECT_EQ(BuildTestOutlineTreeEx(&outline_buffer->tree), ZVX_ENG_OUTLINE_ROWS);
    EXPECT_EQ(outline_buffer->tree.Count, ZVX_ENG_OUTLINE_ROWS);
    EXPECT_EQ(std::string(outline_buffer->guard, 64), std::string(64, '\x5A'));

    std::vector<int32_t> list = outline_record_list();
    EXPECT_EQ(list.size(), static_cast<size_t>(ZVX_ENG_RECORD_LIST_MAX));
    // The record numbers start again at 1 in each category: 12 * 200 = 2,400 entries, then 100
    // more up to the limit of 2,500.
    EXPECT_EQ(list.back(), 100);  // 12 categories of 200, then half of the 13th
    EXPECT_EQ(BuildTestOutlineTreeEx(nullptr), 0);
    EXPECT_EQ(BuildTestRecordListEx(nullptr), 0);
}
