// Unattended runs of the sample module through the dispatcher, the Status
// page's model and the headless host: passes, failures, stop on error, the
// remote list and its abort, conflicts between running tests and the
// heartbeat watch, each checked in the engine's counters and the status and
// trace files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application.h"
#include "contract/message_area.h"
#include "data_collection.h"
#include "disk_data_log.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "error_page.h"
#include "module_table.h"
#include "platform/clock.h"
#include "platform/shutdown.h"
#include "platform/windows.h"
#include "outside_libs.h"
#include "headless_host.h"
#include "run_host.h"
#include "run_parts.h"
#include "scripted_profile.h"
#include "startup.h"
#include "status_page_model.h"
#include "test_session.h"
#include "tests_page_model.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

namespace fs = std::filesystem;

// Engine record indices of the sample module (one module loaded).
constexpr int32_t kQuick0 = 1, kSoak0 = 2, kEstimate0 = 3, kQuick1 = 5, kSoak1 = 6;

// The headless host, recording what a run shows.
class DispatcherHost : public HeadlessHost {
public:
    DispatcherHost() : DispatcherHost(std::tmpfile()) {}
    explicit DispatcherHost(std::FILE* out) : HeadlessHost(out), out_(out) {}
    ~DispatcherHost() override { std::fclose(out_); }
    // What the headless host printed.
    std::string Printed() const {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out_)) text += buffer;
        std::fseek(out_, 0, SEEK_END);
        return text;
    }
    std::FILE* out_;
    void AddStatusLine(const std::string& text) override {
        lines.push_back(text);
        HeadlessHost::AddStatusLine(text);
    }
    void SetOverallStatus(const std::string& text) override {
        overall.push_back(text);
        HeadlessHost::SetOverallStatus(text);
    }
    void SetRunLine(const std::string& text) override {
        if (onRunLine) onRunLine(text);
    }
    void SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour) override {
        colours.insert(colour);
        HeadlessHost::SetSlotGauge(slot, percent, colour);
    }
    void RunEnded(int32_t result) override {
        ended.push_back(result);
        HeadlessHost::RunEnded(result);
    }
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags) override {
        boxes.push_back(caption + ": " + text);
        return HeadlessHost::MessageBox(owner, text, caption, flags);
    }
    int32_t AnswerTestPrompt(uint32_t message, const std::string& text) override {
        prompts.push_back(text);
        return operatorAnswer ? operatorAnswer : HeadlessHost::AnswerTestPrompt(message, text);
    }
    bool OperatorAnswers() const override { return operatorAnswer != 0; }
    bool Saw(const std::string& tail) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

    std::vector<std::string> lines, overall, prompts, boxes;
    std::vector<int32_t> ended;
    std::set<uint32_t> colours;
    int32_t operatorAnswer = 0;  // what an operator answers every prompt; 0: nobody is there
    std::function<void(const std::string&)> onRunLine;
};

class DispatcherRun : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        InstallRunHost(&host_);
        session_.Show(host_);
        errors_ = std::make_unique<ZVXErrorEventList>();
        SetModuleErrorList(errors_->RequestHandle());
    }
    void TearDown() override {
        if (window_) plat::destroy_window(window_);
        session_.DestroyDispatcher();
        UnloadModules();
        SetModuleFolder("");
        ResetModuleTable();
        for (uint32_t i = 0; i < errors_->Count(); ++i) delete errors_->At(i);
        errors_.reset();
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
        InstallRunHost(nullptr);
        plat::set_clock(nullptr);
    }

    // The sample module (and its copy under a second name), identified.
    void LoadSample(bool second = false) {
        LoadSampleModules(second);
        IdentifyModuleRows(ModuleIdentifyHost{});
    }
    void LoadSampleModules(bool second = false) {
        const std::string bin = VSL_FIXTURE_DIR;
        const std::string mods = dir() + "/mods";
        fs::create_directory(mods);
        chmod(mods.c_str(), 0700);
        for (const char* name : {"mod_smpa.so", "mod_smpb.so"}) {
            fs::copy_file(bin + "/" + name, mods + "/" + name, fs::copy_options::overwrite_existing);
            chmod((mods + "/" + name).c_str(), 0755);
        }
        ResetModuleTable();
        SetModuleFolder(mods);
        DLTableEntry* t = ModuleTable();
        for (int r = 0; r < kDLTableRows; ++r) t[r].fileName[0] = '\0';
        std::snprintf(t[0].fileName, sizeof t[0].fileName, "MOD_SMPA.DLL");
        std::snprintf(t[0].section, sizeof t[0].section, "Inspect");
        if (second) {
            std::snprintf(t[1].fileName, sizeof t[1].fileName, "MOD_SMPB.DLL");
            std::snprintf(t[1].section, sizeof t[1].section, "SCSI");
        }
        ASSERT_TRUE(LoadModules());
    }

    void Behave(const char* key, const char* behaviour) {
        ASSERT_TRUE(SaveZVXItemEx("Sample Behaviour", key, behaviour));
    }

    // The application's Begin Testing without a window: the Test page's
    // selection from the audit options, then one run.
    int32_t Run(AuditSettings audit = {}, const std::function<void(ZVXTestPageModel&)>& choose = {}) {
        session_.settings.options.audit = audit;
        page_ = std::make_unique<ZVXTestPageModel>(audit, false);
        if (audit.selectAll) page_->SelectAllTests();
        if (choose) choose(*page_);
        const int32_t marked = page_->MarkSelectedTests();
        DispatcherContext context;
        context.testPage = page_.get();
        context.errors = errors_.get();
        ZVXTestDispatcher& d = session_.CreateDispatcher(context);
        window_ = CreateTestMessageWindow(session_);
        errors_->SetWindow(window_);
        page_->DisableControls();
        d.LaunchTests(window_);
        page_->EnableControls();
        return marked;
    }

    ZVXTestDispatcher& D() { return *session_.dispatcher; }
    static int32_t Runs(int32_t engine) { return GetNumberOfTimesTestWasRunEx(engine); }
    static int32_t Errors(int32_t engine) { return GetNumberOfErrorsForTestEx(engine); }
    std::string Remote(const char* section, const char* key, const char* file = "VN_RSTAT.INI") {
        char text[257] = {};
        GetSavedRemoteItem(section, key, text, sizeof text, file);
        return text;
    }
    std::string Trace(const char* section, const char* key) {
        char text[257] = {};
        ReadIniString(section, key, "", text, sizeof text, ".\\VN_TEST.INI");
        return text;
    }

    // What one program start of a factory station ran and showed.
    struct StationSession {
        int32_t code = 0;
        bool quit = false;
        int32_t passNumber = 0;
        std::vector<int32_t> launched;
        std::vector<std::string> statuses;
        std::string dataLog;
    };
    // A factory station on the test's folder: the diskette, the station's
    // error path and the data-collection library with its equipment log.
    void PrepareStation(const char* factoryIni);
    // One program start on the folder, as far as a run needs it: a profile
    // run of `loops` passes over SMPPORT0 QUICK (ending as `port0` says),
    // SMPPORT1 QUICK (it asks for a power cycle) and SMPPORT0 ESTIMATE, in
    // remote mode, with the data log.
    void RunStation(bool first, const char* port0, int32_t loops, const std::map<std::string, int32_t>& numbers,
                    StationSession& result, const char* runLabel = "");
    std::string stationLibs_;

    std::shared_ptr<plat::ManualClock> clock_;
    DispatcherHost host_;
    vsltest::TestSession session_;
    std::unique_ptr<ZVXErrorEventList> errors_;
    std::unique_ptr<ZVXTestPageModel> page_;
    plat::Window window_ = 0;
};

