// The application object: the session's decisions, the command table and the
// information categories, with the run's parts and the window replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "application.h"
#include "error_record.h"
#include "inventory.h"
#include "module_table.h"
#include "headless_host.h"
#include "run_host.h"
#include "startup.h"
#include "test_session.h"
#include "vsl_testing.h"
#include "zvx_eng.h"

namespace {

namespace fs = std::filesystem;

class RecordingHost : public HeadlessHost {
public:
    RecordingHost() : HeadlessHost(stderr) {}
    // The text is noted before the base class answers, so the return value stays the headless
    // host's own.
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags) override {
        boxes.push_back(text);
        return HeadlessHost::MessageBox(owner, text, caption, flags);
    }
    void SetCategoryButtons(const std::vector<int32_t>& rows) override { buttons = rows; }
    // One caption is added per showing, so the size of shown counts how often the window was
    // redrawn, even for the same category. Of the texts only the latest is kept.
    void ShowCategoryWindow(const std::string& caption, const std::string& text) override {
        shown.push_back(caption);
        lastText = text;
    }
    void SelectPage(uint32_t command) override { pages.push_back(command); }

    std::vector<std::string> boxes;
    std::vector<int32_t> buttons;
    std::vector<std::string> shown;
    std::string lastText;
    std::vector<uint32_t> pages;
};

// Replaces the parts that mark, launch and save a run. Nearly every call goes into one shared
// list, which lets a test compare the order of different kinds of calls and not just their number.
class FakeParts : public fe::ZVXRunParts {
public:
    int32_t MarkSelectedTests() override {
        calls.push_back("mark");
        return marked;
    }
    void SelectAllTests() override { calls.push_back("select all"); }
    void DisableTestControls() override { calls.push_back("disable"); }
    void EnableTestControls() override { calls.push_back("enable"); }
    // duringRun is called from inside the launch, while the application still counts itself as
    // testing. A test that needs to act in the middle of a run hooks in here, and must set the
    // function before Run.
    void LaunchTests(plat::Window client) override {
        calls.push_back("launch");
        EXPECT_NE(client, 0u);
        if (duringRun) duringRun();
    }
    int32_t RunResult() override { return 1; }
    bool SaveLogPage(const std::string& path) override {
        calls.push_back("log " + path);
        return true;
    }
    // Packs the three parts of an error code into one decimal number: 14, 3 and 20 give 14 * 10000
    // + 3 * 100 + 20 = 140320. This stays readable as long as the second and third parts are below
    // 100.
    void ReportError(std::unique_ptr<ZVXErrorClass> record) override {
        codes.push_back(record->GetCodePart1() * 10000 + record->GetCodePart2() * 100 + record->GetCodePart3());
    }

    // The count that marking reports. The default 1 lets a run start; a test sets 0 to play the
    // case with nothing checked.
    int32_t marked = 1;
    std::vector<std::string> calls;
    std::vector<int32_t> codes;
    std::function<void()> duringRun;
};

class Application : public vsltest::IsolatedTest {
protected:
    // The module table is emptied before the engine starts, so modules of an earlier test cannot
    // show up in this one. The host is installed before the session is shown, since showing it
    // needs the host.
    void SetUp() override {
        ResetModuleTable();
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        InstallRunHost(&host_);
        vsltest::ShowSession(session_, host_);
    }
    // Undoes SetUp in reverse. The installed pointer refers to a member of this fixture and would
    // dangle in the next test if it stayed.
    void TearDown() override {
        InstallRunHost(nullptr);
        UninitializeEngineDLL();
    }
    // Gives the category rows data in the summary and detail buffers.
    void Data(std::initializer_list<int32_t> rows) {
        // An item is tied to its row by one bit, so row 4 uses the mask 0x10. The buffers are
        // built once, after the last item is in; before that the rows have no text to find.
        for (int32_t row : rows) fe::AddItemTextText(1u << row, false, "Label", "Value", 1);
        BuildBuffersEx();
    }
    // A session as the program runs it; `parts` stays owned by the app.
    int32_t Session(FakeParts*& parts) {
        // The raw pointer is taken before ownership moves into the application. It can be read
        // after Run returns because app_ keeps the application, and so the parts, alive until the
        // next assignment or the end of the test.
        auto owned = std::make_unique<FakeParts>();
        parts = owned.get();
        app_ = std::make_unique<ZVXApplication>(session_, "Velmoria 4.15 A", host_);
        app_->SetRunParts(std::move(owned));
        return app_->Run();
    }

