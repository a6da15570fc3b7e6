// Which test the dispatcher starts next: list order and its stop at a test
// that may not run beside others, the conflict rule, the optimised states
// and their changes, and the records marked complete without a launch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "module_table.h"
#include "platform/memory.h"

#include "hand_run.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Fixture for the choice tests: each starts with the utility and engine set up and a fresh run of
// four records, then edits record fields in place through R() and asks the run what it would
// start. Set-up brings the utility up before the engine, and teardown goes the opposite way.
class DispatcherChoice : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        run_ = std::make_unique<HandRun>();
        run_->Fill(4);
    }
    void TearDown() override {
        // The run goes first, so its destructor still finds the engine and utility initialised.
        run_.reset();
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
    }
    // Dereferences without a check, so n must be a record that the last Fill made, 0 to 3 after
    // Fill(4).
    DispatcherTestRecord& R(int32_t n) { return *run_->Record(n); }

    std::unique_ptr<HandRun> run_;
};

TEST_F(DispatcherChoice, ListOrderStopsAtATestThatMayNotRunBesideOthers) {
    EXPECT_EQ(run_->FindTestCandidate(0), 0);
    run_->Running(0);
    EXPECT_EQ(run_->FindTestCandidate(0), 1);
    R(1).MultiThreadTest = 0;
    EXPECT_EQ(run_->FindTestCandidate(0), -1) << "no later record starts either";
    // Once complete, record 1 no longer holds up the list, so the search reaches record 2 although
    // record 0 is still running.
    R(1).TestComplete = 1;
    EXPECT_EQ(run_->FindTestCandidate(0), 2);
}

TEST_F(DispatcherChoice, ConflictingTestsNeverRunTogether) {
    EXPECT_TRUE(run_->CanRunWithRunningTests(1)) << "nothing runs";
    run_->Running(0);
    EXPECT_TRUE(run_->CanRunWithRunningTests(1));
    struct Case {
        const char* what;
        void (*make)(DispatcherTestRecord& running, DispatcherTestRecord& next);
    };
    // In each case a is the running record 0 and b the candidate record 1. The masks conflict on
    // one shared bit: 0x18 & 8 gives 8, and 2 & 3 gives 2.
    for (const Case c : {
             Case{"same module and device", [](DispatcherTestRecord& a, DispatcherTestRecord& b) { b.DeviceId = a.DeviceId; }},
             Case{"may not run beside others", [](DispatcherTestRecord&, DispatcherTestRecord& b) { b.MultiThreadTest = 0; }},
             Case{"its mask meets the running category",
                  [](DispatcherTestRecord& a, DispatcherTestRecord& b) { a.CategoryMask = 8; b.MultiTaskMask = 0x18; }},
             Case{"the running mask meets its category",
                  [](DispatcherTestRecord& a, DispatcherTestRecord& b) { a.MultiTaskMask = 2; b.CategoryMask = 3; }},
             Case{"both need the test window",
                  [](DispatcherTestRecord& a, DispatcherTestRecord& b) { a.NeedWindowForTest = b.NeedWindowForTest = 1; }},
         }) {
        // Refilling undoes the previous case, so each refusal has a single cause. Running(0) is
        // not repeated, so the cases rely on record 0 still counting as running after Fill.
        run_->Fill(4);
        c.make(R(0), R(1));
        EXPECT_FALSE(run_->CanRunWithRunningTests(1)) << c.what;
    }
    run_->Fill(4);
    R(1).DeviceId = R(0).DeviceId;
    // A device is told apart by module and number together: the equal DeviceId conflicted in the
    // first case, but a different entry point lifts the conflict.
    R(1).DLEntryPoint = 0x5000;
    EXPECT_TRUE(run_->CanRunWithRunningTests(1)) << "another module's device of the same number";
}

TEST_F(DispatcherChoice, OptimisedChoiceTakesInteractiveThenUnattendedTests) {
    R(0).InteractiveTest = 1;
    R(0).MultiThreadTest = 0;  // interactive, alone: not optimised
    R(1).InteractiveTest = 1;
    R(3).InteractiveTest = 1;
    run_->Optimization(2, 1, 3);  // the stop point at record 3
    EXPECT_EQ(run_->FindTestCandidate(0), 1);
    EXPECT_EQ(run_->FindTestCandidate(2), -1) << "record 3 lies past the stop point";
    // In mode 2 the interactive records 0 and 1 are passed over, which leaves record 2.
    run_->Optimization(2, 2, 3);
    EXPECT_EQ(run_->FindTestCandidate(0), 2);
    run_->Optimization(1, 1);
    EXPECT_EQ(run_->FindTestCandidate(0), -1) << "no other state has candidates";

    // After an ended test: prompted tests remain and none runs -> (2, 1);
    // only unattended ones -> (2, 2); none -> no optimisation.
    run_->Optimization(2, 2, 3);
    // Record 1 is interactive, unfinished and before the stop point, so the mode goes back from 2
    // to 1.
    run_->UpdateOptimization();
    EXPECT_EQ(run_->OptMode(), 1);
    R(1).TestComplete = 1;
    // Record 3 is interactive too but lies past the stop point, and record 0 must run alone, so
    // neither keeps mode 1; record 2 is what remains.
    run_->UpdateOptimization();
    EXPECT_EQ(run_->OptMode(), 2);
    R(2).TestComplete = 1;
    // Records 0 and 3 are still incomplete here, yet the optimisation ends because neither counts
    // towards it.
    run_->UpdateOptimization();
    EXPECT_EQ(run_->OptType(), 0);
    EXPECT_EQ(run_->OptMode(), 0);
}

