// The optional profile, tree-window and debug-window libraries: the null
// objects, the version checks, the class loader's look-ups and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "error_event_list.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "test_page_records.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

// One captured log entry. The source is the library's DLL-style name, such as VN_TPROF.DLL, and
// not the name of the .so file.
struct LogLine {
    std::string text;
    std::string source;
};

// One message box as shown, kept so that tests can check its wording, caption and icon.
struct OutsideBox {
    std::string text;
    std::string caption;
    uint32_t flags;
};

// Gives each test an empty library folder, a setting file of its own and places to collect what
// the loader reports: error records, log lines, message boxes and notices to the Error page. A
// test calls want() and install() first and then LoadOutsideLibraries, because the setting and the
// files are looked at during that call.
class OutsideLibs : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fs::create_directory(file("libs"));
        // Fixes the mode whatever the umask is, so that loading does not depend on the user's
        // settings.
        fs::permissions(file("libs"), fs::perms(0755));
        SetOutsideLibraryFolder(file("libs"));
        // The loader keeps working with this list, which belongs to the fixture, so TearDown takes
        // it back before the records are deleted.
        SetOutsideLibrariesErrorList(&errors);
        SetOutsideLibraryLogCapture([this](const std::string& t, const std::string& s) { log.push_back({t, s}); });
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t f) {
            boxes.push_back({t, c, f});
            return plat::kIdOk;
        });
    }
    // The order matters. Objects made by a library are destroyed while its code is still loaded,
    // and only then are the class libraries unloaded. The capture, the error list and the hook all
    // point into this fixture, so they are detached before its members go away.
    void TearDown() override {
        UnloadProfileProxyLibrary();
        DestroyLoaderObjects();
        UnloadClassLibraries();
        SetOutsideLibraryLogCapture({});
        SetOutsideLibrariesErrorList(nullptr);
        SetOutsideLibraryFolder("");
        plat::set_message_box_hook({});
        // The fixture frees the error records itself, after the list has been detached from the
        // loader.
        for (uint32_t i = 0; i < errors.Count(); ++i) delete errors.At(i);
        if (window) plat::destroy_window(window);
    }

    // Replaces the whole VSLDIAG.INI, so a second call does not add to the first.
    void want(const char* value) { std::ofstream(file("VSLDIAG.INI")) << "[Test Profiler]\nLoadDLL=" << value << "\n"; }
    // Puts a stand-in build into the library folder.
    void install(const std::string& variant, const std::string& fileName) {
        // The variant picks the source folder only. In the library folder the file has its normal
        // name, so two variants of one library replace each other.
        fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/" + variant + "/" + fileName, file("libs/" + fileName),
                      fs::copy_options::overwrite_existing);
    }
    // The error page's window: answers every notice.
    void open_error_page() {
        // The returned 1 counts as an answer and lets the loader drop the notice from its queue.
        // The wparam is the index of the record in the error list.
        window = plat::create_window([this](const plat::WindowMessage& m) {
            if (m.message == WM_DL_ERROR_ADDED) notices.push_back(m.wparam);
            return 1;
        });
        errors.SetWindow(window);
    }
    // Collects the text lines of one error record and checks on the way that it carries the code
    // 99, 99, 99. The index must be below errors.Count().
    std::vector<std::string> texts_of(uint32_t index) {
        std::vector<std::string> out;
        VErrorClass* record = errors.At(index);
        EXPECT_EQ(record->GetCodePart1(), 99);
        EXPECT_EQ(record->GetCodePart2(), 99);
        EXPECT_EQ(record->GetCodePart3(), 99);
        for (uint32_t i = 0; i < record->GetItemCount(); ++i) out.push_back(record->GetItem(i)->text);
        return out;
    }

    ZVXErrorEventList errors;
    std::vector<LogLine> log;
    std::vector<OutsideBox> boxes;
    std::vector<uint32_t> notices;
    // Zero means that no Error page is open, which is how each test starts. Notices then have
    // nowhere to go.
    plat::Window window = 0;
};