    FrontEndSession session_;
    RecordingHost host_;
    std::unique_ptr<ZVXApplication> app_;
};

// Only rows 1, 4 and 13 get data, which leaves gaps between them and one empty row, 14, behind the
// last. Moving forward and back must jump the gaps and wrap at both ends.
TEST_F(Application, CategoriesSkipRowsWithoutDataAndWrap) {
    Data({1, 4, 13});
    ZVXApplication app(session_, "T", host_);
    app.RefreshCategoryButtons();
    // Separators and the previous/next buttons always; categories only with data.
    EXPECT_EQ(host_.buttons, (std::vector<int32_t>{1, 4, 13, -1, 15, 16, -1}));

    // These direct calls change the current row without showing anything: the list of shown
    // captions further down holds just the two entries made by commands.
    app.SetCategory(13);
    app.NextCategory();  // 14 has no buffer: wraps to the first row with data
    EXPECT_EQ(app.GetCategory(), 1);
    app.PreviousCategory();
    EXPECT_EQ(app.GetCategory(), 13);

    // F6 through the command table shows the category, forced.
    ASSERT_TRUE(app.Command(fe::CM_NEXT_CATEGORY));
    // The row was 13 before the command, so this is the wrap again, now by way of the command
    // table. The key command after it moves from 1 past the empty rows 2 and 3 to 4.
    EXPECT_EQ(app.GetCategory(), 1);
    ASSERT_TRUE(app.Command(fe::CM_KEY_NEXT_CATEGORY));
    EXPECT_EQ(app.GetCategory(), 4);
    EXPECT_EQ(host_.shown, (std::vector<std::string>{"Asset Control", "Storage"}));
    EXPECT_NE(host_.lastText.find("Value"), std::string::npos);

    // A category command for the row already shown does nothing unless forced.
    ASSERT_TRUE(app.Command(6025));
    // Command 6025 stands for row 4, the current one, as 6027 stands for row 6 in the information
    // level test. The count stays at two, so the window was not redrawn.
    EXPECT_EQ(host_.shown.size(), 2u);
    ASSERT_TRUE(app.Command(fe::CM_REFRESH_CATEGORY));
    EXPECT_EQ(host_.shown.size(), 2u);
}

// With every row empty the search has no row to stop at. It must give up after one round and leave
// the category at 3; a search that only looked for data would loop forever.
TEST_F(Application, NoDataAnywhereStopsAfterOneRound) {
    BuildBuffersEx();
    ZVXApplication app(session_, "T", host_);
    app.SetCategory(3);
    app.NextCategory();
    EXPECT_EQ(app.GetCategory(), 3);
    app.PreviousCategory();
    EXPECT_EQ(app.GetCategory(), 3);
    app.SetInfoLevel(1);
    EXPECT_EQ(app.GetInfoLevel(), 1);
}

// Changing the level alters the text of the row on display, so the change has to redraw the row
// although it is already current. Asking for the level that is already set must not redraw, which
// the unchanged count proves.
TEST_F(Application, InformationLevelCommands) {
    Data({6});
    ZVXApplication app(session_, "T", host_);
    ASSERT_TRUE(app.Command(6027));  // Memory
    ASSERT_EQ(host_.shown.size(), 1u);
    app.Command(fe::CM_LESS_INFO);  // already less: nothing
    EXPECT_EQ(host_.shown.size(), 1u);
    app.Command(fe::CM_MORE_INFO);  // re-shown although it is the current row
    EXPECT_EQ(app.GetInfoLevel(), 1);
    EXPECT_EQ(host_.shown.size(), 2u);
    app.Command(fe::CM_MORE_INFO);
    EXPECT_EQ(host_.shown.size(), 2u);
}

