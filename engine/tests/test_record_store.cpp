// Creation of the stores, registration of records, their links and texts,
// and the remote item file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/profile.h"

using namespace engtest;

namespace {

// Exercises the engine's record store through its exported calls and compares what comes back with
// literal expectations. Most cases register records with add, whose result is the record's index,
// then read them back as outline rows, as a record list or as the texts of a marked record.
// Parents are named by index, so the order of the add calls is part of each case. The last group
// registers tests flagged for remote running and reads back the sections that registration wrote
// to VN_REM.INI.
std::vector<int32_t> outline_records() {
    auto tree = std::make_unique<TestOutlineTree>();
    BuildTestOutlineTreeEx(tree.get());
    std::vector<int32_t> rows;
    for (int i = 0; i < tree->Count; ++i) rows.push_back(tree->Rows[i].RecordIndex);
    return rows;
}

// Index is an array of which Count entries are filled; the range constructor copies just those.
std::vector<int32_t> record_list() {
    auto list = std::make_unique<TestRecordList>();
    BuildTestRecordListEx(list.get());
    return {list->Index, list->Index + list->Count};
}

// The record's texts as the dispatcher gets them.
TestInfoRecord info_of(int32_t index) {
    TestInfoRecord info{};
    EXPECT_EQ(MarkTestToLaunchEx(index), 1);
    // The search begins after the index it is given, so index - 1 makes this record the first
    // candidate; for record 0 that is -1. Records marked by earlier calls have lower indices and
    // are passed over.
    EXPECT_EQ(GetNextTestEx(&info, index - 1, ZVX_SELECT_ANY), index);
    return info;
}

}  // namespace

// One call of InitializeEngineDLL and its expected result. The version is judged before the
// reserved value: {3, 1} has both wrong and gives -1, not -2. In 0x102 and 0x100 the low bytes are
// 2 and 0, which is the valid pair.
struct InitCase {
    uint32_t version, reserved;
    int32_t result;
};