TEST_F(DispatcherRun, OnePassOfTheQuickTestsPasses) {
    LoadSample();
    EXPECT_EQ(Run(), 3) << "quick tests: QUICK and ESTIMATE of port 0, QUICK of port 1";
    EXPECT_EQ(D().GetRunResult(), 1);
    EXPECT_EQ(D().GetRecordCount(), 3);
    for (int32_t e : {kQuick0, kEstimate0, kQuick1}) {
        EXPECT_EQ(Runs(e), 1) << e;
        EXPECT_EQ(Errors(e), 0) << e;
    }
    EXPECT_EQ(Runs(kSoak0), 0);
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(int32_t(D().Record(n)->TestStatus), kTestPassed);
        EXPECT_EQ(int32_t(D().Record(n)->OnePassTimeEstimate), D().Record(n)->TestEngineRecordNumber == kEstimate0 ? 90 : 1);
    }
    EXPECT_EQ(D().GetRunningCount(), 0);
    EXPECT_EQ(host_.ended, std::vector<int32_t>{1});
    EXPECT_TRUE(host_.Saw("Quick Check passed"));
    EXPECT_TRUE(host_.Saw("Testing Complete ***************"));
    EXPECT_EQ(host_.overall.back(), "3 of 3 tests complete");
    // Printed: a line per outcome, the pass and the result; no progress.
    const std::string printed = host_.Printed();
    EXPECT_NE(printed.find("Quick Check passed\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n3 of 3 tests complete\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Run result: passed\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n*************** Testing Complete ***************\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("% complete"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("tests currently executing"), std::string::npos) << printed;
    // The launch order is traced whatever the settings; no run status
    // without remote mode.
    EXPECT_EQ(Trace("TestOrder", "1"), "SMPPORT0,QUICK");
    EXPECT_FALSE(Trace("TestOrder", "3").empty());
    EXPECT_TRUE(Trace("TestOrder", "4").empty());
    EXPECT_EQ(Remote("Overall", "Status"), "");
    EXPECT_EQ(Remote("SMPPORT0:QUICK", "Status"), "");
    EXPECT_TRUE(page_->AreControlsEnabled());
}

// Several passes, and the trace of each record when tracing is on: the
// trace file is begun afresh at each pass.
TEST_F(DispatcherRun, SeveralPassesCountEveryRun) {
    LoadSample();
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "WriteVn_TestIni", "yes"));
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "NumberOfThreads", "1"));
    AuditSettings audit;
    audit.loops = 3;
    Run(audit);
    EXPECT_EQ(D().GetRunResult(), 1);
    EXPECT_EQ(D().GetPassNumber(), 3);
    for (int32_t e : {kQuick0, kEstimate0, kQuick1}) EXPECT_EQ(Runs(e), 3) << e;
    EXPECT_EQ(host_.overall.back(), "3 of 3 tests complete (loop 3 of 3)");
    EXPECT_EQ(Trace("TestOrder", "1"), "SMPPORT0,QUICK");
    EXPECT_TRUE(Trace("TestOrder", "DuplicateEntry").empty()) << "deleted at each new pass";
    EXPECT_EQ(Trace("MOD_SMPA.DLL,ESTIMATE", "TestEngineRecordNumber"), "3");
    EXPECT_EQ(Trace("MOD_SMPA.DLL,ESTIMATE", "MultiTaskMask"), "00000000");
}

// A pass count of 0 runs one pass; -1 runs pass after pass until the run is
// aborted (here by the operator's Cancel after the third pass began).
TEST_F(DispatcherRun, PassCountZeroRunsOnceAndMinusOneUntilAborted) {
    LoadSample();
    AuditSettings once;
    once.loops = 0;
    Run(once);
    EXPECT_EQ(D().GetPassNumber(), 1);
    EXPECT_EQ(Runs(kQuick0), 1);

    host_.onRunLine = [this](const std::string&) {
        if (session_.dispatcher->GetPassNumber() >= 3) session_.dispatcher->AbortTesting();
    };
    AuditSettings endless;
    endless.loops = -1;
    plat::destroy_window(window_);
    Run(endless);
    EXPECT_EQ(D().GetRunResult(), -1);
    EXPECT_EQ(D().GetPassNumber(), 3);
    EXPECT_GE(Runs(kQuick0), 3);
    EXPECT_TRUE(host_.Saw("Testing Aborted  ***************"));
}

// Without tracing the order section keeps earlier passes' entries and
// records the overwrites.
TEST_F(DispatcherRun, TestOrderKeepsEarlierPassesWithoutTracing) {
    LoadSample();
    AuditSettings audit;
    audit.loops = 2;
    Run(audit);
    EXPECT_EQ(Trace("TestOrder", "DuplicateEntry"), "3");
}

// Ways a test fails: an error report, a prompt its operator answers No,
// and a thread that ends without an outcome. The run goes on and fails. A
// prompt nobody answers gives no verdict: the test ends aborted, and the
// failure it then reports is not the device's.
TEST_F(DispatcherRun, FailingTestsFailTheRunButNotTheOthers) {
    struct Case {
        const char* behaviour;
        int32_t operatorAnswer;  // 0: nobody there
        int32_t status;
    };
    for (const Case c : {Case{"fail", 0, kTestFailed}, Case{"prompt", kAnswerNo, kTestFailed},
                         Case{"silent", 0, kTestFailed}, Case{"prompt", kAnswerYes, kTestPassed},
                         Case{"prompt", 0, kTestCancelled}}) {
        SCOPED_TRACE(std::string(c.behaviour) + " answered " + std::to_string(c.operatorAnswer));
        TearDown();
        SetUp();
        LoadSample();
        Behave("SMPPORT1.QUICK", c.behaviour);
        host_.operatorAnswer = c.operatorAnswer;
        host_.prompts.clear();
        host_.ended.clear();
        host_.lines.clear();
        fs::remove(dir() + "/VSLERR.INI");
        Run();
        const bool failed = c.status == kTestFailed;
        EXPECT_EQ(D().GetRunResult(), failed ? 0 : 1);
        EXPECT_EQ(host_.ended, std::vector<int32_t>{failed ? 0 : 1});
        EXPECT_EQ(Runs(kQuick1), c.status == kTestCancelled ? 0 : 1);
        EXPECT_EQ(Errors(kQuick1), failed ? 1 : 0);
        EXPECT_EQ(host_.Saw("Sample Port 1: Quick Check aborted: no operator answered its question"),
                  c.status == kTestCancelled);
        EXPECT_EQ(D().AbortedCount(), c.status == kTestCancelled ? 1 : 0);
        // What the test said is not shown as a fault of its device.
        if (c.status == kTestCancelled) EXPECT_FALSE(fs::exists(dir() + "/VSLERR.INI"));
        EXPECT_EQ(Runs(kQuick0), 1);
        EXPECT_EQ(Errors(kQuick0), 0);
        EXPECT_EQ(Runs(kEstimate0), 1);
        EXPECT_EQ(host_.prompts.size(), std::string(c.behaviour) == "prompt" ? 1u : 0u);
        for (int32_t n = 0; n < D().GetRecordCount(); ++n)
            EXPECT_EQ(int32_t(D().Record(n)->TestStatus), D().Record(n)->TestEngineRecordNumber == kQuick1 ? c.status : kTestPassed);
        if (std::string(c.behaviour) == "fail") {
            EXPECT_TRUE(host_.Saw("Testing Complete ***************"));
            // Unattended without a profile: the failure goes to VSLERR.INI.
            EXPECT_NE(vsltest::ReadFile(dir() + "/VSLERR.INI").find("test failed, error code: 004004005"), std::string::npos);
        }
    }
}