TEST_F(Application, ProfileRunButtonOnlyWithFactoryPrompts) {
    Data({0});
    // The setting has to be in the file before the application is made, as IsFactoryPrompts is
    // asked right afterwards. The profile button then comes last in the row, where the first test,
    // without the setting, ends in a separator.
    std::ofstream(file("VSLDIAG.INI")) << "[Diagnostics]\nFactoryPrompts=Yes\n";
    ZVXApplication app(session_, "T", host_);
    EXPECT_TRUE(app.IsFactoryPrompts());
    app.RefreshCategoryButtons();
    EXPECT_EQ(host_.buttons.back(), fe::kProfileButtonRow);
}

// With no start option and no operator, Run has to come back by itself with the normal quit code.
// An empty call list shows that not even the controls were touched.
TEST_F(Application, PlainSessionWithoutOperatorEndsAsNormalQuit) {
    FakeParts* parts = nullptr;
    EXPECT_EQ(Session(parts), kNormalQuitCode);
    EXPECT_TRUE(parts->calls.empty());  // nothing started by itself
    EXPECT_FALSE(app_->IsAutoRun());
}

TEST_F(Application, StartOnLoadRunsOnceAndExitsWhenDone) {
    // The options are set before Session builds and runs the application, since the automatic
    // start is decided inside Run.
    session_.settings.options.audit.startOnLoad = true;
    session_.settings.options.audit.exitWhenDone = true;
    session_.settings.options.audit.selectAll = true;
    session_.settings.options.auditPath = "C:\\AUDIT\\";
    session_.settings.options.logSaveFile = "run.log";
    FakeParts* parts = nullptr;
    EXPECT_EQ(Session(parts), kNormalQuitCode);
    EXPECT_TRUE(app_->IsAutoRun());
    // The exact order matters: controls go off before the tests are selected and marked, go off
    // again before the launch, and come back after it. The log is saved last, under the audit path
    // and file name simply joined, so the path must already end in a backslash.
    EXPECT_EQ(parts->calls, (std::vector<std::string>{"disable", "select all", "mark", "disable", "launch", "enable",
                                                      "log C:\\AUDIT\\run.log"}));
    EXPECT_EQ(host_.pages, std::vector<uint32_t>{fe::CM_TAB_STATUS});
}

// Marking returns 0 in both halves. In the first the run is refused with a box and the program
// still ends normally; in the second the remote switch alone starts the run, without startOnLoad.
TEST_F(Application, NothingMarkedIsRefusedExceptInRemoteMode) {
    session_.settings.options.audit.startOnLoad = true;
    FakeParts* parts = nullptr;
    auto refused = std::make_unique<FakeParts>();
    refused->marked = 0;
    FakeParts* r = refused.get();
    app_ = std::make_unique<ZVXApplication>(session_, "T", host_);
    app_->SetRunParts(std::move(refused));
    EXPECT_EQ(app_->Run(), kNormalQuitCode);
    EXPECT_EQ(std::count(r->calls.begin(), r->calls.end(), "launch"), 0);
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0], "At least one test must be checked, before testing can begin");

    // Remote mode takes its list from the remote test file: no refusal, and
    // the program ends after the run.
    session_.settings.options = CommandLineOptions{};
    // Replacing the options first drops startOnLoad from the first half, so a launch below can
    // only come from remote mode.
    session_.settings.options.remoteMode = true;
    host_.boxes.clear();
    auto remote = std::make_unique<FakeParts>();
    remote->marked = 0;
    parts = remote.get();
    // This assignment destroys the first application together with its parts, so r must not be
    // used from here on.
    app_ = std::make_unique<ZVXApplication>(session_, "T", host_);
    app_->SetRunParts(std::move(remote));
    EXPECT_EQ(app_->Run(), kNormalQuitCode);
    EXPECT_EQ(std::count(parts->calls.begin(), parts->calls.end(), "launch"), 1);
    EXPECT_TRUE(host_.boxes.empty());
}

