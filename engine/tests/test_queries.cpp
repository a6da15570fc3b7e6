// Launch marks, record copies for the dispatcher, counters, single-field
// queries, descriptions and the dump.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/debug.h"

using namespace engtest;

namespace {

// test_record presets MultiThreadTest to 1, so both flags are set here explicitly.
TestItemRecord flagged_test(int32_t parent, const char* name, uint8_t multi_thread, uint8_t interactive) {
    TestItemRecord r = test_record(parent, name);
    r.MultiThreadTest = multi_thread;
    r.InteractiveTest = interactive;
    return r;
}

// Each search starts behind the index it is given, so passing the last find back in walks through
// the matches. -1 serves both as the start before record 0 and as the end.
std::vector<int32_t> all_of_kind(int32_t kind) {
    std::vector<int32_t> found;
    TestInfoRecord info{};
    for (int32_t n = GetNextTestEx(&info, -1, kind); n != -1; n = GetNextTestEx(&info, n, kind)) found.push_back(n);
    return found;
}

// The spare 16 bytes give a valid buffer even for a size of 0 or less. The returned length is
// checked against the text on every use, including the calls that fail.
std::string description(int32_t index, int32_t size = 256) {
    std::vector<char> text(static_cast<size_t>(size > 0 ? size : 1) + 16, 'X');
    int32_t length = BuildTestDescriptionEx(index, text.data(), size);
    std::string result(text.data());
    EXPECT_EQ(length, static_cast<int32_t>(result.size()));
    return result;
}

}  // namespace

// Record 0 is a device, so marking it has no effect, and record 5 stays unmarked on purpose. The
// tests below therefore start with marks on 1 to 4, one for each combination of the two flags.
class Selection : public EngineTest {
protected:
    void SetUp() override {
        // The override hides the fixture's own SetUp, and without this call there would be no
        // store to add records to.
        EngineTest::SetUp();
        ASSERT_EQ(add(device_record(1, "Device")), 0);
        ASSERT_EQ(add(flagged_test(0, "single", 0, 0)), 1);
        ASSERT_EQ(add(flagged_test(0, "multi", 1, 0)), 2);
        ASSERT_EQ(add(flagged_test(0, "multi interactive", 1, 1)), 3);
        ASSERT_EQ(add(flagged_test(0, "single interactive", 0, 1)), 4);
        ASSERT_EQ(add(flagged_test(0, "multi, not marked", 1, 0)), 5);
        for (int32_t n : {0, 1, 2, 3, 4}) MarkTestToLaunchEx(n);
    }
};