// The first failure stops the launching; the run ends complete, not aborted,
// with its failed result.
TEST_F(DispatcherRun, StopOnFirstErrorEndsTheRunFailed) {
    LoadSample();
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "NumberOfThreads", "1"));
    Behave("SMPPORT0.QUICK", "fail");
    AuditSettings audit;
    audit.stopOnFirstError = 1;
    audit.loops = 2;
    Run(audit);
    EXPECT_EQ(D().GetRunResult(), 0);
    EXPECT_EQ(host_.ended, std::vector<int32_t>{0});
    EXPECT_TRUE(host_.Saw("Testing Complete ***************"));
    EXPECT_FALSE(host_.Saw("Testing Aborted  ***************"));
    EXPECT_EQ(Runs(kQuick0), 1);
    EXPECT_EQ(Errors(kQuick0), 1);
    EXPECT_EQ(Runs(kEstimate0), 0);
    EXPECT_EQ(Runs(kQuick1), 0);
    EXPECT_EQ(D().GetPassNumber(), 1);
    EXPECT_EQ(Trace("TestOrder", "1"), "SMPPORT0,QUICK");
    EXPECT_TRUE(Trace("TestOrder", "2").empty()) << "nothing launched after the failure";
}

// The remote list: a name with or without the blank after its comma names
// its test; entries without a test part or with an unknown name are passed
// over and told; the run status file follows every test to its end.
TEST_F(DispatcherRun, RemoteModeRunsTheRemoteList) {
    LoadSample();
    std::ofstream("VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=7\n1=SMPPORT0, QUICK\n2=SMPPORT9\n"
                                     "3=SMPPORT0,ESTIMATE\n4=SMPPORT1, QUICK\n5=, QUICK\n6=SMPPORT1,\n"
                                     "01=SMPPORT0, ESTIMATE\nTestType=0\n";
    session_.settings.options.remoteMode = true;
    AuditSettings audit;
    session_.settings.options.audit = audit;
    page_ = std::make_unique<ZVXTestPageModel>(audit, false);
    DispatcherContext context;
    context.testPage = page_.get();
    context.errors = errors_.get();
    session_.CreateDispatcher(context);
    window_ = CreateTestMessageWindow(session_);
    D().LaunchTests(window_);

    EXPECT_EQ(D().GetRunResult(), 1);
    ASSERT_EQ(D().GetRecordCount(), 3);
    EXPECT_STREQ(D().GetTestKeyword(1), "ESTIMATE");
    EXPECT_STREQ(D().GetDeviceName(2), "SMPPORT1");
    EXPECT_EQ(Runs(kQuick0), 1);
    EXPECT_EQ(Runs(kQuick1), 1);
    EXPECT_EQ(Runs(kEstimate0), 1);
    for (const char* told : {"VN_RTEST.INI [Remote Tests] 2=SMPPORT9: not \"DEVICE, TEST\"; left out",
                             "VN_RTEST.INI [Remote Tests] 5=, QUICK: not \"DEVICE, TEST\"; left out",
                             "VN_RTEST.INI [Remote Tests] 6=SMPPORT1,: not \"DEVICE, TEST\"; left out"})
        EXPECT_TRUE(host_.Saw(told)) << told;
    EXPECT_EQ(Remote("Overall", "Status"), "Passed");
    EXPECT_EQ(Remote("Overall", "NumberOfTests"), "3");
    EXPECT_EQ(Remote("Overall", "CompletedTests"), "3");
    EXPECT_EQ(Remote("Overall", "PercentComplete"), "100");
    for (const char* section : {"SMPPORT0:QUICK", "SMPPORT0:ESTIMATE", "SMPPORT1:QUICK"}) {
        EXPECT_EQ(Remote(section, "Status"), "Passed") << section;
        EXPECT_EQ(Remote(section, "TestComplete"), "1");
        EXPECT_EQ(Remote(section, "CurrentlyTesting"), "0");
        EXPECT_EQ(Remote(section, "PercentComplete"), "100");
    }
    EXPECT_EQ(Remote("Overall", "TestsLaunched", "VN_RERR.INI"), "1");
}

// A remote list that names nothing (or a malformed file) refuses the run and
// says so in both files.
TEST_F(DispatcherRun, RemoteRunWithoutTestsIsRefused) {
    LoadSample();
    for (const char* content : {"[Remote Tests]\nNumberOfTests=2\n1=SMPPORT0\n2=NOPE, QUICK\n",
                                "garbage without sections\n=\n[Remote Tests\nNumberOfTests=-5\n",
                                "[Remote Tests]\nNumberOfTests=99999999999\n"}) {
        SCOPED_TRACE(content);
        std::ofstream("VN_RTEST.INI") << content;
        fs::remove("VN_RERR.INI");
        session_.settings.options.remoteMode = true;
        session_.CreateDispatcher();
        if (!window_) window_ = CreateTestMessageWindow(session_);
        host_.ended.clear();
        D().LaunchTests(window_);
        EXPECT_EQ(D().GetRunResult(), 0);
        EXPECT_EQ(host_.ended, std::vector<int32_t>{0});
        EXPECT_EQ(Remote("Overall", "TestsLaunched", "VN_RERR.INI"), "0");
        EXPECT_EQ(Remote("Overall", "Error", "VN_RERR.INI"), "No tests have been selected or tests are not available");
        EXPECT_EQ(Remote("Overall", "Status"), "Failed");
        EXPECT_EQ(Runs(kQuick0), 0);
    }
}

// Two soak tests run side by side; the tests of their devices wait, so no
// two tests of one device ever run together. The controlling process then
// aborts through the run status file: the run ends aborted, and nothing
// reads as passed.
TEST_F(DispatcherRun, RemoteAbortStopsConcurrentTestsWithConflicts) {
    LoadSample();
    std::ofstream("VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=4\n1=SMPPORT0, SOAK\n2=SMPPORT1, SOAK\n"
                                     "3=SMPPORT0, ESTIMATE\n4=SMPPORT1, QUICK\n";
    session_.settings.options.remoteMode = true;
    int32_t most = 0;
    bool overlap = false;
    std::set<std::string> runLines;
    host_.onRunLine = [&](const std::string& text) {
        runLines.insert(text);
        ZVXTestDispatcher* d = session_.dispatcher;
        if (!d) return;
        most = std::max(most, d->GetRunningCount());
        std::set<std::pair<int32_t, uint32_t>> devices;
        for (int32_t i = 0; i < d->GetRunningCount(); ++i) {
            const DispatcherTestRecord* r = d->Record(d->Slot(i).record);
            const int32_t id = r->DeviceId;
            const uint32_t entry = r->DLEntryPoint;
            overlap = overlap || !devices.insert({id, entry}).second;
        }
        if (d->GetRunningCount() == 2) SaveRemoteItem("Overall", "AbortTesting", "1", "VN_RSTAT.INI");
    };
    session_.CreateDispatcher();
    window_ = CreateTestMessageWindow(session_);
    D().LaunchTests(window_);

    EXPECT_EQ(most, 2);
    EXPECT_FALSE(overlap);
    // The line counts its tests in the right number.
    EXPECT_TRUE(runLines.count("2 tests currently executing"));
    EXPECT_TRUE(runLines.count("1 test currently executing"));
    EXPECT_FALSE(runLines.count("1 tests currently executing"));
    EXPECT_EQ(D().GetRunResult(), -1);
    EXPECT_TRUE(D().IsAborted());
    EXPECT_EQ(host_.ended, std::vector<int32_t>{-1});
    EXPECT_TRUE(host_.Saw("Testing Aborted  ***************"));
    EXPECT_EQ(int32_t(D().Record(0)->TestStatus), kTestCancelled);
    EXPECT_EQ(int32_t(D().Record(1)->TestStatus), kTestCancelled);
    // Stopped, the two soaks were not tested, nor did they complete.
    EXPECT_EQ(Runs(kSoak0), 0);
    EXPECT_EQ(Runs(kSoak1), 0);
    EXPECT_EQ(GetTimeForTestEx(kSoak0), 0);
    EXPECT_EQ(Errors(kSoak0), 0);
    EXPECT_EQ(Runs(kEstimate0), 0);
    EXPECT_EQ(Runs(kQuick1), 0);
    EXPECT_EQ(Remote("Overall", "Status"), "Canceled");
    EXPECT_EQ(Remote("Overall", "CompletedTests"), "0");
    EXPECT_EQ(Remote("Overall", "PercentComplete"), "0");
    EXPECT_NE(host_.Printed().find("Ended: Sample Port 0: Soak Canceled ("), std::string::npos) << host_.Printed();
    EXPECT_EQ(Remote("SMPPORT0:SOAK", "Status"), "Canceled");
    EXPECT_EQ(Remote("SMPPORT0:SOAK", "TestComplete"), "1");
    EXPECT_EQ(Remote("SMPPORT0:ESTIMATE", "Status"), "Canceled") << "never run, never passed";
    EXPECT_EQ(Remote("SMPPORT0:ESTIMATE", "TestComplete"), "0");
}

// An abort after a test failed ends the run aborted, and the run status
// says it failed: an abort never hides a failure.
TEST_F(DispatcherRun, AnAbortAfterAFailureReadsFailed) {
    LoadSample();
    Behave("SMPPORT1.QUICK", "fail");
    std::ofstream("VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT1, QUICK\n2=SMPPORT0, SOAK\n";
    session_.settings.options.remoteMode = true;
    // Whenever the dispatcher pumps: the soak runs once the failed test ended.
    const uint32_t watch = plat::set_timer(0, [this](uint32_t) {
        ZVXTestDispatcher* d = session_.dispatcher;
        if (d && d->GetRecordCount() == 2 && d->Record(0)->TestComplete && d->Record(1)->CurrentlyTesting)
            SaveRemoteItem("Overall", "AbortTesting", "1", "VN_RSTAT.INI");
    });
    session_.CreateDispatcher();
    window_ = CreateTestMessageWindow(session_);
    D().LaunchTests(window_);
    plat::kill_timer(watch);

    EXPECT_EQ(D().GetRunResult(), -1);
    EXPECT_EQ(int32_t(D().Record(0)->TestStatus), kTestFailed);
    EXPECT_EQ(int32_t(D().Record(1)->TestStatus), kTestCancelled);
    EXPECT_TRUE(host_.Saw("Testing Aborted  ***************"));
    EXPECT_EQ(Remote("Overall", "Status"), "Failed");
    EXPECT_EQ(Remote("SMPPORT1:QUICK", "Status"), "Failed");
    EXPECT_EQ(Remote("SMPPORT0:SOAK", "Status"), "Canceled");
}

// Tests of two modules may share a device number; the first module's tests
// of one device never run together.
TEST_F(DispatcherRun, TestsOfTwoModulesRunBesideEachOther) {
    LoadSample(true);
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "NumberOfThreads", "40"));
    bool overlap = false;
    host_.onRunLine = [&](const std::string&) {
        ZVXTestDispatcher* d = session_.dispatcher;
        std::set<std::pair<int32_t, uint32_t>> devices;
        for (int32_t i = 0; d && i < d->GetRunningCount(); ++i) {
            const DispatcherTestRecord* r = d->Record(d->Slot(i).record);
            const int32_t id = r->DeviceId;
            const uint32_t entry = r->DLEntryPoint;
            overlap = overlap || !devices.insert({id, entry}).second;
        }
    };
    Run();
    EXPECT_EQ(D().GetMaxThreads(), 25);
    EXPECT_EQ(D().GetRecordCount(), 6);
    EXPECT_EQ(D().GetRunResult(), 1);
    EXPECT_FALSE(overlap);
}

// Without a window each test's start is printed, its progress at most every
// 10 s of its run (the percent it posted last, the time it has run), and its
// end with its outcome and time. The test clock stands in for the run's.
TEST(HeadlessProgress, LinesComeAtMostEveryTenSecondsOfATest) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    {
        DispatcherHost host;
        host.BeginRun(2);
        host.SetSlotDescription(0, "Memory: Walk Test");
        const auto step = [&](uint32_t ms) {
            for (uint32_t t = 0; t < ms; t += 500) {
                clock->advance(500);
                plat::pump_messages();
            }
        };
        step(9000);
        host.SetSlotGauge(0, 12, kColourKeep);
        step(1000);  // 10 s
        host.SetSlotDescription(1, "Disk: Read Test");
        host.SetSlotGauge(0, 40, kColourKeep);
        step(9500);
        host.SetSlotStatus(1, "Failed");  // 9.5 s: no progress line of its own yet
        step(500);                       // 20 s of the first
        host.SetSlotStatus(0, "Critical");  // not an outcome
        step(5000);
        host.SetSlotStatus(0, "Passed");
        host.RunEnded(1);
        EXPECT_EQ(host.Printed(), "Started: Memory: Walk Test\n"
                                  "Progress: Memory: Walk Test 12% (0:00:10)\n"
                                  "Started: Disk: Read Test\n"
                                  "Ended: Disk: Read Test Failed (0:00:10)\n"
                                  "Progress: Memory: Walk Test 40% (0:00:20)\n"
                                  "Ended: Memory: Walk Test Passed (0:00:25)\n"
                                  "Run result: passed\n");
    }
    plat::set_clock(nullptr);
}

