// The entry point of a module, driven through the sample module exactly as
// the front end drives it.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "front_end_stub.h"
#include "platform/profile.h"

namespace {

using namespace fwtest;

constexpr const char* kModuleA = "MOD_SMPA.DLL";
constexpr const char* kModuleB = "MOD_SMPB.DLL";

class EntryPoint : public FrontEndTest {};

// The requests run in an order that matters: identify needs the library that create made, and
// destroy comes last because nothing but a new create works after it.
TEST_F(EntryPoint, RequestsZeroToEightAnswerAsDesigned) {
    Module& m = load(kModuleA);
    DLReply reply;
    ASSERT_EQ(create(m, &reply), kDLSucceeded);
    EXPECT_EQ(reply.status, DL_STATUS_OK);
    // A message of 0 means that the reply carries no text.
    EXPECT_EQ(reply.message, 0);
    EXPECT_EQ(reply.versionMajor, 2);
    EXPECT_EQ(reply.versionMinor, 1);

    EXPECT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // Terminating answers success: the front end stops tests through the block.
    EXPECT_EQ(send(m, DL_TERMINATE_TEST, kFirstPort, kQuickTest, &reply), kDLSucceeded);
    EXPECT_EQ(reply.status, DL_STATUS_OK);
    EXPECT_EQ(send(m, DL_SHUTDOWN), kDLSucceeded);
    // Validation still succeeds after the shut-down, which shows that DL_SHUTDOWN leaves the
    // library object in place.
    EXPECT_EQ(send(m, DL_VALIDATE_PARAMETERS, kFirstPort, kQuickTest), kDLSucceeded);
    EXPECT_EQ(send(m, DL_NOP), kDLSucceeded);

    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    // After request 1 the module has no library object again.
    EXPECT_EQ(send(m, DL_IDENTIFY, 0, 0, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
    EXPECT_EQ(message_text(reply.message),
              "DiagnosticLibrary command (2) issued before DiagnoticLibrary class allocated:");
}

// The request succeeds in each case, so a caller has to read the estimate itself: 90 is
// EstimateTest's own value, 1 stands for a test without one, and 0 for a device or test that does
// not exist.
TEST_F(EntryPoint, TimeEstimateIsTheTestsOwnOrOne) {
    Module& m = load(kModuleA);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    struct Case {
        int32_t device, test, expected;
    } cases[] = {
        {kFirstPort, kEstimateTest, 90},
        {kFirstPort, kQuickTest, 1},
        {kSecondPort, kSoakTest, 1},
        {kSecondPort, kEstimateTest, 0},  // no such test: nothing is estimated
        {100, 0, 0},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        DLReply reply;
        EXPECT_EQ(send(m, DL_GET_TEST_TIME, c.device, c.test, &reply), kDLSucceeded);
        // The device and test numbers are streamed into the failure text, since the loop would
        // otherwise not show which case broke.
        EXPECT_EQ(reply.testTime, c.expected) << c.device << "/" << c.test;
    }
}

TEST_F(EntryPoint, MissingRecordsAreRefusedWithoutTouchingTheOther) {
    Module& m = load(kModuleA);
    DLRequest request = make_request(DL_CREATE);
    DLReply reply;
    // The reply is filled with a pattern first, so that any byte the entry point wrote would show
    // in the comparison with the copy.
    std::memset(&reply, 0x5A, sizeof reply);
    const DLReply before = reply;
    EXPECT_EQ(m.entry(nullptr, &reply), kDLNullRequest);
    EXPECT_EQ(std::memcmp(&reply, &before, sizeof reply), 0);
    // Here the request is valid and only the reply is null, so the two refusals are told apart by
    // their own result codes.
    EXPECT_EQ(m.entry(&request, nullptr), kDLNullReply);
}

TEST_F(EntryPoint, UnsupportedTypesAnswerMinusOneWithStatusZero) {
    Module& m = load(kModuleA);
    // Before request 0 too: the text comes from the module's own table.
    for (bool created : {false, true}) {
        // The first pass runs without a library and the second with one; both must give the same
        // answer.
        if (created) {
            ASSERT_EQ(create(m), kDLSucceeded);
        }
        // 9 is the first number past requests 0 to 8; -1 and 1000 cover a negative and a far
        // larger one.
        for (int32_t type : {9, -1, 1000}) {
            DLReply reply;
            EXPECT_EQ(send(m, type, 0, 0, &reply), kDLUnsupported) << type;
            // The status stays OK although the call is refused, so the result code and the text
            // are the only signs of an unsupported type.
            EXPECT_EQ(reply.status, DL_STATUS_OK);
            EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (" + std::to_string(type) +
                                                       ") not supported for DiagnosticLibrary:");
        }
    }
}

TEST_F(EntryPoint, RequestsBeforeCreationFailExceptTheMediaCheck) {
    Module& m = load(kModuleA);
    for (int32_t type : {DL_DESTROY, DL_IDENTIFY, DL_LAUNCH_TEST, DL_TERMINATE_TEST, DL_GET_TEST_TIME, DL_SHUTDOWN,
                         DL_VALIDATE_PARAMETERS}) {
        // A fresh reply for each type keeps the status and text of one request from passing for
        // those of the next.
        DLReply reply;
        EXPECT_EQ(send(m, type, 0, 0, &reply), kDLFailed) << type;
        EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
        EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (" + std::to_string(type) +
                                                   ") issued before DiagnoticLibrary class allocated:");
    }
    // DL_NOP is left out of the list above because it is answered without a library object.
    EXPECT_EQ(send(m, DL_NOP), kDLSucceeded);
}

TEST_F(EntryPoint, WrongVersionFailsButLeavesTheLibraryInPlace) {
    Module& m = load(kModuleA);
    // The module answers to version 2.1. The pair 2.0 differs in the minor number alone, 3.1 and
    // 1.1 in the major alone, so both parts are shown to be compared.
    for (auto [major, minor] : {std::pair{2, 0}, std::pair{3, 1}, std::pair{1, 1}}) {
        DLReply reply;
        EXPECT_EQ(create(m, &reply, major, minor), kDLFailed);
        EXPECT_EQ(reply.status, DL_STATUS_VERSION);
        EXPECT_EQ(message_text(reply.message), "Incorrect version of DiagnosticLibrary:");
        // The reply still names the module's own version, so a refused caller can learn which one
        // to ask for.
        EXPECT_EQ(reply.versionMajor, 2);
        EXPECT_EQ(reply.versionMinor, 1);
        // Destroy succeeds only when a library exists, so this proves that the refused create left
        // one; it also clears the way for the next pair.
        EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    }
}

// Each case makes one step of the sample library fail by a setting, sends the request that runs
// this step, and checks the status and text. The setting is then cleared to see whether the
// library object is still there.
TEST_F(EntryPoint, AFailingStepAnswersItsStatusAndText) {
    struct Case {
        const char* step;
        int32_t type;
        int32_t status;
        std::string text;
    } const cases[] = {
        {"Initialize", DL_CREATE, DL_STATUS_INITIALIZE, "An error occurred initializing DiagnosticLibrary:"},
        {"Identify", DL_IDENTIFY, DL_STATUS_IDENTIFY, "An error occurred during the ID of DiagnosticLibrary:"},
        {"Terminate", DL_TERMINATE_TEST, DL_STATUS_TERMINATE,
         "An error occurred terminating a test (DiagnosticLibrary: MOD_SMPA.DLL, Device Id: 1, Test Id: 0)"},
        // Only the second port refuses: the shut-down of every device is ANDed.
        {"Shutdown", DL_SHUTDOWN, DL_STATUS_SHUTDOWN, "An error occurred shutting down DiagnosticLibrary:"},
        {"Uninitialize", DL_DESTROY, DL_STATUS_UNINITIALIZE, "An error occurred uninitializing DiagnosticLibrary:"},
    };
    Module& m = load(kModuleA);
    for (const Case& c : cases) {
        // The setting is written before the library is created, because the first case has to fail
        // inside the create request itself.
        ASSERT_TRUE(SaveZVXItemEx("Sample Module", "FailStep", c.step));
        DLReply reply;
        if (c.type == DL_CREATE) {
            EXPECT_EQ(create(m, &reply), kDLFailed);
        } else {
            ASSERT_EQ(create(m), kDLSucceeded) << c.step;
            // In the Identify case this request already fails, and the same request is sent again
            // below to check its reply. For the other cases it must succeed, so that the later
            // request finds the devices.
            ASSERT_EQ(send(m, DL_IDENTIFY), c.type == DL_IDENTIFY ? kDLFailed : kDLSucceeded) << c.step;
            // The second port and the quick test give the "Device Id: 1, Test Id: 0" in the
            // Terminate text; the other texts carry no numbers.
            EXPECT_EQ(send(m, c.type, kSecondPort, kQuickTest, &reply), kDLFailed) << c.step;
        }
        EXPECT_EQ(reply.status, c.status) << c.step;
        EXPECT_EQ(message_text(reply.message), c.text);

        // No failing step destroys the library; request 1 always does.
        ASSERT_TRUE(SaveZVXItemEx("Sample Module", "FailStep", ""));
        // With the setting cleared, a library left by the failed step must answer an estimate and
        // then be destroyed normally. The destroy case skips this, as its failed request has
        // already removed the library.
        if (c.type != DL_DESTROY) {
            EXPECT_EQ(send(m, DL_GET_TEST_TIME), kDLSucceeded) << c.step;
            EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded) << c.step;
        }
        // All cases meet here with no library left, whether the failing request or the cleanup
        // destroyed it.
        EXPECT_EQ(send(m, DL_GET_TEST_TIME, 0, 0, &reply), kDLFailed) << c.step;
        EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
    }
}

// The cases cover the first device number past the two ports, a test that only the first port has,
// negative numbers and numbers far out of range.
TEST_F(EntryPoint, LaunchOfAMissingDeviceOrTestFails) {
    Module& m = load(kModuleA);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    struct Case {
        int32_t device, test;
    } cases[] = {{2, 0}, {kSecondPort, kEstimateTest}, {-1, 0}, {0, -1}, {0, 100}, {100, 0}};
    for (const Case& c : cases) {
        int32_t result = 0;
        DLReply reply;
        // A returned 0 means that no block was made, so the result and the reply are the only
        // places where the reason appears.
        EXPECT_EQ(launch(m, c.device, c.test, 7, &result, &reply), 0u);
        EXPECT_EQ(result, kDLFailed);
        EXPECT_EQ(reply.status, DL_STATUS_LAUNCH);
        std::ostringstream text;
        // The text repeats the numbers as they were asked for, negative ones too, and not a
        // corrected value.
        text << "An error occurred launching a test (DiagnosticLibrary: MOD_SMPA.DLL, Device Id: " << c.device
             << ", Test Id: " << c.test << ")";
        EXPECT_EQ(message_text(reply.message), text.str());
    }
}

// A test its row withholds is not started: the launch answers that with
// the setting it needs, and no thread, block or message comes of it.
TEST_F(EntryPoint, AWithheldTestIsNotStartedAndNamesItsSetting) {
    // The setting names one port, so the first port's quick test can serve as the counterpart at
    // the end.
    ASSERT_TRUE(SaveZVXItemEx("Sample Behaviour", "SMPPORT1.QUICK", "withheld"));
    Module& m = load(kModuleA);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // Identifying has already sent messages; clearing them makes the later check speak for the
    // launch alone.
    messages_.clear();
    int32_t result = 0;
    DLReply reply;
    EXPECT_EQ(launch(m, kSecondPort, kQuickTest, 7, &result, &reply), 0u);
    EXPECT_EQ(result, kDLNotStarted);
    EXPECT_EQ(reply.status, DL_STATUS_NOT_STARTED);
    EXPECT_EQ(message_text(reply.message), "SAMPLE_SETTING=1");
    // Messages still in the queue are delivered first, since an empty list would otherwise prove
    // nothing.
    plat::pump_messages();
    EXPECT_TRUE(messages_.empty());
    // The other port's test of the same row runs as ever.
    const uint32_t block = launch(m, kFirstPort, kQuickTest, 8, &result, &reply);
    EXPECT_EQ(result, kDLSucceeded);
    ASSERT_NE(block, 0u);
    // The test runs on its own thread, so its outcome can be counted only after that thread has
    // ended.
    wait_for_thread(read_block(block).threadHandle);
    EXPECT_EQ(messages_of(9058).size(), 1u);  // passed
}

class Identify : public FrontEndTest {
protected:
    // Returns a section of the remote file as one text with a newline after each entry. The
    // profile call delivers the entries one after another, each with its own NUL, so the loop
    // steps by length plus one and stops at an empty entry or at the end of the data.
    std::string remote_section(const char* section) {
        char text[2048];
        uint32_t n = plat::profile_get_section(section, text, sizeof text, file("VN_REM.INI").c_str());
        std::string lines;
        for (const char* p = text; p < text + n && *p; p += std::strlen(p) + 1) lines += std::string(p) + "\n";
        return lines;
    }
};

TEST_F(Identify, DevicesAndTestsAreRegisteredWithTheEngine) {
    Module& m = load(kModuleA);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);

    // Device 0 and its three tests, then device 1 and its two.
    const int32_t parents[] = {-1, 0, 0, 0, -1, 4, 4};
    // A device has parent -1 and a test has the index of its device: tests 1 to 3 belong to device
    // 0, and the second device at index 4 owns tests 5 and 6.
    for (int32_t index = 0; index < 7; ++index) EXPECT_EQ(GetParentForTestEx(index), parents[index]) << index;
    // An index past the end answers -1 just as a device does, so this value alone cannot tell the
    // two apart.
    EXPECT_EQ(GetParentForTestEx(7), -1);  // nothing more
    EXPECT_EQ(GetDLModuleHandleForTestEx(1), m.instance);

    char text[128];
    // Index 3 is the third test of the first port; index 6 is the second test of the port at index
    // 4.
    BuildTestDescriptionEx(3, text, sizeof text);
    EXPECT_STREQ(text, "Sample Port 0: Estimate");
    BuildTestDescriptionEx(6, text, sizeof text);
    EXPECT_STREQ(text, "Sample Port 1: Soak");

    TestInfoRecord info;
    // The return value is the test's index in the engine's list, found by device and test keyword;
    // the mask has all its bits set.
    ASSERT_EQ(GetDeviceTestEx(&info, "SMPPORT0", "ESTIMATE", ~0u), 3);
    EXPECT_STREQ(info.DLName, "MOD_SMPA.DLL");
    // The unary plus hands the macro a plain value instead of a reference to the record's field.
    EXPECT_EQ(+info.DLEntryPoint, static_cast<uint32_t>(kEntryPointValue));
    EXPECT_EQ(+info.DLModuleHandle, m.instance);
    EXPECT_EQ(+info.DeviceId, kFirstPort);
    EXPECT_EQ(+info.TestId, kEstimateTest);
    EXPECT_NE(+info.TestParameterHandle, 0u);
    EXPECT_EQ(+info.TestParameterOffset, 0u);  // the module's first block

    // The identify window heard the module's status text.
    auto status = messages_of(9000);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].wparam, 0u);
    EXPECT_EQ(message_text(status[0].lparam), "Identifying sample devices");
}