TEST_F(DispatcherChoice, RecordsMarkedCompleteWithoutALaunch) {
    run_->Optimization(0, 0, 2);
    EXPECT_EQ(run_->LaunchTest(0, 2), 1) << "the profile control record";
    EXPECT_EQ(int32_t(R(2).TestComplete), 1);
    // Complete does not mean passed: the record counts as completed but keeps the not-run status.
    EXPECT_EQ(int32_t(R(2).TestStatus), kTestNotRun);
    EXPECT_EQ(run_->GetCompletedCount(), 1);
    EXPECT_EQ(run_->GetRunningCount(), 0);

    // The limit is inclusive: with 2, passes 1 and 2 launch, while pass 3 only marks the record
    // complete.
    R(1).TestNTimes = 2;
    for (const char* pass : {"1", "2"}) {
        SaveFactoryItem("Vastel Manufacturing", "NumberOfPasses", pass);
        R(1).TestComplete = 0;
        run_->LaunchTest(0, 1);
        EXPECT_EQ(run_->GetRunningCount(), 1) << "launched in pass " << pass;
        // Polling clears the failed launch from the running count, so the next pass starts from
        // zero.
        run_->PollRunningTests();  // no module answers: a failed launch
        EXPECT_EQ(run_->GetRunningCount(), 0);
    }
    SaveFactoryItem("Vastel Manufacturing", "NumberOfPasses", "3");
    R(1).TestComplete = 0;
    run_->LaunchTest(0, 1);
    EXPECT_EQ(run_->GetRunningCount(), 0) << "past its loop limit";
    EXPECT_EQ(int32_t(R(1).TestComplete), 1);
}

// A module of the table answering media checks and estimates: device 3
// refuses its estimate.
std::vector<DLRequest> g_requests;
int32_t FakeEntry(DLRequest* request, DLReply* reply) {
    // Logged before any answer is chosen, so refused requests are counted as well.
    g_requests.push_back(*request);
    if (request->type == DL_GET_TEST_TIME) {
        if (request->deviceId == 3) return 0;
        reply->testTime = 10 + request->deviceId;
    }
    return 1;
}

// Adds one callable module row, backed by FakeEntry, and points all four records at it, so the
// tests can count the requests a run sends.
class DispatcherModuleCalls : public DispatcherChoice {
protected:
    void SetUp() override {
        // The base set-up must come first, because R() below needs the run it creates.
        DispatcherChoice::SetUp();
        ResetModuleTable();
        DLTableEntry& row = ModuleTable()[0];
        std::strcpy(row.fileName, "MOD_X.DLL");
        row.module = 0x77;
        row.usable = row.loaded = true;
        row.entry = &FakeEntry;
        for (int32_t n = 0; n < 4; ++n) {
            R(n).DLModuleHandle = 0x77;
            R(n).DLEntryPoint = plat::low_addr(reinterpret_cast<const void*>(&FakeEntry));
        }
        // The log is global and outlives each test, so it is emptied here.
        g_requests.clear();
    }
    void TearDown() override {
        ResetModuleTable();
        DispatcherChoice::TearDown();
    }
};

// One media check per device of a module; none with factory prompts; only
// rows of the module table are called.
TEST_F(DispatcherModuleCalls, MediaChecksPerModuleAndDevice) {
    for (int32_t n : {0, 1, 2}) R(n).NeedsMedia = 1;
    R(1).DeviceId = R(0).DeviceId;
    R(2).DeviceId = R(0).DeviceId;
    // Records 0 and 1 now share one module and device and cost one request; record 2 has no
    // matching row, so it sends none and makes the whole check fail.
    R(2).DLModuleHandle = 0x78;  // another module's device of that number: not in the table
    EXPECT_FALSE(run_->CheckMedia(0)) << "a device whose module cannot be called";
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(int32_t(g_requests[0].type), int32_t(DL_NOP));
    R(2).DLModuleHandle = 0x77;
    // Two distinct devices of the same module now need media, hence two requests for three
    // records.
    R(2).DeviceId = 2;
    g_requests.clear();
    EXPECT_TRUE(run_->CheckMedia(0));
    EXPECT_EQ(g_requests.size(), 2u);
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    g_requests.clear();
    EXPECT_TRUE(run_->CheckMedia(0));
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(DispatcherModuleCalls, EstimatesAskEveryRecordAndARefusalFailsTheSetUp) {
    EXPECT_FALSE(run_->GetTestTimes()) << "device 3 refuses";
    EXPECT_EQ(g_requests.size(), 4u) << "all records were asked";
    // The fake answers 10 plus the device number, so device 2 gives 12; the estimate is stored
    // even though the call as a whole fails.
    EXPECT_EQ(int32_t(R(2).OnePassTimeEstimate), 12);
    run_->Fill(0);
    EXPECT_FALSE(run_->GetTestTimes()) << "an empty list";
}

}  // namespace