// An error's text of several lines keeps them: one printed line each, the
// later ones indented, no runs of blanks, no empty lines.
TEST(HeadlessProgress, AnErrorOfSeveralLinesKeepsItsLinesIndented) {
    DispatcherHost host;
    host.AddStatusLine("Error:\r\n   Processor 1: Numeric Coprocessor Test:test failed, error code: 001002001\r\n"
                       "   Numeric coprocessor calculation error\r\nVelmoria 4.15 A\r\nRecommended Action:\r\n"
                       "   Re-run the test, \r\n   Replace the processor\r\n");
    host.AddStatusLine("\r\n*************** Testing Complete ***************");
    EXPECT_EQ(host.Printed(), "Error:\n"
                              "   Processor 1: Numeric Coprocessor Test:test failed, error code: 001002001\n"
                              "   Numeric coprocessor calculation error\n"
                              "   Velmoria 4.15 A\n"
                              "   Recommended Action:\n"
                              "   Re-run the test,\n"
                              "   Replace the processor\n"
                              "*************** Testing Complete ***************\n");
}

// A test that stops beating is reported critical, then on its death bed,
// then given up and failed as terminated; the run ends with a failure. In
// the next pass its module refuses to launch it again while its thread
// still runs: a failed launch, and the run goes on to its end. The test
// clock moves only by the dispatcher's own pumps.
TEST_F(DispatcherRun, HungTestIsTerminatedByTheHeartbeatWatch) {
    LoadSample();
    Behave("SMPPORT0.QUICK", "hang");
    std::ofstream(dir() + "/VSLDIAG.INI", std::ios::app)
        << "[HeartBeat]\nHeartBeatEnable=Yes\nHeartBeatRate=1000\nHeartBeatCritical=2\nHeartBeatDeathBed=3\n"
           "HeartBeatDead=4\n";
    const uint32_t driver = plat::set_timer(0, [this](uint32_t) { clock_->advance(250); });
    AuditSettings audit;
    audit.testType = kTestTypeCustom;
    audit.loops = 2;
    Run(audit, [](ZVXTestPageModel& page) {
        for (int32_t i = 0; i < page.RowCount(); ++i)
            page.Row(i).Ticked = page.Row(i).RecordIndex == kQuick0;
    });
    plat::kill_timer(driver);
    EXPECT_TRUE(D().IsHeartbeatEnabled());
    EXPECT_NE(D().HeartbeatTimer(), 0u);
    ASSERT_EQ(D().GetRecordCount(), 1);
    EXPECT_EQ(int32_t(D().Record(0)->TestStatus), kTestNotRun) << "the second launch failed";
    EXPECT_EQ(int32_t(D().Record(0)->NumberOfErrors), 1);
    EXPECT_EQ(D().GetRunResult(), 0);
    EXPECT_EQ(D().GetPassNumber(), 2);
    EXPECT_EQ(Runs(kQuick0), 2) << "a failed launch counts a run";
    EXPECT_EQ(Errors(kQuick0), 1);
    EXPECT_EQ(Trace("TestOrder", "1"), "SMPPORT0,QUICK");
    EXPECT_EQ(Trace("TestOrder", "DuplicateEntry"), "1") << "launched again in the second pass";
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].rfind("Error: ", 0), 0u) << host_.boxes[0];
    EXPECT_EQ(host_.ended, std::vector<int32_t>{0});
    EXPECT_TRUE(host_.Saw("Quick Check terminated"));
    EXPECT_TRUE(host_.colours.count(kColourCritical));
    EXPECT_TRUE(host_.colours.count(kColourDeathBed));
    ASSERT_GE(errors_->Count(), 1u);
    const VErrorClass* error = errors_->At(errors_->Count() - 1);
    EXPECT_EQ(error->GetCodePart1(), 14);
    EXPECT_EQ(error->GetCodePart3(), 2);
}