TEST_F(Identify, DevicesAndTheirRemoteTestsAreListedInTheRemoteFile) {
    Module& m = load(kModuleA);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // The QuickTest and CompleteTest lines follow the flags given at registration: 1 and 1 for the
    // quick test, 0 and 1 for the soak test.
    EXPECT_EQ(remote_section("SMPPORT1"),
              "Description=Sample port of the framework's tests\n"
              "Title=Sample Port 1\n"
              "NumberOfTests=2\n"
              "1Description=Quick Check\n1Keyword=QUICK\n1Media=0\n1QuickTest=1\n1CompleteTest=1\n"
              "2Description=Soak\n2Keyword=SOAK\n2Media=0\n2QuickTest=0\n2CompleteTest=1\n");
    // The first port also has the estimate test, hence three.
    EXPECT_NE(remote_section("SMPPORT0").find("NumberOfTests=3\n"), std::string::npos);
}

TEST(Module, ExportsOnlyItsEntryFunctions) {
    plat::Instance instance = plat::module_load(kModuleA);
    // The assertion stops the test here, because the symbol lookups below need a loaded module.
    ASSERT_NE(instance, 0u) << plat::module_error();
    for (const char* name : {"DLEntryPoint", "_DLEntryPoint", "GetPassNumber", "GetPortAvailability"})
        EXPECT_NE(plat::module_symbol(instance, name), nullptr) << name;
    // Both spellings must lead to the same function, so a caller may look up either one.
    EXPECT_EQ(plat::module_symbol(instance, "DLEntryPoint"), plat::module_symbol(instance, "_DLEntryPoint"));
    // The internal functions are looked up by plain and by mangled name, since either form would
    // make them visible to other modules.
    for (const char* name : {"CreateDiagnosticLibrary", "_Z23CreateDiagnosticLibraryPKcijP9DLRequestP7DLReply",
                             "DLModuleFileName", "_Z16DLModuleFileNamev"})
        EXPECT_EQ(plat::module_symbol(instance, name), nullptr) << name;
    plat::module_free(instance);
}