void expect_no_profile(TransDLLTestProfileLoader* loader) {
    char text[kProfileTextSize] = "keep";
    int32_t number = 5;
    uint8_t flag = 3;
    uint32_t value = 9;
    EXPECT_EQ(loader->Version(), nullptr);
    EXPECT_EQ(loader->LoadDiagExecModule(text, 1), 0);
    EXPECT_EQ(loader->IsDiagExecModuleLoaded(), 0);
    EXPECT_EQ(loader->GetNextProfiledTest(1, 2, 3, 4), -1);
    EXPECT_EQ(loader->SetProfileStatus(1), 0);
    EXPECT_EQ(loader->GetDXMParameter("TestType", &number, text), 0);
    EXPECT_FALSE(loader->SetProfiledTestParameters(1, 1));
    EXPECT_EQ(loader->GetStationParameterBool("ExitOnPass", &flag), 0);
    EXPECT_EQ(loader->GetStationParameterString("DiagTitle", text), 0);
    EXPECT_EQ(loader->GetStationParameterULong("RunInMins", &value), 0);
    EXPECT_EQ(loader->GetTDF(), 0);
    // Nothing was written through the pointers.
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(number, 5);
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(value, 9u);
}

TEST_F(OutsideLibs, WithoutLoadDllYesNothingIsLoadedAndNoProfileAnswers) {
    // The libraries are really there, so the setting is the only thing that can keep them from
    // loading.
    install("xpro_v10", "zvx_xpro.so");
    install("tprof_22", "vn_tprof.so");
    install("dbwin", "vn_dbwin.so");
    // Yess shows that the whole word is compared: a value that merely begins with yes does not
    // switch loading on.
    for (const char* value : {"", "No", "Yess"}) {
        want(value);
        log.clear();
        LoadOutsideLibraries();
        EXPECT_FALSE(ProfileProxyLoaded()) << value;
        ASSERT_EQ(log.size(), 1u) << value;
        EXPECT_EQ(log[0].text, "VSLDIAG.INI Flag indicates do not load profiler: VN_TPROF.DLL");
        EXPECT_EQ(log[0].source, "VN_TPROF.DLL");
        expect_no_profile(ActiveProfileLoader());
        EXPECT_EQ(GetTreeWindow()->RevisionState(), 0);
        EXPECT_FALSE(GetTreeWindow()->SelectDevices(&log));
        EXPECT_EQ(GetDebugWindow()->Run(), 0);
        DestroyLoaderObjects();
        EXPECT_EQ(ActiveProfileLoader(), nullptr);
    }
    EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(OutsideLibs, MatchingProxyBecomesTheLoaderAndPassesCallsOn) {
    want("yes");
    install("xpro_v10", "zvx_xpro.so");
    install("tprof_22", "vn_tprof.so");  // not looked at: the proxy is the loader
    LoadOutsideLibraries();
    ASSERT_TRUE(ProfileProxyLoaded());
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    EXPECT_STREQ(loader->Version(), "2.2");
    EXPECT_EQ(loader->GetTDF(), 1);  // the error list reached the library
    EXPECT_EQ(errors.Count(), 0u);

    // The text buffer works both ways: the file name goes in and the library's answer comes back
    // in the same place, which shows that the pointer was passed on.
    char text[kProfileTextSize] = "PROFILE.DXM";
    EXPECT_EQ(loader->LoadDiagExecModule(text, 77), 1);
    EXPECT_STREQ(text, "loaded:PROFILE.DXM");
    int32_t number = 0;
    EXPECT_EQ(loader->GetDXMParameter("TestType", &number, nullptr), 1);
    EXPECT_EQ(number, 7);
    uint8_t flag = 0;
    EXPECT_EQ(loader->GetStationParameterBool("ExitOnPass", &flag), 1);
    EXPECT_EQ(flag, 1);
    uint32_t minutes = 0;
    EXPECT_EQ(loader->GetStationParameterULong("RunInMins", &minutes), 1);
    EXPECT_EQ(minutes, 30u);
    EXPECT_EQ(loader->GetNextProfiledTest(1, 2, 3, 4), 10);
    EXPECT_EQ(loader->IsDiagExecModuleLoaded(), 1);

    // The tree window exists although the profile step was skipped.
    ASSERT_NE(GetTreeWindow(), nullptr);
    EXPECT_EQ(GetTreeWindow()->RevisionState(), 0);

    // The active loader becomes null, but the pointer taken earlier is used again below on
    // purpose.
    UnloadProfileProxyLibrary();
    EXPECT_EQ(ActiveProfileLoader(), nullptr);
    EXPECT_FALSE(ProfileProxyLoaded());
    // The static proxy answers "nothing" once its library is gone.
    EXPECT_EQ(loader->GetTDF(), 0);
    EXPECT_EQ(loader->IsDiagExecModuleLoaded(), 0);
}

// A wrong version does not unload the proxy. It stays the active loader but is not given the error
// list, and the mismatch becomes an error record. The test then follows the notice for that record
// from the queue to the Error page.
TEST_F(OutsideLibs, ProxyOfAnotherVersionStaysButItsErrorWaitsForTheErrorPage) {
    want("YES");
    install("xpro_v20", "zvx_xpro.so");
    LoadOutsideLibraries();
    ASSERT_TRUE(ProfileProxyLoaded());
    EXPECT_STREQ(ActiveProfileLoader()->Version(), "2.2");
    EXPECT_EQ(ActiveProfileLoader()->GetTDF(), 0);  // no error list on a mismatch
    ASSERT_EQ(errors.Count(), 1u);
    // The 2.0 is the version of the proxy library itself, checked against 1.0. It is separate from
    // the loader's version, which is the expected 2.2 here.
    EXPECT_EQ(texts_of(0), (std::vector<std::string>{"VN_DXPRO.DLL version mismatch.",
                                                     "  VSLDIAG.EXE expects version 1.0",
                                                     "  VN_DXPRO.DLL reports version 2.0"}));
    // No Error page yet: the notice is kept until one answers.
    EXPECT_EQ(QueuedOutsideLibraryErrors(), std::vector<uint32_t>{0});
    // No window is set yet, so this attempt must leave the queue as it was.
    NotifyQueuedOutsideLibraryErrors();
    EXPECT_EQ(QueuedOutsideLibraryErrors().size(), 1u);
    open_error_page();
    // Now a window answers. The notice arrives once with index 0 and leaves the queue.
    NotifyQueuedOutsideLibraryErrors();
    EXPECT_EQ(notices, std::vector<uint32_t>{0});
    EXPECT_TRUE(QueuedOutsideLibraryErrors().empty());
}

TEST_F(OutsideLibs, ProfileLoaderVersionTextMustMatchExactly) {
    want("Yes");
    // The Error page is open before loading this time, so the notice is delivered at once and the
    // queue ends up empty.
    open_error_page();
    // The versions 2.2 and 2.20 would be equal as numbers. Only a comparison of the text tells
    // them apart.
    install("tprof_220", "vn_tprof.so");
    install("trwin_full", "vn_trwin.so");
    LoadOutsideLibraries();
    EXPECT_FALSE(ProfileProxyLoaded());
    expect_no_profile(ActiveProfileLoader());
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(texts_of(0), (std::vector<std::string>{"VN_TPROF.DLL version mismatch.",
                                                     "  VSLDIAG.EXE expects version 2.2",
                                                     "  VN_TPROF.DLL reports version 2.20"}));
    EXPECT_EQ(notices, std::vector<uint32_t>{0});
    EXPECT_TRUE(QueuedOutsideLibraryErrors().empty());
    // The tree window is loaded even though the profile loader was turned down. State 2 comes from
    // the library, while the null window answers 0.
    EXPECT_EQ(GetTreeWindow()->RevisionState(), 2);
    EXPECT_TRUE(log.empty());
}

TEST_F(OutsideLibs, MatchingProfileLoaderGetsTheErrorList) {
    want("Yes");
    install("tprof_22", "vn_tprof.so");
    LoadOutsideLibraries();
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    EXPECT_STREQ(loader->Version(), "2.2");
    // As with the proxy, 1 shows that the error list reached the library. On a version mismatch it
    // would be 0.
    EXPECT_EQ(loader->GetTDF(), 1);
    char text[kProfileTextSize] = {};
    EXPECT_EQ(loader->GetStationParameterString("TestType", text), 1);
    EXPECT_STREQ(text, "Burn");
    EXPECT_EQ(errors.Count(), 0u);
    EXPECT_EQ(GetTreeWindow()->RevisionState(), 0);  // no tree library: the null window
}

// Adds the engine and a set of test records to the fixture, because the profile loader checks the
// entries of its test list against the tests that exist.
class ProfileTestList : public OutsideLibs, protected TestPageRecords {
protected:
    void SetUp() override {
        OutsideLibs::SetUp();
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        AddRecords();
    }
    // Runs in the reverse order of SetUp: the libraries go first, while the engine and the utility
    // library still work.
    void TearDown() override {
        OutsideLibs::TearDown();
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
    }
    // The tests the loader hands out as the record list asks for them:
    // "keyword#record number", in order.
    static std::vector<std::string> HandedOut(TransDLLTestProfileLoader* loader) {
        // The loader takes addresses as 32-bit numbers, so the record and the two integers need
        // low memory. Locals on the stack would not do.
        auto* record = static_cast<TestInfoRecord*>(plat::low_alloc(sizeof(TestInfoRecord)));
        auto* scratch = static_cast<int32_t*>(plat::low_alloc(2 * sizeof(int32_t)));
        std::vector<std::string> out;
        // The first integer holds the previous result, and -1 asks for the first test. The second
        // receives the number of the test handed out.
        scratch[0] = -1;
        // Stops a loader that never answers -1. The longest list used here has three tests, so ten
        // rounds are ample.
        for (int guard = 0; guard < 10; ++guard) {
            *record = TestInfoRecord{};
            scratch[1] = 0;
            const int32_t next = loader->GetNextProfiledTest(plat::low_addr(record), plat::low_addr(&scratch[0]),
                                                             plat::low_addr(&scratch[1]), 0);
            if (next == -1) break;
            out.push_back(std::string(record->TestKeyword) + "#" + std::to_string(scratch[1]));
            // Each result is handed back on the next call, which is how the loader knows where to
            // go on.
            scratch[0] = next;
        }
        plat::low_free(scratch);
        plat::low_free(record);
        return out;
    }
};

TEST_F(ProfileTestList, HandsOutTheListedTestsAndNoneOfAMissingOrBadList) {
    want("Yes");
    install("tprof_22", "vn_tprof.so");
    LoadOutsideLibraries();
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    // The loader reports itself as loaded before any list file exists; the list is read only when
    // tests are asked for.
    ASSERT_EQ(loader->IsDiagExecModuleLoaded(), 1);
    struct Case {
        const char* name;
        std::string text;  // nothing written when "-"
        std::vector<std::string> tests;
        std::string said;
    };
    // The numbers equal the line in the file: remarks and blank lines count, so Long is 4 and Asks
    // is 6. An unknown test is left out alone, but a malformed or overlong line drops the whole
    // list. The limit is 255 characters: "DEV, Quick" with 245 blanks is 10 + 245 = 255 and
    // passes, while "DEV, " with 251 letters is 256 and fails, with or without a line end.
    const std::vector<Case> cases = {
        {"good", "DEV, Quick\n; a remark\n\n  DEV,Long  \nDEV, Nope\nDEV, Asks", {"Quick#1", "Long#4", "Asks#6"},
         "VN_TPROF.DLL: VN_TPROF.TXT line 5: no test DEV, Nope; left out\n"},
        {"missing", "-", {}, "VN_TPROF.DLL: no test list VN_TPROF.TXT in the working folder; no tests\n"},
        {"empty", "; nothing\n", {}, "VN_TPROF.DLL: VN_TPROF.TXT lists no test\n"},
        {"no comma", "DEV, Quick\nDEV Long\n", {}, "VN_TPROF.DLL: VN_TPROF.TXT: line 2 is not \"DEVICE, TEST\"; no tests\n"},
        {"no device", ", Quick\n", {}, "VN_TPROF.DLL: VN_TPROF.TXT: line 1 is not \"DEVICE, TEST\"; no tests\n"},
        {"no test", "DEV,  \n", {}, "VN_TPROF.DLL: VN_TPROF.TXT: line 1 is not \"DEVICE, TEST\"; no tests\n"},
        {"longest line", "DEV, Quick" + std::string(245, ' '), {"Quick#1"}, ""},
        {"line too long", "DEV, Quick\nDEV, " + std::string(251, 'x') + "\n", {},
         "VN_TPROF.DLL: VN_TPROF.TXT: line 2 is longer than 255 characters; no tests\n"},
        {"too long at the end", "DEV, " + std::string(251, 'x'), {},
         "VN_TPROF.DLL: VN_TPROF.TXT: line 1 is longer than 255 characters; no tests\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "missing" case would find the list written by the case before it.
        fs::remove(file("VN_TPROF.TXT"));
        if (c.text != "-") std::ofstream(file("VN_TPROF.TXT")) << c.text;
        testing::internal::CaptureStderr();
        const std::vector<std::string> tests = HandedOut(loader);
        // An exact comparison, so a message must appear once per list. In the first case the
        // loader is called four times, yet the unknown test is reported a single time.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(tests, c.tests);
    }
    // The list is read again for every record list: a file put in later counts.
    std::ofstream(file("VN_TPROF.TXT")) << "dev, long\n";
    // Lower case still finds the test. Long is now number 1, because it stands on the first line
    // of this file.
    EXPECT_EQ(HandedOut(loader), std::vector<std::string>{"Long#1"});
}

// A library that lacks Get is still used as long as Create works. The missing function is logged
// under the library's name and the real tree window is in place.
TEST_F(OutsideLibs, TreeWindowWithoutGetStillComesThroughCreate) {
    want("Yes");
    install("trwin_noget", "vn_trwin.so");
    LoadOutsideLibraries();
    EXPECT_EQ(GetTreeWindow()->RevisionState(), 2);
    EXPECT_TRUE(GetTreeWindow()->SelectDevices(&log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].source, "VN_TRWIN.DLL");
    EXPECT_EQ(log[0].text,
              "The following function(s) could not be loaded from VN_TRWIN.DLL: \nGetYou must reinstall Velmoria.");
}

TEST_F(OutsideLibs, ThrownExceptionIsReportedAndLeavesTheNullLoader) {
    want("Yes");
    install("tprof_throws", "vn_tprof.so");
    LoadOutsideLibraries();
    expect_no_profile(ActiveProfileLoader());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No profile station configured");
    EXPECT_EQ(boxes[0].caption, "Program Exception");
    // Tests the icon bit alone, so other flags on the box are free to change.
    EXPECT_EQ(boxes[0].flags & plat::kMbIconError, plat::kMbIconError);
}

TEST_F(OutsideLibs, DebugWindowTakesTheLoader) {
    want("Yes");
    install("dbwin", "vn_dbwin.so");
    install("tprof_22", "vn_tprof.so");
    LoadOutsideLibraries();
    VDebugWindow* debug = GetDebugWindow();
    EXPECT_EQ(debug->Run(), 0);
    // The debug window is not given the loader during loading. Run() answers 0 until the loader is
    // handed over here, and 1 afterwards.
    debug->TakeProfileLoader(ActiveProfileLoader());
    EXPECT_EQ(debug->Run(), 1);
}

TEST_F(OutsideLibs, LibraryOthersCanWriteIsRefused) {
    want("Yes");
    install("tprof_22", "vn_tprof.so");
    // Adds a single permission bit and keeps the others. The version matches and the setting is
    // on, so this bit is the only reason to refuse the library.
    fs::permissions(file("libs/vn_tprof.so"), fs::perms::others_write, fs::perm_options::add);
    LoadOutsideLibraries();
    expect_no_profile(ActiveProfileLoader());
    // An assertion and not an expectation, because the next lines read the first log entry.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].source, "VN_TPROF.DLL");
    // Looks for the reason only, which leaves the rest of the message free to change.
    EXPECT_NE(log[0].text.find("writable by other users"), std::string::npos);
}

}  // namespace