// On the real clock the loop waits for its running tests instead of
// spinning: a test that hangs until the heartbeat watch gives it up (about
// 1.2 s, so that the run's set-up and end weigh little even under a
// sanitizer) costs the dispatcher's thread next to no processor time.
TEST_F(DispatcherRun, WaitingForARunningTestTakesNoProcessorTime) {
    plat::set_clock(nullptr);
    LoadSample();
    Behave("SMPPORT0.QUICK", "hang");
    std::ofstream(dir() + "/VSLDIAG.INI", std::ios::app)
        << "[HeartBeat]\nHeartBeatEnable=Yes\nHeartBeatRate=250\nHeartBeatCritical=2\nHeartBeatDeathBed=3\n"
           "HeartBeatDead=4\n";
    AuditSettings audit;
    audit.testType = kTestTypeCustom;
    const auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const auto start = std::chrono::steady_clock::now();
    const double before = cpu_ms();
    Run(audit, [](ZVXTestPageModel& page) {
        for (int32_t i = 0; i < page.RowCount(); ++i)
            page.Row(i).Ticked = page.Row(i).RecordIndex == kQuick0;
    });
    const double used = cpu_ms() - before;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(host_.Saw("Quick Check terminated"));
    EXPECT_GE(ms.count(), 750);
    EXPECT_LT(used, ms.count() / 4.0) << "ms of processor time in " << ms.count() << " ms of the run";
}

// --- the records alone -------------------------------------------------------------

class DispatcherRecords : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        InitializeZvxUtilityDLL(2, 0);
    }
    void TearDown() override {
        session_.DestroyDispatcher();
        UninitializeZvxUtilityDLL();
    }
    vsltest::TestSession session_;
};

TEST_F(DispatcherRecords, NumberOfThreadsIsKeptBetweenOneAndTwentyFive) {
    struct Case {
        const char* value;
        int32_t threads;
    };
    for (const Case c : {Case{nullptr, 4}, Case{"0", 1}, Case{"40", 25}, Case{"-3", 1}, Case{"7", 7}, Case{"x", 1}}) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        if (c.value) {
            ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "NumberOfThreads", c.value));
        }
        EXPECT_EQ(session_.CreateDispatcher().GetMaxThreads(), c.threads);
    }
}