// The attempts to leave are made inside the launch, the one moment when testing is surely under
// way. Exit as a command and closing the window are two separate ways out, and each has to bring
// its own box.
TEST_F(Application, ExitAndCloseDuringRunAreRefused) {
    session_.settings.options.audit.startOnLoad = true;
    FakeParts* parts = nullptr;
    auto owned = std::make_unique<FakeParts>();
    parts = owned.get();
    app_ = std::make_unique<ZVXApplication>(session_, "T", host_);
    ZVXApplication* app = app_.get();
    // Starts as true so that only the refusal inside the run can turn it to false.
    bool closable = true;
    // The function holds references to locals of this test. That works because Run calls it and
    // returns before the test ends.
    parts->duringRun = [&] {
        EXPECT_TRUE(app->IsTesting());
        app->Command(fe::CM_EXIT);
        closable = app->CanClose();
        // Lets a quit request that was merely posted take effect now. Without it the check on
        // Finished could pass although the exit command had got through.
        plat::pump_messages();
        EXPECT_FALSE(app->Finished());
    };
    app_->SetRunParts(std::move(owned));
    EXPECT_EQ(app_->Run(), kNormalQuitCode);
    EXPECT_FALSE(closable);
    ASSERT_EQ(host_.boxes.size(), 2u);
    EXPECT_EQ(host_.boxes[0], "Please abort testing before exiting");
    EXPECT_EQ(host_.boxes[1], "Please abort testing before exiting");
    // The refusal must end with the run, or the window could not be closed any more.
    EXPECT_TRUE(app->CanClose());
}

TEST_F(Application, SimulatedFaultsReportFrontEndErrors) {
    auto owned = std::make_unique<FakeParts>();
    FakeParts* parts = owned.get();
    ZVXApplication app(session_, "T", host_);
    app.SetRunParts(std::move(owned));
    // The command ids are consecutive and so are the last parts of the reported codes: the first
    // id gives 140320, the next 140321, up to 140324.
    for (uint32_t id = fe::CM_SIMULATE_FAULT_FIRST; id <= fe::CM_SIMULATE_FAULT_LAST; ++id) EXPECT_TRUE(app.Command(id));
    EXPECT_EQ(parts->codes, (std::vector<int32_t>{140320, 140321, 140322, 140323, 140324}));
    // The return value tells whether the command is known, not whether something happened: the
    // ignored command is taken without effect, while 12345 is in no table and gives false.
    EXPECT_TRUE(app.Command(fe::CM_IGNORED));
    EXPECT_FALSE(app.Command(12345));
}

// The name is cut after 19 characters, at "long" from "longer", and a null pointer clears the
// label instead of keeping the old one.
TEST_F(Application, RunLabelKeepsNineteenCharacters) {
    ZVXApplication app(session_, "T", host_);
    app.SetRunLabel("A profile name longer than nineteen");
    EXPECT_STREQ(app.GetRunLabel(), "A profile name long");
    app.SetRunLabel(nullptr);
    EXPECT_STREQ(app.GetRunLabel(), "");
}

// The setting is compared with its exact spelling. A missing value or "No" deletes the file, while
// "no" in lower case counts as anything but "No" and keeps it.
TEST_F(Application, ConfigurationFileOfEarlierSessionIsDeletedUnlessKept) {
    struct Case {
        const char* ini;
        bool kept;
    };
    for (const Case& c : {Case{"", false}, Case{"[Diagnostics]\nKeepConfig=No\n", false},
                          Case{"[Diagnostics]\nKeepConfig=Yes\n", true}, Case{"[Diagnostics]\nKeepConfig=no\n", true}}) {
        SCOPED_TRACE(c.ini);
        // Both files are written anew in every round, since the session before may have deleted or
        // rewritten them.
        std::ofstream(file("VSLDIAG.INI")) << c.ini;
        std::ofstream(file("ACT_CFG.INI")) << "[Memory]\nTotal=1\n";
        FakeParts* parts = nullptr;
        Session(parts);
        // Identification writes the file anew; only the earlier items tell.
        std::ifstream in(file("ACT_CFG.INI"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("Total=1") != std::string::npos, c.kept) << text;
    }
}

}  // namespace