class TwoModules : public FrontEndTest {};

// Both modules register ports and tests with the same keywords, so a state shared by mistake would
// show as a wrong handle, area or answer.
TEST_F(TwoModules, LoadedTogetherKeepSeparateState) {
    Module& a = load(kModuleA);
    Module& b = load(kModuleB);
    ASSERT_NE(a.instance, b.instance);
    ASSERT_EQ(create(a), kDLSucceeded);
    DLReply reply;
    // Creating A's library must not give B one.
    EXPECT_EQ(send(b, DL_IDENTIFY, 0, 0, &reply), kDLFailed);  // B has no library yet
    EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);

    ASSERT_EQ(create(b), kDLSucceeded);
    // The order of the two identify requests fixes the indexes: A takes 0 to 6 and B follows with
    // 7 to 13.
    ASSERT_EQ(send(a, DL_IDENTIFY), kDLSucceeded);
    ASSERT_EQ(send(b, DL_IDENTIFY), kDLSucceeded);
    TestInfoRecord info;
    // Both modules have a test of this name; the search returns A's, which was registered first.
    ASSERT_EQ(GetDeviceTestEx(&info, "SMPPORT0", "ESTIMATE", ~0u), 3);
    EXPECT_STREQ(info.DLName, "MOD_SMPA.DLL");
    EXPECT_EQ(+info.DLModuleHandle, a.instance);
    const uint32_t area_a = info.TestParameterHandle;
    // B's estimate test has the same place within its module, 3, so its index is 7 + 3 = 10.
    EXPECT_EQ(GetDLModuleHandleForTestEx(7 + 3), b.instance);  // B's records follow A's seven
    uint32_t area_b = 0, offset = 0;
    ASSERT_EQ(GetTestParamHandleFromRecordEx(10, &area_b, &offset), 1);
    EXPECT_NE(area_a, area_b);

    // A is destroyed while B lives on: B must still answer its own 90 and keep its parameter area.
    ASSERT_EQ(send(a, DL_DESTROY), kDLSucceeded);
    EXPECT_EQ(send(a, DL_GET_TEST_TIME, kFirstPort, kEstimateTest, &reply), kDLFailed);
    EXPECT_EQ(send(b, DL_GET_TEST_TIME, kFirstPort, kEstimateTest, &reply), kDLSucceeded);
    EXPECT_EQ(reply.testTime, 90);
    EXPECT_EQ(plat::mem_size(area_a), 0u);  // A's area went with its library
    EXPECT_NE(plat::mem_size(area_b), 0u);
}

// Both exported functions are called straight through their symbols, with no create request before
// them.
TEST_F(EntryPoint, PortAvailabilityComparesTheSavedPort) {
    Module& m = load(kModuleA);
    auto available = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(plat::module_symbol(m.instance, "GetPortAvailability"));
    auto pass_number = reinterpret_cast<int32_t (*)()>(plat::module_symbol(m.instance, "GetPassNumber"));
    // Checked before the first call, as calling a symbol that was not found would crash the test.
    ASSERT_TRUE(available && pass_number);
    EXPECT_EQ(pass_number(), 44);
    ASSERT_TRUE(SaveZVXItemEx("Data Collection", "Port_Type", "1"));
    ASSERT_TRUE(SaveZVXItemEx("Data Collection", "Port_Number", "2"));
    // Type and number must both match the saved 1 and 2; each of the next two calls changes just
    // one of them.
    EXPECT_EQ(available(1, 2), 1);
    EXPECT_EQ(available(2, 2), 0);
    EXPECT_EQ(available(1, 3), 0);
}

}  // namespace