TEST_F(DispatcherRecords, OutcomesOutsideTheListChangeNothingAndRunStatusNeedsRemoteMode) {
    ZVXTestDispatcher& d = session_.CreateDispatcher();
    for (int32_t n : {-1, 0, 2500}) {
        EXPECT_FALSE(d.SetTestPassed(n));
        EXPECT_FALSE(d.SetTestFailed(n));
        EXPECT_FALSE(d.SetTestCancelled(n));
        EXPECT_FALSE(d.SetTestTerminated(n));
        EXPECT_FALSE(d.SetPercentComplete(n, 50));
        EXPECT_FALSE(d.HasTestWindow(n));
        EXPECT_EQ(d.GetDeviceName(n), nullptr);
        EXPECT_EQ(d.GetEngineRecord(n), -1);
    }
    d.SetRunResult(1);
    EXPECT_FALSE(fs::exists("VN_RSTAT.INI"));
    session_.settings.options.remoteMode = true;
    d.SetRunResult(-1);
    char text[32] = {};
    GetSavedRemoteItem("Overall", "Status", text, sizeof text, "VN_RSTAT.INI");
    EXPECT_STREQ(text, "Canceled") << "an aborted run never reads as passed";
    d.SetRunResult(1);
    GetSavedRemoteItem("Overall", "Status", text, sizeof text, "VN_RSTAT.INI");
    EXPECT_STREQ(text, "Passed");
    // Nor does it hide a failure before the abort.
    d.SetRunResult(0);
    d.SetRunResult(-1);
    GetSavedRemoteItem("Overall", "Status", text, sizeof text, "VN_RSTAT.INI");
    EXPECT_STREQ(text, "Failed");
}

TEST_F(DispatcherRecords, HeartbeatNeedsYesInCapitals) {
    for (const char* value : {"yes", "YES", "Ye", ""}) {
        WriteIniString("HeartBeat", "HeartBeatEnable", value, "VSLDIAG.INI");
        EXPECT_FALSE(session_.CreateDispatcher().IsHeartbeatEnabled()) << value;
        EXPECT_EQ(session_.dispatcher->HeartbeatTimer(), 0u);
    }
    WriteIniString("HeartBeat", "HeartBeatEnable", "Yes please", "VSLDIAG.INI");
    EXPECT_TRUE(session_.CreateDispatcher().IsHeartbeatEnabled());
}

TEST(RemoteTestName, SplitsAtTheFirstCommaWithoutReadingPastTheEnd) {
    struct Case {
        const char* value;
        const char* device;
        const char* test;
    };
    for (const Case c : {Case{"SMPPORT0, QUICK", "SMPPORT0", "QUICK"}, Case{"SMPPORT0,QUICK", "SMPPORT0", "QUICK"},
                         Case{"SMPPORT0,  QUICK", "SMPPORT0", "QUICK"}, Case{"SMPPORT0", "", ""},
                         Case{"SMPPORT0,", "SMPPORT0", ""}, Case{"SMPPORT0, ", "SMPPORT0", ""},
                         Case{"A, B, C", "A", "B, C"}, Case{", T", "", "T"}, Case{",T", "", "T"}}) {
        std::string device, test;
        SplitRemoteTestName(c.value, &device, &test);
        EXPECT_EQ(device, c.device) << c.value;
        EXPECT_EQ(test, c.test) << c.value;
    }
}

}  // namespace

namespace {

// A factory station that asks for the full configuration check: an
// unacceptable configuration the operator does not override stops the run
// before any test runs.
TEST_F(DispatcherRun, ConfigurationMismatchStopsTheRunBeforeTesting) {
    LoadSample();
    const std::string libs = file("libs");
    fs::create_directory(libs);
    chmod(libs.c_str(), 0755);
    for (const char* lib : {"vn_cfgv.so", "vn_opcfg.so"})
        fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/cfg_verify/" + lib, libs + "/" + lib);
    SetOutsideLibraryFolder(libs);
    ASSERT_TRUE(SaveZVXItemEx("Configuration Verification", "LoadDLL", "Yes"));
    ASSERT_TRUE(SaveFactoryItem("GENERAL", "SerialNumber", "SN12ABCD999"));
    std::ofstream(file("cfg_standin.txt")) << "Valid=0\nOperator=0\n";
    uint16_t a = 0, b = 0, c = 0;
    while (GetFrontEndFailure(&a, &b, &c, nullptr, nullptr) == 1) {
    }
    ScriptedProfile profile;
    profile.texts = {{"ConfigVer", "Full"}};
    session_.settings.options.remoteMode = true;

    Run();
    EXPECT_EQ(D().GetRunResult(), 0);
    // The set-up stopped before the record list: nothing said about launches.
    EXPECT_EQ(Remote("Overall", "TestsLaunched", "VN_RERR.INI"), "");
    EXPECT_EQ(Remote("Overall", "Error", "VN_RERR.INI"), "");
    EXPECT_EQ(Remote("Overall", "Status"), "Failed");
    for (int32_t e : {kQuick0, kEstimate0, kQuick1}) EXPECT_EQ(Runs(e), 0) << e;
    char text[8] = {};
    GetSavedFactoryItem("GENERAL", "CtoPassConfig", text, sizeof text);
    EXPECT_STREQ(text, "No");
    // The refused override is the front end's failure 90/1/70.
    bool refused = false;
    while (GetFrontEndFailure(&a, &b, &c, nullptr, nullptr) == 1) refused |= a == 90 && b == 1 && c == 70;
    EXPECT_TRUE(refused);
    SetOutsideLibraryFolder("");
}

}  // namespace

namespace {

// A run-in of two hours on the test clock: pass after pass until its end
// time, then the run ends passed and its window is cleared.
TEST_F(DispatcherRun, RunInEndsAtItsConfiguredTime) {
    LoadSample();
    std::ofstream(file("factory.ini")) << "[Run-in Starting Time Parameters]\nStartYear=2001\nStartMonth=7\nStartDay=3\n"
                                          "StartHour=9\nStartMinute=5\nStartSecond=7\n"
                                          "[Run-in Ending Time Parameters]\nEndYear=2001\nEndMonth=7\nEndDay=3\n"
                                          "EndHour=11\nEndMinute=5\nEndSecond=7\n";
    host_.onRunLine = [this](const std::string&) { clock_->advance(5 * 60 * 1000); };
    Run();
    EXPECT_EQ(D().GetRunResult(), 1);
    EXPECT_GT(Runs(kQuick0), 2);
    const plat::LocalTime now = plat::local_time();
    EXPECT_EQ(now.hour * 60 + now.minute >= 11 * 60 + 5, true) << now.hour << ":" << now.minute;
    EXPECT_LT(now.hour * 60 + now.minute, 11 * 60 + 30) << now.hour << ":" << now.minute;
    char text[8] = {};
    GetSavedFactoryItem("Run-in Ending Time Parameters", "EndHour", text, sizeof text);
    EXPECT_STREQ(text, "");
}

}  // namespace