// Kinds 1 and 2 split the marked tests by threading and kind 3 takes the interactive ones. Kinds 4
// and 5 split by threading too, but leave the interactive tests out. Unknown kinds such as 6 and
// -1 behave like 0 and take every marked test.
TEST_F(Selection, KindsPickTheirShareOfTheMarkedTests) {
    struct Case {
        int32_t kind;
        std::vector<int32_t> records;
    };
    const std::vector<Case> cases = {
        {0, {1, 2, 3, 4}}, {1, {1, 4}}, {2, {2, 3}}, {3, {3, 4}},
        {4, {1}},          {5, {2}},    {6, {1, 2, 3, 4}}, {-1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_of_kind(c.kind), c.records) << "kind " << c.kind;
}

// Record 3 has both flags set. Asking for interactive tests clears MultiThreadTest in the copy
// only, as the second request still reads 1 from the record.
TEST_F(Selection, AnInteractiveTestIsHandedOutSingleThreaded) {
    TestInfoRecord info{};
    EXPECT_EQ(GetNextTestEx(&info, 2, ZVX_SELECT_INTERACTIVE), 3);
    EXPECT_EQ(info.MultiThreadTest, 0);
    EXPECT_EQ(GetNextTestEx(&info, 2, ZVX_SELECT_MULTI_THREADED), 3);
    EXPECT_EQ(info.MultiThreadTest, 1);
}

// Behind 4 there is only record 5, which is not marked. INT32_MAX tests that moving on to the next
// index does not overflow, and starts below -1 act like -1, so record 1 is found as the first
// marked one.
TEST_F(Selection, StartsOutsideTheRecordsFindNothingOrBeginAtTheFirst) {
    TestInfoRecord info{};
    info.TestEngineRecordNumber = 77;
    EXPECT_EQ(GetNextTestEx(&info, 4, 0), -1);
    EXPECT_EQ(info.TestEngineRecordNumber, 77);  // unchanged when none passes
    EXPECT_EQ(GetNextTestEx(&info, INT32_MAX, 0), -1);
    EXPECT_EQ(GetNextTestEx(&info, 6, 0), -1);
    EXPECT_EQ(GetNextTestEx(&info, -5, 0), 1);
    EXPECT_EQ(GetNextTestEx(&info, INT32_MIN, 0), 1);
    EXPECT_EQ(GetNextTestEx(nullptr, -1, 0), -1);
}

TEST_F(Selection, MarksOnlyTakeLaunchableRecordsAndAreClearedTogether) {
    // There are six records, so 6 is the first index past the end.
    for (int32_t bad : {-1, 6, ZVX_ENG_MAX_TESTS, INT32_MIN}) EXPECT_EQ(MarkTestToLaunchEx(bad), 0) << bad;
    EXPECT_EQ(MarkTestToLaunchEx(0), 0);  // a device
    EXPECT_EQ(MarkTestToLaunchEx(5), 1);
    EXPECT_EQ(all_of_kind(0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // The result is the number of records, 6 with the device, and not the 5 marks that were set.
    EXPECT_EQ(UnmarkAllTestsEx(), 6);
    EXPECT_TRUE(all_of_kind(0).empty());
}

using Queries = EngineTest;

TEST_F(Queries, TheCopyCarriesEveryFieldOfTheRecord) {
    TestItemRecord r = test_record(-1, "Test", "CPU1", "Registers", 0x00010020);
    r.InteractiveTest = 1;
    r.MultiTaskMask = 0xA5A5;
    r.MultiThreadTest = 0;
    r.NeedWindowForTest = 1;
    // Keeps AddTestItemEx from also writing this record to the remote file.
    r.RunRemotely = 0;
    r.NeedsMedia = 1;
    r.DLName = low_text("MOD_CPU.DLL");
    r.DLEntryPoint = 0x1234;
    r.DLModuleHandle = 0x55;
    r.DeviceId = 3;
    r.TestId = 17;
    r.TestParameterHandle = 0x99;
    r.TestParameterOffset = 0x40;
    ASSERT_EQ(add(r), 0);
    // GetNextTestEx hands out marked records only, so the copy cannot be fetched without this.
    ASSERT_EQ(MarkTestToLaunchEx(0), 1);

    TestInfoRecord info;
    // The fill makes a field that the copy leaves out show up as 0xEE bytes; with a zeroed record
    // the checks for 0 would pass by themselves.
    std::memset(&info, 0xEE, sizeof info);
    // EXPECT_EQ binds its arguments to references, which must not refer to unaligned fields, so
    // each value goes through a copy.
    auto field = [](auto value) { return value; };  // a copy: the record's fields are unaligned
    ASSERT_EQ(GetNextTestEx(&info, -1, 0), 0);
    EXPECT_EQ(field(info.TestEngineRecordNumber), 0);
    EXPECT_EQ(static_cast<uint32_t>(field(info.TestProfileRecordNumber)), 0xEEEEEEEEu);  // the front end's field
    EXPECT_EQ(field(info.CategoryMask), 0x00010020u);
    EXPECT_EQ(field(info.InteractiveTest), 1);
    EXPECT_EQ(field(info.MultiTaskMask), 0xA5A5u);
    EXPECT_EQ(field(info.MultiThreadTest), 0);
    EXPECT_EQ(field(info.NeedWindowForTest), 1);
    EXPECT_EQ(field(info.RunRemotely), 0);
    EXPECT_EQ(field(info.NeedsMedia), 1);
    EXPECT_STREQ(info.DLName, "MOD_CPU.DLL");
    EXPECT_EQ(field(info.DLEntryPoint), 0x1234u);
    EXPECT_EQ(field(info.DLModuleHandle), 0x55u);
    EXPECT_STREQ(info.DeviceKeyword, "CPU1");
    EXPECT_EQ(field(info.DeviceId), 3);
    EXPECT_STREQ(info.TestKeyword, "Registers");
    EXPECT_EQ(field(info.TestId), 17);
    EXPECT_EQ(field(info.StopOnFirstError), 0);
    EXPECT_EQ(field(info.NumberOfRetries), 0);
    EXPECT_EQ(field(info.TestNTimes), 0);
    EXPECT_EQ(field(info.TestParameterHandle), 0x99u);
    EXPECT_EQ(field(info.TestParameterOffset), 0x40u);
}

// Keywords must match in full apart from case, so "CPU" does not find "CPU1". The last argument is
// compared with the record's CategoryMask; ZVX_UL_ALL merely serves as a mask wide enough for
// these records.
TEST_F(Queries, DeviceTestsAreFoundByKeywordsIgnoringCase) {
    ASSERT_EQ(add(test_record(-1, "A", "CPU1", "Registers", 1u << 1)), 0);
    ASSERT_EQ(add(test_record(-1, "B", "CPU1", "Registers", 1u << 2)), 1);
    ASSERT_EQ(add(test_record(-1, "C", "DISK", std::string(40, 'k').c_str(), 1u << 2)), 2);
    TestInfoRecord info{};

    EXPECT_EQ(GetDeviceTestEx(&info, "cpu1", "REGISTERS", 1u << 1), 0);
    EXPECT_EQ(info.TestEngineRecordNumber, 0);
    // Only the first record with both keywords counts, even when a later one meets the mask.
    EXPECT_EQ(GetDeviceTestEx(&info, "CPU1", "Registers", 1u << 2), -1);
    // The stored keyword was cut to 30 characters at registration, while the one passed in is not
    // cut. So 30 characters match and the original 40 do not.
    EXPECT_EQ(GetDeviceTestEx(&info, "DISK", std::string(30, 'k').c_str(), ZVX_UL_ALL), 2);
    EXPECT_EQ(GetDeviceTestEx(&info, "DISK", std::string(40, 'k').c_str(), ZVX_UL_ALL), -1);
    EXPECT_EQ(GetDeviceTestEx(&info, "CPU", "Registers", ZVX_UL_ALL), -1);
    EXPECT_EQ(GetDeviceTestEx(&info, nullptr, "Registers", ZVX_UL_ALL), -1);
    EXPECT_EQ(GetDeviceTestEx(&info, "CPU1", nullptr, ZVX_UL_ALL), -1);
    EXPECT_EQ(GetDeviceTestEx(nullptr, "CPU1", "Registers", ZVX_UL_ALL), -1);
}

// Type 0 asks for QuickTest and type 1 for LongTest. Mode 0 accepts only tests that are not
// interactive, mode 1 accepts both sorts. Other types and modes, and indices outside the two
// records, give false.
TEST_F(Queries, TypeAndModeSupport) {
    TestItemRecord quick_interactive = test_record(-1, "qi");
    quick_interactive.LongTest = 0;
    quick_interactive.InteractiveTest = 1;
    TestItemRecord long_unattended = test_record(-1, "lu");
    long_unattended.QuickTest = 0;
    ASSERT_EQ(add(quick_interactive), 0);
    ASSERT_EQ(add(long_unattended), 1);

    struct Case {
        int32_t type, mode, index;
        bool supported;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 0, false},
                                           {0, 1, 0, true},
                                           {2, 1, 0, false},
                                           {1, 1, 0, false},
                                           {1, 0, 1, true},
                                           {1, 1, 1, true},
                                           {0, 0, 1, false},
                                           {1, 2, 1, false},
                                           {-1, 1, 1, false},
                                           {0, 1, 2, false},
                                           {0, 1, -1, false}})
        EXPECT_EQ(DoesTestSupportTypeAndModeEx(c.type, c.mode, c.index), c.supported)
            << c.type << "," << c.mode << "," << c.index;
}

// The increments are added to what is stored: 1 + 2 = 3 runs and 1,500 + 2,500 = 4,000. Adding
// INT32_MAX to 4,000 would overflow, so the counter stays at INT32_MAX and the call still reports
// success.
TEST_F(Queries, CountersAddUpAndStopAtTheirLimit) {
    ASSERT_EQ(add(test_record(-1, "T")), 0);
    EXPECT_EQ(IncrementNumberOfTimesTestWasRunEx(0, 1), 1);
    EXPECT_EQ(IncrementNumberOfTimesTestWasRunEx(0, 2), 1);
    EXPECT_EQ(IncrementNumberOfErrorsForTestEx(0, 5), 1);
    EXPECT_EQ(IncrementTimeForTestEx(0, 1500), 1);
    EXPECT_EQ(IncrementTimeForTestEx(0, 2500), 1);
    EXPECT_EQ(GetNumberOfTimesTestWasRunEx(0), 3);
    EXPECT_EQ(GetNumberOfErrorsForTestEx(0), 5);
    EXPECT_EQ(GetTimeForTestEx(0), 4000);

    EXPECT_EQ(IncrementTimeForTestEx(0, INT32_MAX), 1);
    EXPECT_EQ(GetTimeForTestEx(0), INT32_MAX);
}

// With two records, 2 is the first bad index. A bad parent query answers -1, because 0 would name
// the first record.
TEST_F(Queries, SingleRecordOperationsRefuseBadIndices) {
    ASSERT_EQ(add(device_record(1, "Device")), 0);
    ASSERT_EQ(add(test_record(0, "Test")), 1);
    for (int32_t bad : {-1, 2, ZVX_ENG_MAX_TESTS, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(IncrementNumberOfTimesTestWasRunEx(bad, 1), 0);
        EXPECT_EQ(IncrementNumberOfErrorsForTestEx(bad, 1), 0);
        EXPECT_EQ(IncrementTimeForTestEx(bad, 1), 0);
        EXPECT_EQ(GetNumberOfTimesTestWasRunEx(bad), 0);
        EXPECT_EQ(GetNumberOfErrorsForTestEx(bad), 0);
        EXPECT_EQ(GetTimeForTestEx(bad), 0);
        EXPECT_EQ(GetParentForTestEx(bad), -1);
        EXPECT_EQ(GetItemPrefixForTestEx(bad), 0);
        EXPECT_EQ(GetDataItemForTestEx(bad), 0);
        EXPECT_EQ(GetDLModuleHandleForTestEx(bad), 0u);
        // Preset to non-zero values, to show that a refused call clears both outputs.
        uint32_t handle = 0xFFFFFFFF, offset = 0xFFFFFFFF;
        EXPECT_EQ(GetTestParamHandleFromRecordEx(bad, &handle, &offset), 0);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(description(bad), "");
    }
    EXPECT_EQ(GetParentForTestEx(1), 0);
    EXPECT_EQ(GetDLModuleHandleForTestEx(1), kModule);
    // Both output pointers may be null when the record exists.
    EXPECT_EQ(GetTestParamHandleFromRecordEx(1, nullptr, nullptr), 1);
}

// AddTestItemEx replaces a missing name and a missing description by the same stored handle, so
// the two are equal and lie in the range of message handles, not of module string ids.
TEST_F(Queries, NamesWithoutTextAreTheEmptyText) {
    ASSERT_EQ(add(test_record(-1, nullptr)), 0);
    TestItemRecord named = test_record(-1, "Named");
    named.DataItem = msg("Described");
    ASSERT_EQ(add(named), 1);
    EXPECT_GE(GetItemPrefixForTestEx(0), ZVX_FIRST_MESSAGE_HANDLE);
    EXPECT_STREQ(GetMsgEx(GetItemPrefixForTestEx(0)), "");
    EXPECT_EQ(GetItemPrefixForTestEx(0), GetDataItemForTestEx(0));
    EXPECT_STREQ(GetMsgEx(GetItemPrefixForTestEx(1)), "Named");
    EXPECT_STREQ(GetMsgEx(GetDataItemForTestEx(1)), "Described");
}

// Record 0 matches first but has neither handle nor offset, so the search goes on to record 3,
// whose keywords differ only in case. An offset alone is enough to count: the handle found is 0
// and the offset 0x20.
TEST_F(Queries, ParameterHandlesComeFromTheFirstMatchThatHasOne) {
    auto with_parameters = [](const char* device, const char* test, uint32_t handle, uint32_t offset) {
        TestItemRecord r = test_record(-1, "T", device, test);
        r.TestParameterHandle = handle;
        r.TestParameterOffset = offset;
        return r;
    };
    ASSERT_EQ(add(with_parameters("CPU1", "Registers", 0, 0)), 0);
    ASSERT_EQ(add(with_parameters("CPU1", "Other", 7, 8)), 1);
    ASSERT_EQ(add(with_parameters("MEM", "Walk", 0, 0)), 2);
    ASSERT_EQ(add(with_parameters("cpu1", "registers", 0, 0x20)), 3);

    uint32_t handle = 1, offset = 1;
    EXPECT_TRUE(GetTestParameterHandleEx("CPU1", "Registers", &handle, &offset));  // on the last record
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(offset, 0x20u);
    // A matching record without parameters gives the same result as no match at all, and both
    // outputs are cleared.
    EXPECT_FALSE(GetTestParameterHandleEx("MEM", "Walk", &handle, &offset));
    EXPECT_FALSE(GetTestParameterHandleEx("NONE", "Walk", &handle, &offset));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(GetTestParameterHandleEx(nullptr, nullptr, nullptr, nullptr));
}

// The separator is written even if one side is missing: "Processor 0: " for a nameless test, and
// ": Processor 0" for a root, which has no parent. Prefixes 1003 and 1004 are string ids, looked
// up in the module of the record that holds them.
TEST_F(Queries, DescriptionsJoinParentAndTestNames) {
    plat::Instance module = plat::module_load("MOD_ENGFIX.DLL");
    ASSERT_NE(module, 0u);
    ASSERT_EQ(add(device_record(1, "Processor 0")), 0);
    ASSERT_EQ(add(test_record(0, "Register test")), 1);
    ASSERT_EQ(add(test_record(0, nullptr)), 2);
    ASSERT_EQ(add(device_record(1, nullptr)), 3);
    ASSERT_EQ(add(test_record(3, "Orphan name")), 4);
    TestItemRecord from_module = device_record(1, nullptr);
    from_module.ItemPrefix = 1004;
    from_module.DLModuleHandle = module;
    ASSERT_EQ(add(from_module), 5);
    TestItemRecord module_test = test_record(5, nullptr);
    module_test.ItemPrefix = 1003;
    module_test.DLModuleHandle = module;
    ASSERT_EQ(add(module_test), 6);

    EXPECT_EQ(description(1), "Processor 0: Register test");
    EXPECT_EQ(description(2), "Processor 0: ");
    EXPECT_EQ(description(4), ": Orphan name");
    EXPECT_EQ(description(0), ": Processor 0");
    EXPECT_EQ(description(6), "Processor: Register test");
    // The size holds the terminator too.
    EXPECT_EQ(description(1, 13), "Processor 0:");
    EXPECT_EQ(description(1, 1), "");
    char untouched[4] = "abc";
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_EQ(BuildTestDescriptionEx(1, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(BuildTestDescriptionEx(1, nullptr, 100), 0);
}

TEST_F(Queries, TheDumpSendsTheRecordsTextsToTheDebugger) {
    std::string captured;
    plat::set_debug_capture([&](const std::string& text) { captured += text; });
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_DEVELOPER);
    ASSERT_EQ(add(test_record(-1, "T", "CPU1", "Registers")), 0);
    DumpTestEngineToLogFileEx();
    // The capture refers to a local string, so it has to be removed before the test returns.
    plat::set_debug_capture(nullptr);
    EXPECT_NE(captured.find("DLName: MOD_TEST.DLL\n"), std::string::npos) << captured;
    EXPECT_NE(captured.find("DeviceKeyword: CPU1\n"), std::string::npos);
    EXPECT_NE(captured.find("TestKeyword: Registers\n"), std::string::npos);
}

// Uses TEST and not the fixture, so that no InitializeEngineDLL runs first. The stores are null
// here even after other tests, because their TearDown destroys them.
TEST(EngineNotInitialised, EveryCallAnswersWithoutAStore) {
    TestInfoRecord info{};
    EXPECT_EQ(GetNextTestEx(&info, -1, 0), -1);
    EXPECT_EQ(GetDeviceTestEx(&info, "A", "B", ZVX_UL_ALL), -1);
    EXPECT_EQ(MarkTestToLaunchEx(0), 0);
    EXPECT_EQ(UnmarkAllTestsEx(), 0);
    EXPECT_FALSE(DoesTestSupportTypeAndModeEx(0, 1, 0));
    EXPECT_EQ(GetParentForTestEx(0), -1);
    auto tree = std::make_unique<TestOutlineTree>();
    EXPECT_EQ(BuildTestOutlineTreeEx(tree.get()), 0);
    auto list = std::make_unique<TestRecordList>();
    EXPECT_EQ(BuildTestRecordListEx(list.get()), 0);
    BuildBuffersEx();
    EXPECT_EQ(GetDataBufferEx(0, 1), nullptr);
    // The old text shows that the output is cleared even without a store, so a caller that ignores
    // the result does not display leftovers. The description below is checked in the same way.
    char summary[ZVX_ENG_SUMMARY_MAX + 1] = "stale";
    EXPECT_EQ(BuildSummaryBufferEx(summary, ZVX_UL_ALL, 10), 0);
    EXPECT_STREQ(summary, "");
    char text[16] = "stale";
    EXPECT_EQ(BuildTestDescriptionEx(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    uint32_t handle = 5, offset = 5;
    EXPECT_FALSE(GetTestParameterHandleEx("A", "B", &handle, &offset));
    EXPECT_EQ(handle, 0u);
    // There is nothing to compare here; the call only has to return without a store.
    DumpTestEngineToLogFileEx();
}