// Built on IsolatedTest instead of EngineTest because each case has to make the
// InitializeEngineDLL call itself.
class InitializeEngine : public vsltest::IsolatedTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializeEngine, ChecksArgumentsAndCreatesTheStoresAnyway) {
    const InitCase& c = GetParam();
    EXPECT_EQ(InitializeEngineDLL(c.version, c.reserved), c.result);
    // Holds for the refused cases too: index 0 instead of ZVX_ENG_NO_TEST_STORE proves that the
    // store exists although the call returned an error.
    EXPECT_EQ(add(test_record(-1, "Test")), 0);
    DataItemRecord item{};
    item.CategoryMask = 1;
    EXPECT_EQ(AddDataItemEx(sizeof item, item), 0);
    EXPECT_EQ(UninitializeEngineDLL(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializeEngine,
                         ::testing::Values(InitCase{2, 0, 0}, InitCase{1, 0, 0}, InitCase{3, 0, -1},
                                           InitCase{2, 1, -2}, InitCase{3, 1, -1},
                                           // only the low bytes count
                                           InitCase{0x102, 0x100, 0}, InitCase{0x1FF, 0, -1}));

TEST(EngineLifecycle, RefusesRecordsOutsideInitialisationAndStartsEmptyAgain) {
    TestItemRecord r = test_record(-1, "Test");
    EXPECT_EQ(add(r), ZVX_ENG_NO_TEST_STORE);
    DataItemRecord item{};
    EXPECT_EQ(AddDataItemEx(sizeof item, item), ZVX_ENG_NO_DATA_STORE);

    ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    EXPECT_EQ(add(r), 0);
    EXPECT_EQ(add(r), 1);
    // A second initialisation without an uninitialise between them drops the two records stored so
    // far, so the next add gives 0 again and not 2.
    ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    EXPECT_EQ(add(r), 0);
    UninitializeEngineDLL();
    EXPECT_EQ(add(r), ZVX_ENG_NO_TEST_STORE);
    EXPECT_EQ(UnmarkAllTestsEx(), 0);
}

using RecordStore = EngineTest;

// The add at the end must get index 0: a refused call that had used up a slot would push it
// higher.
TEST_F(RecordStore, WrongSizeIsRefusedAndChangesNothing) {
    TestItemRecord r = test_record(-1, "Test");
    for (int32_t size : {74, 76, 0, -75, 109}) EXPECT_EQ(AddTestItemEx(size, r), ZVX_ENG_BAD_SIZE) << size;
    EXPECT_EQ(UnmarkAllTestsEx(), 0);
    EXPECT_EQ(add(r), 0);
}

// Pins the order of the checks: with a full store, size 74 reports ZVX_ENG_STORE_FULL and not
// ZVX_ENG_BAD_SIZE. UnmarkAllTestsEx serves as a count here, since its result equals the number of
// stored records although the case marks none.
TEST_F(RecordStore, FullStoreRefusesEvenAWrongSize) {
    TestItemRecord r = test_record(-1, "Test");
    for (int i = 0; i < ZVX_ENG_MAX_TESTS; ++i) ASSERT_EQ(add(r), i);
    EXPECT_EQ(add(r), ZVX_ENG_STORE_FULL);
    EXPECT_EQ(AddTestItemEx(74, r), ZVX_ENG_STORE_FULL);
    EXPECT_EQ(UnmarkAllTestsEx(), ZVX_ENG_MAX_TESTS);
}

// Record 4 is registered after 3 but hangs under 2, so it comes before 3 in both views. The record
// list keeps the same depth-first order and leaves out the devices 0 and 5.
TEST_F(RecordStore, ChildrenFollowTheirParentInRegistrationOrder) {
    ASSERT_EQ(add(device_record(1, "Device")), 0);
    ASSERT_EQ(add(test_record(0, "First")), 1);
    ASSERT_EQ(add(test_record(0, "Second")), 2);
    ASSERT_EQ(add(test_record(0, "Third")), 3);
    ASSERT_EQ(add(test_record(2, "Under second")), 4);
    ASSERT_EQ(add(device_record(1, "Other device")), 5);
    ASSERT_EQ(add(test_record(5, "Other test")), 6);

    // heading, then the tree depth first
    EXPECT_EQ(outline_records(), (std::vector<int32_t>{-1, 0, 1, 2, 4, 3, 5, 6}));
    EXPECT_EQ(record_list(), (std::vector<int32_t>{1, 2, 4, 3, 6}));
    EXPECT_EQ(GetParentForTestEx(4), 2);
}

// Linking is decided once, at registration. Record 0 names parent 3 before 3 exists and is not
// picked up when 3 arrives; 4 and 6 have registered parents, but those are unlinked themselves, so
// the tree does not reach them. Only 1, 2 and 7 remain.
TEST_F(RecordStore, RecordsWithoutARegisteredParentAreLinkedNowhere) {
    ASSERT_EQ(add(test_record(3, "First, parent not yet there")), 0);
    ASSERT_EQ(add(device_record(1, "Device")), 1);
    ASSERT_EQ(add(test_record(1, "Test")), 2);
    ASSERT_EQ(add(test_record(-5, "Negative parent")), 3);
    ASSERT_EQ(add(test_record(0, "Child of an unlinked record")), 4);
    ASSERT_EQ(add(test_record(7, "Parent registered later")), 5);
    ASSERT_EQ(add(test_record(5, "Self-parent is later")), 6);
    ASSERT_EQ(add(device_record(1, "Late device")), 7);

    // The parent is kept as it was passed, even where no link was made.
    EXPECT_EQ(GetParentForTestEx(0), 3);
    EXPECT_EQ(GetParentForTestEx(3), -5);
    EXPECT_EQ(GetParentForTestEx(5), 7);
    EXPECT_EQ(outline_records(), (std::vector<int32_t>{-1, 1, 2, 7}));
    EXPECT_EQ(record_list(), (std::vector<int32_t>{2}));
}

// The kept lengths are 30 bytes for the test keyword, 10 for the device keyword and 12 for the
// library name.
TEST_F(RecordStore, TextsAreCutToTheirKeptLengths) {
    TestItemRecord r = test_record(-1, "Test", "DEVICEKEYWORD-LONG", std::string(40, 'k').c_str());
    r.DLName = low_text("MOD_TOOLONGNAME.DLL");
    TestInfoRecord info = info_of(add(r));
    EXPECT_STREQ(info.TestKeyword, std::string(30, 'k').c_str());
    EXPECT_STREQ(info.DeviceKeyword, "DEVICEKEYW");
    EXPECT_STREQ(info.DLName, "MOD_TOOLONGN");

    // A cut never splits a character: 15 two-byte characters hold 30 bytes,
    // an extra leading byte pushes the last one out.
    std::string umlauts;
    for (int i = 0; i < 16; ++i) umlauts += "\xC3\xA4";
    // With the leading byte, characters start at odd offsets, so offset 30 falls on a second byte.
    // The cut moves back to 29, which is "x" plus 14 characters; for the device keyword it moves
    // from 10 to 9.
    r = test_record(-1, "Test", ("y" + umlauts).c_str(), ("x" + umlauts).c_str());
    info = info_of(add(r));
    EXPECT_EQ(std::string(info.TestKeyword), "x" + umlauts.substr(0, 28));
    EXPECT_EQ(std::string(info.DeviceKeyword), "y" + umlauts.substr(0, 8));

    // Stray continuation bytes are no character to protect: the cut stays at
    // the kept length instead of emptying the text.
    const std::string stray(40, '\x80');
    // utf8_cut steps back from 30 to 27, still finds a continuation byte there and returns the
    // full 30.
    info = info_of(add(test_record(-1, "Test", ("ab" + stray).c_str(), stray.c_str())));
    EXPECT_EQ(std::string(info.TestKeyword), stray.substr(0, 30));
    EXPECT_EQ(std::string(info.DeviceKeyword), "ab" + stray.substr(0, 8));
}

// The first two addresses lie below 0x10000 and the last two at or above 0x80000000. read_low_text
// turns both ranges away before reading, leaving the empty text it wrote first.
TEST_F(RecordStore, AbsentOrBadAddressesGiveEmptyTexts) {
    for (uint32_t address : {0u, 0x1000u, 0x90000000u, 0xFFFFFFFFu}) {
        TestItemRecord r = test_record(-1, "Test");
        r.DeviceKeyword = address;
        r.TestKeyword = address;
        r.DLName = address;
        TestInfoRecord info = info_of(add(r));
        EXPECT_STREQ(info.DeviceKeyword, "") << address;
        EXPECT_STREQ(info.TestKeyword, "") << address;
        EXPECT_STREQ(info.DLName, "") << address;
    }
}

TEST_F(RecordStore, UnterminatedTextBeforeAnUnmappedPageIsReadUpToThePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // MAP_32BIT keeps the address small enough for the record's 32-bit fields. Mapping two pages
    // and giving the second back makes sure that the byte after the first page is unreadable.
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(munmap(static_cast<char*>(map) + page, page), 0);
    char* tail = static_cast<char*>(map) + page - 5;
    std::memcpy(tail, "ABCDE", 5);  // no terminator before the hole

    TestItemRecord r = test_record(-1, "Test");
    // read_low_text reads page by page: the first chunk yields the 5 bytes up to the page end, the
    // next yields none, and the text ends there. Starting at tail + 2 leaves 3 bytes.
    r.TestKeyword = plat::low_addr(tail);
    r.DeviceKeyword = plat::low_addr(tail + 2);
    TestInfoRecord info = info_of(add(r));
    EXPECT_STREQ(info.TestKeyword, "ABCDE");
    EXPECT_STREQ(info.DeviceKeyword, "CDE");
    munmap(map, page);
}

// --- remote item file -------------------------------------------------------

class RemoteItems : public EngineTest {
protected:
    // The working directory is stored before the utility library starts, so that it is in place
    // from its first use. The cases look for VN_REM.INI in that directory.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    }
    void TearDown() override {
        UninitializeZvxUtilityDLL();
        EngineTest::TearDown();
    }
    // The name is put into ItemPrefix as an id: a string id of the module, a message handle, or 0
    // for none.
    static TestItemRecord remote_test(int32_t name, const char* device_keyword, const char* test_keyword) {
        TestItemRecord r = test_record(-1, nullptr, device_keyword, test_keyword);
        r.ItemPrefix = name;
        r.RunRemotely = 1;
        return r;
    }
    // The section as "key=value" lines.
    std::vector<std::string> section(const char* name) const {
        char text[4096] = {};
        uint32_t n = plat::profile_get_section(name, text, sizeof text, file("VN_REM.INI").c_str());
        std::vector<std::string> lines;
        // Entries lie one after another, each with its own terminator; the walk stops at the
        // returned length or at an empty entry.
        for (const char* p = text; p < text + n && *p; p += std::strlen(p) + 1) lines.emplace_back(p);
        return lines;
    }
};

// Fields left alone show the defaults of test_record: quick and complete 1, media 0. The second
// name is a message handle, not a module string, so its description is written empty.
TEST_F(RemoteItems, TwoRemoteTestsOfOneDeviceAreNumberedInTurn) {
    plat::Instance module = plat::module_load("MOD_ENGFIX.DLL");
    ASSERT_NE(module, 0u);
    TestItemRecord first = remote_test(1003, "CPU1", "Registers");
    first.DLModuleHandle = module;
    first.NeedsMedia = 1;
    first.LongTest = 0;
    TestItemRecord second = remote_test(AddMsgEx("A message, no module string"), "CPU1", "Cache");
    second.DLModuleHandle = module;
    second.QuickTest = 0;
    ASSERT_EQ(add(first), 0);
    ASSERT_EQ(add(second), 1);

    EXPECT_EQ(section("CPU1"), (std::vector<std::string>{
                                   "NumberOfTests=2",
                                   "1Description=Register test",
                                   "1Keyword=Registers",
                                   "1Media=1",
                                   "1QuickTest=1",
                                   "1CompleteTest=0",
                                   "2Description=",
                                   "2Keyword=Cache",
                                   "2Media=0",
                                   "2QuickTest=0",
                                   "2CompleteTest=1",
                               }));
}

// The section starts as the DiagnosticDevice constructor leaves it, with a count of 0. The count
// is raised in place, so Title stays first, and five lines for the test make seven. Section name
// and keyword appear uncut, although the store keeps only 10 and 30 bytes of them.
TEST_F(RemoteItems, NumberingGoesOnFromTheDeviceSectionAndUsesTextsAsPassed) {
    const char* file_name = "VN_REM.INI";
    ASSERT_TRUE(SaveRemoteItem("LONGDEVICEKEYWORD", "Title", "Processor", file_name));
    ASSERT_TRUE(SaveRemoteItem("LONGDEVICEKEYWORD", "NumberOfTests", "0", file_name));
    const std::string keyword(40, 'k');
    ASSERT_EQ(add(remote_test(0, "LONGDEVICEKEYWORD", keyword.c_str())), 0);

    std::vector<std::string> lines = section("LONGDEVICEKEYWORD");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Title=Processor");
    EXPECT_EQ(lines[1], "NumberOfTests=1");
    EXPECT_EQ(lines[3], "1Keyword=" + keyword);
}

// All three records are still registered, as indices 0 to 2; only the remote item is left out.
TEST_F(RemoteItems, NothingIsWrittenWithoutLevelKeywordOrFlag) {
    TestItemRecord developer_only = remote_test(0, "CPU1", "Registers");
    developer_only.UserLevelMask = ZVX_UL_DEVELOPER;  // the front end is at end-user level
    TestItemRecord no_keyword = remote_test(0, "CPU1", "Registers");
    no_keyword.DeviceKeyword = 0;
    TestItemRecord not_remote = remote_test(0, "CPU1", "Registers");
    not_remote.RunRemotely = 0;
    for (const TestItemRecord& r : {developer_only, no_keyword, not_remote}) EXPECT_GE(add(r), 0);
    EXPECT_FALSE(std::filesystem::exists(file("VN_REM.INI")));

    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_DEVELOPER);
    // Index 3 follows the three earlier records, while the remote count starts at 1 because none
    // of those was counted. The new user level applies to this registration and adds nothing for
    // the earlier ones.
    EXPECT_EQ(add(developer_only), 3);
    EXPECT_EQ(section("CPU1").front(), "NumberOfTests=1");
}