namespace {

std::string factory_item(const char* section, const char* key) {
    char text[81] = {};
    GetSavedFactoryItem(section, key, text, sizeof text);
    return text;
}

// A factory station's profile run of three passes over SMPPORT0 QUICK (it
// fails), SMPPORT1 QUICK (it asks for a power cycle while one is left) and
// SMPPORT0 ESTIMATE, in remote mode, with the data log and the equipment.
// A power cycle ends its session; the next session, started on the same
// folder as the program starts, goes on after the test that asked. Start-up
// and each request count a power cycle down: 5 gives two of them.
void DispatcherRun::PrepareStation(const char* factoryIni) {
    std::ofstream(file("factory.ini")) << factoryIni;
    fs::create_directories(file("drives/a"));          // the diskette
    fs::create_directories(file("drives/c/STATION"));  // the station's error path
    stationLibs_ = file("libs");
    fs::create_directory(stationLibs_);
    chmod(stationLibs_.c_str(), 0755);
    fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/dcol_full/vn_dcol.so", stationLibs_ + "/vn_dcol.so");
    chmod((stationLibs_ + "/vn_dcol.so").c_str(), 0755);
    plat::clear_shutdown_requests();
}

void DispatcherRun::RunStation(bool first, const char* port0, int32_t loops,
                               const std::map<std::string, int32_t>& numbers, StationSession& result,
                               const char* runLabel) {
    if (!first) {
        TearDown();
        SetUp();
    }
    vsltest::ScopedEnv equipmentLog("VSL_DCOL_LOG", file("equipment.log"));
    SetOutsideLibraryFolder(stationLibs_);
    ASSERT_TRUE(SaveZVXItemEx("Data Collection", "LoadDLL", "Yes"));
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "NumberOfThreads", "1"));
    Behave("SMPPORT0.QUICK", port0);
    Behave("SMPPORT1.QUICK", "powercycle");
    session_.settings.options.remoteMode = true;
    session_.settings.options.audit.loops = loops;
    int32_t off = 0, delay = 0;
    ReadPowerCycleCounter(&off, &delay);
    ScriptedProfile profile;
    profile.tests = {{"SMPPORT0", "QUICK"}, {"SMPPORT1", "QUICK"}, {"SMPPORT0", "ESTIMATE"}};
    profile.numbers = numbers;
    profile.numbers.emplace("WriteInf", 1);
    profile.numbers.emplace("Dialogs", 0);
    profile.texts = {{"ErrLogPath", "C:\\STATION"}, {"AfterPCycl", "Restart"}};
    DiskDataLog dataLog;
    session_.dataCollection.SetDataLog(&dataLog);
    session_.dataCollection.Load();
    EXPECT_TRUE(InitializeFrontEnd(session_.settings));
    ZVXErrorTabItem errorPage(session_);
    session_.errorPage = &errorPage;
    session_.dataCollection.SetErrorPage(&errorPage);
    errorPage.Build();
    LoadSampleModules();
    {
        ZVXApplication app(session_, "VSLDIAG", host_);
        session_.application = &app;
        app.SetRunLabel(runLabel);
        app.SetErrorList(errors_.get());
        app.SetRunParts(fe::MakeFrontEndRunParts(app, errors_.get(), nullptr));
        result.code = app.Run();
        result.quit = app.IsQuitRequested();
        result.passNumber = D().GetPassNumber();
        app.SetRunParts(nullptr);
        session_.application = nullptr;
    }
    result.launched = profile.launched;
    result.statuses = profile.statuses;
    result.dataLog = dataLog.Text();
    session_.dataCollection.SetErrorPage(nullptr);
    session_.errorPage = nullptr;
    session_.dataCollection.Unload();
    session_.dataCollection.SetDataLog(nullptr);
    SetOutsideLibraryFolder("");
}

TEST_F(DispatcherRun, FactoryRunResumesAfterEachPowerCycle) {
    PrepareStation("[GENERAL]\nSerialNumber=AB123456\n"
                   "[Power Cycle]\nNumberOfPowerCyclesLeft=5\nDelaySeconds=5\nOffSeconds=10\n");
    const auto session = [&](bool first, StationSession& result) { RunStation(first, "fail", 3, {}, result); };
    const int32_t q0 = ScriptedProfile::kFirstRecordNumber, q1 = q0 + 1, e0 = q0 + 2;

    // Pass 1 ends at the power cycle: its place is kept for the next start.
    StationSession one;
    session(true, one);
    EXPECT_TRUE(one.quit);
    EXPECT_EQ(one.code, kNormalQuitCode);
    EXPECT_EQ(one.launched, (std::vector<int32_t>{q0, q1}));
    EXPECT_EQ(one.statuses, (std::vector<std::string>{"Started", "Power Cycled", "Power Cycled"}));
    EXPECT_TRUE(host_.ended.empty()) << "no end of run";
    EXPECT_EQ(factory_item("Vastel Manufacturing", "IndexOfTestNumber"), "1");
    EXPECT_EQ(factory_item("Vastel Manufacturing", "GotoNextTest"), "Yes");
    EXPECT_EQ(factory_item("Vastel Manufacturing", "NumberOfPasses"), "1");
    EXPECT_EQ(factory_item("Power Cycle", "NumberOfPowerCyclesLeft"), "3");
    EXPECT_EQ(factory_item("Power Cycle", "DelaySeconds"), "5");
    EXPECT_EQ(factory_item("Power Cycle", "OffSeconds"), "10");
    EXPECT_EQ(factory_item("Power Cycle", "AfterPowerCycleRequest"), "Restart");
    EXPECT_NE(vsltest::ReadFile(file("equipment.log")).find("PowerCycle 5 10 20\n"), std::string::npos);
    EXPECT_TRUE(plat::shutdown_requests().empty()) << "the power cycle is the equipment's";

    // The rest of pass 1, then pass 2 up to the next power cycle.
    StationSession two;
    session(false, two);
    EXPECT_TRUE(two.quit);
    EXPECT_EQ(two.launched, (std::vector<int32_t>{e0, q0, q1}));
    EXPECT_EQ(two.passNumber, 2);
    EXPECT_EQ(two.statuses, one.statuses);
    EXPECT_EQ(factory_item("Vastel Manufacturing", "IndexOfTestNumber"), "1");
    EXPECT_EQ(factory_item("Vastel Manufacturing", "NumberOfPasses"), "2");
    EXPECT_EQ(factory_item("Power Cycle", "NumberOfPowerCyclesLeft"), "1");

    // The rest of pass 2 and pass 3, whose request finds no power cycle
    // left; the run ends failed, as its first test failed.
    StationSession three;
    session(false, three);
    EXPECT_FALSE(three.quit);
    EXPECT_EQ(three.launched, (std::vector<int32_t>{e0, q0, q1, e0}));
    EXPECT_EQ(three.passNumber, 3);
    EXPECT_EQ(three.statuses, (std::vector<std::string>{"Started", "Failed"}));
    EXPECT_EQ(host_.ended, std::vector<int32_t>{0});
    EXPECT_EQ(factory_item("Vastel Manufacturing", "IndexOfTestNumber"), "");
    EXPECT_EQ(factory_item("Vastel Manufacturing", "NumberOfPasses"), "");
    EXPECT_EQ(factory_item("Power Cycle", "NumberOfPowerCyclesLeft"), "0");
    EXPECT_TRUE(plat::shutdown_requests().empty()) << "a failed run never restarts";

    const std::string equipment = vsltest::ReadFile(file("equipment.log"));
    size_t cycles = 0;
    for (size_t at = equipment.find("PowerCycle "); at != std::string::npos; at = equipment.find("PowerCycle ", at + 1))
        ++cycles;
    EXPECT_EQ(cycles, 2u) << equipment;

    // Each session's failure is counted on in "errors.log", whose copy is on
    // the station's error path; the remote reports are this session's; the
    // diskette keeps the lines of every session.
    const std::vector<std::string> errorsLog = vsltest::Lines(vsltest::ReadFile(file("errors.log")));
    ASSERT_GE(errorsLog.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(errorsLog.begin(), errorsLog.begin() + 6),
              (std::vector<std::string>{"1 3 ", "Sample Port 0: Quick Check",
                                        "Pattern read back differs from the pattern written", "3", "4004005", "41018"}));
    EXPECT_EQ(vsltest::ReadFile(file("drives/c/STATION/errors.log")), vsltest::ReadFile(file("errors.log")));
    EXPECT_EQ(Remote("Error List", "NumberOfErrors", "VN_RERR.INI"), "1");
    EXPECT_EQ(Remote("Error List", "1Device", "VN_RERR.INI"), "SMPPORT0");
    EXPECT_EQ(Remote("Error List", "1Keyword", "VN_RERR.INI"), "QUICK");
    EXPECT_EQ(Remote("Error List", "1Description", "VN_RERR.INI"), "Pattern read back differs from the pattern written");
    EXPECT_EQ(Remote("Error List", "1ErrorNumber", "VN_RERR.INI"), "4004005");
    EXPECT_EQ(Remote("Error List", "1Recommended Action", "VN_RERR.INI"), "Check the sample port's cable");
    EXPECT_EQ(Remote("Overall", "Status"), "Failed");
    EXPECT_EQ(Remote("Overall", "CompletedTests"), "3");
    EXPECT_EQ(Remote("SMPPORT1:QUICK", "Status"), "Passed");
    const std::vector<std::string> dataLog = vsltest::Lines(vsltest::ReadFile(file("drives/a/3456.inf")));
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")), three.dataLog);
    ASSERT_EQ(dataLog.size(), 4u) << three.dataLog;
    EXPECT_EQ(dataLog[0], "#SN AB123456");
    // The time is the session's elapsed time, which the test clock makes.
    for (size_t i = 1; i < dataLog.size(); ++i)
        EXPECT_TRUE(std::regex_match(dataLog[i], std::regex("#FAIL +[0-9]+:[0-5][0-9] 041018-00   0     0")))
            << dataLog[i];
}


// A timed run-in on a station with the data-collection equipment: the
// equipment hears of the run-in once, with its length, and reads progress
// lines with their tab; an error's time is the run-in's elapsed time and
// the run label, in the Status page's text and in VSLERR.INI alike.
TEST_F(DispatcherRun, TimedFactoryRunTellsTheEquipmentOnceAndTimesErrorsByTheRunIn) {
    PrepareStation("[GENERAL]\nSerialNumber=AB123456\n");
    host_.onRunLine = [this](const std::string&) { clock_->advance(5 * 60 * 1000); };
    StationSession session;
    RunStation(true, "fail", 1, {{"TestMins", 30}}, session, "RUNIN-7");

    const std::string equipment = vsltest::ReadFile(file("equipment.log"));
    const auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = equipment.find(line); at != std::string::npos; at = equipment.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("StartRunin\n"), 1u) << equipment;
    EXPECT_EQ(count("SetTestTime 30\n"), 1u) << equipment;
    EXPECT_EQ(count("SetTestTime"), 1u) << equipment;
    EXPECT_NE(equipment.find("Display test 001/003\t# Loops:  1"), std::string::npos) << equipment;
    EXPECT_EQ(equipment.find("\\t"), std::string::npos) << equipment;

    const std::regex runInTime("Time of Error: [0-9]+:[0-5][0-9]:[0-5][0-9] RUNIN-7\r\n");
    EXPECT_TRUE(std::any_of(host_.lines.begin(), host_.lines.end(),
                            [&](const std::string& l) { return std::regex_search(l, runInTime); }));
    const std::string vslerr = vsltest::ReadFile(file("VSLERR.INI"));
    EXPECT_TRUE(std::regex_search(vslerr, std::regex("Time of Error: [0-9]+:[0-5][0-9]:[0-5][0-9] RUNIN-7")))
        << vslerr;
}

// A failure before the power cycle outlasts it: the failed test passes in
// the resumed session, and the run still ends failed for the profile, the
// run status, the equipment and the diskette, and the unit is not restarted
// as a passed one is. The kept failure goes with the resume index.
TEST_F(DispatcherRun, FactoryRunFailedBeforePowerCycleEndsFailed) {
    PrepareStation("[GENERAL]\nSerialNumber=AB123456\n"
                   "[Power Cycle]\nNumberOfPowerCyclesLeft=2\nDelaySeconds=5\nOffSeconds=10\n");
    const std::map<std::string, int32_t> station = {{"Restart", 1}};
    const int32_t e0 = ScriptedProfile::kFirstRecordNumber + 2;

    StationSession one;
    RunStation(true, "fail", 1, station, one);
    EXPECT_TRUE(one.quit);
    EXPECT_EQ(factory_item("Vastel Manufacturing", "IndexOfTestNumber"), "1");
    EXPECT_EQ(factory_item("Vastel Manufacturing", "RunFailed"), "Yes");

    StationSession two;
    RunStation(false, "pass", 1, station, two);
    EXPECT_FALSE(two.quit);
    EXPECT_EQ(two.launched, std::vector<int32_t>{e0}) << "resumed after the test that asked";
    EXPECT_EQ(two.statuses, (std::vector<std::string>{"Started", "Failed"}));
    EXPECT_EQ(host_.ended, std::vector<int32_t>{0});
    EXPECT_EQ(Remote("Overall", "Status"), "Failed");
    EXPECT_TRUE(plat::shutdown_requests().empty()) << "only a passed unit restarts";
    const std::string equipment = vsltest::ReadFile(file("equipment.log"));
    EXPECT_EQ(equipment.find("RuninPass"), std::string::npos) << equipment;
    EXPECT_EQ(equipment.find("PowerCycle 15 20 20"), std::string::npos) << equipment;
    const std::vector<std::string> dataLog = vsltest::Lines(vsltest::ReadFile(file("drives/a/3456.inf")));
    ASSERT_EQ(dataLog.size(), 2u) << two.dataLog;
    EXPECT_EQ(dataLog[1].rfind("#FAIL ", 0), 0u) << dataLog[1];
    EXPECT_EQ(factory_item("Vastel Manufacturing", "IndexOfTestNumber"), "");
    EXPECT_EQ(vsltest::ReadFile(file("factory.ini")).find("RunFailed"), std::string::npos) << "the key is gone";
}

}  // namespace
