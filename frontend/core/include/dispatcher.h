// The test dispatcher: one test run on the user-interface thread. It builds
// the run's record list, launches tests through their modules' entry points
// while fewer run than allowed, watches their threads and heartbeats, counts
// every finished test in the engine and repeats the list for the run's
// passes. Test messages reach it through the Status page's model
// (status_page_model.h), which its message pump runs between its steps.
//
// One dispatcher per session, made after both libraries are initialised and
// destroyed before they are uninitialised (the run parts own it).
//
// A run, on the user-interface thread:
//   ZVXTestPageModel page(session.settings.options.audit);  // after identification
//   DispatcherContext context;                         // quit flag, profile run, ...
//   context.session = &session;
//   context.testPage = &page; context.errors = &errorList; context.hooks = &hooks;
//   ZVXTestDispatcher dispatcher(context);
//   session.dispatcher = &dispatcher;
//   plat::Window window = CreateTestMessageWindow(session);  // the "MDI client"
//   errorList.SetWindow(window);
//   ... Begin Testing: page.SelectAllTests() for -aa; page.MarkSelectedTests();
//   page.DisableControls(); dispatcher.LaunchTests(window); page.EnableControls();
//   dispatcher.GetRunResult();
//   ... at the end: plat::destroy_window(window); session.dispatcher = nullptr;
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contract/module_records.h"
#include "platform/windows.h"
#include "td_fact.h"
#include "td_time.h"
#include "zvx_eng.h"

class ConfigurationVerification;
class DataCollection;
struct FrontEndSession;
struct FrontEndSettings;
class RunHost;
class VErrorClass;
class ZVXErrorClass;
class ZVXErrorEventList;
class ZVXErrorTabItem;
class ZVXProcessDLL;
class ZVXStatusModel;
class ZVXTestPageModel;

inline constexpr int32_t kDispatcherMaxRecords = 2500;
inline constexpr int32_t kDispatcherMaxThreads = 25;

// Test outcomes of a record.
enum DispatcherTestStatus : int32_t {
    kTestNotRun = 2,
    kTestPassed = 1,
    kTestFailed = 0,
    kTestCancelled = -1,
    kTestTerminated = -2,
};

#pragma pack(push, 1)
// One test of the run. The first 109 bytes are the engine's TestInfoRecord.
struct DispatcherTestRecord {
    int32_t TestEngineRecordNumber;
    int32_t TestProfileRecordNumber;
    uint32_t CategoryMask;
    uint8_t InteractiveTest;
    uint32_t MultiTaskMask;
    uint8_t MultiThreadTest;
    uint8_t NeedWindowForTest;
    uint8_t RunRemotely;
    uint8_t NeedsMedia;
    char DLName[ZVX_ENG_DLNAME_MAX + 1];
    uint32_t DLEntryPoint;
    uint32_t DLModuleHandle;
    char DeviceKeyword[ZVX_ENG_DEVICE_KEYWORD_MAX + 1];
    int32_t DeviceId;
    char TestKeyword[ZVX_ENG_TEST_KEYWORD_MAX + 1];
    int32_t TestId;
    uint8_t StopOnFirstError;
    int32_t NumberOfRetries;
    int32_t TestNTimes;  // nonzero N: runs only while the pass number is at most N
    uint32_t TestParameterHandle;
    uint32_t TestParameterOffset;
    int32_t CurrentLoop;
    int32_t OnePassTimeEstimate;  // seconds
    int32_t ElapsedTime;
    uint8_t CurrentlyTesting;
    int32_t PercentComplete;
    uint8_t TestComplete;
    int32_t TestStatus;       // DispatcherTestStatus
    int32_t NumberOfErrors;   // over the whole run
    uint32_t StartTickCount;
    uint32_t EndTickCount;
    int32_t HeartBeatCount;
    int32_t NumberOfHeartbeatsMissed;
    uint32_t ThreadDataBlock;  // memory handle of the test's TestThreadData, 0 when none
};

// One running test.
struct RunningSlot {
    int32_t record;
    uint8_t interactive;
    uint8_t holdsTestWindow;
    uint32_t thread;
};
#pragma pack(pop)
static_assert(sizeof(DispatcherTestRecord) == 155, "DispatcherTestRecord layout");
static_assert(offsetof(DispatcherTestRecord, CurrentLoop) == sizeof(TestInfoRecord), "DispatcherTestRecord layout");
static_assert(offsetof(DispatcherTestRecord, CurrentlyTesting) == 121 &&
                  offsetof(DispatcherTestRecord, TestStatus) == 127 &&
                  offsetof(DispatcherTestRecord, ThreadDataBlock) == 151,
              "DispatcherTestRecord layout");
static_assert(sizeof(RunningSlot) == 10, "RunningSlot layout");

// What the dispatcher needs of the application and its pages. Every member
// may stay empty: no session (default settings, nothing shown, no Error
// page, no test equipment, a configuration that passes), no quit request, not a profile run, the Test page's defaults (quick,
// unattended, one pass, no stop on error), no error list, no process hooks.
struct DispatcherContext {
    FrontEndSession* session = nullptr;
    std::function<bool()> quitRequested;   // the application's quit flag
    std::function<bool()> isProfileRun;    // started by the profile run command
    std::function<std::string()> runLabel;
    // A test asked the front end to end (message 9091): the application
    // clears its testing flag, sets its quit flag and exits.
    std::function<void()> powerCycleExit;
    ZVXTestPageModel* testPage = nullptr;
    ZVXErrorEventList* errors = nullptr;   // every request's error list
    ZVXProcessDLL* hooks = nullptr;
    // The Error page holds errors (a run may then have to wait for it to be
    // cleared).
    std::function<bool()> errorPageHasErrors;
};

// The run's records, running slots and counters, and the outcome operations
// the Status page's message handlers call.
class ZVXTestDispatcherData {
public:
    ZVXTestDispatcherData();
    virtual ~ZVXTestDispatcherData();
    ZVXTestDispatcherData(const ZVXTestDispatcherData&) = delete;
    ZVXTestDispatcherData& operator=(const ZVXTestDispatcherData&) = delete;

    int32_t GetRecordCount() const { return NumberOfItems; }
    int32_t GetMaxThreads() const { return MaximumTestThreads; }
    int32_t GetRunResult() const { return runResult; }
    // Also the run status file's [Overall] Status.
    void SetRunResult(int32_t value);
    // A test of this run failed, whatever the run's result became later.
    bool TestFailedInRun() const { return testFailed_; }
    // Tests of this run that passed, failed or were terminated.
    int32_t OutcomeCount() const { return outcomes_; }
    // Tests of this run that ended aborted (could not run, or were stopped).
    int32_t AbortedCount() const { return abortedOutcomes_; }
    // The record already ended this pass without passing: a later pass or
    // percent from its test changes nothing.
    bool EndedUnpassed(int32_t n) const;
    // Tests of this run their modules did not start for want of a setting
    // the user has not given, each with that setting.
    const std::map<int32_t, std::string>& NotStarted() const { return notStarted_; }
    // The record ended aborted while the run was being stopped (Cancel, a
    // signal, the remote abort, the end of the run-in time): it was
    // cancelled, where a test that ends aborted by itself could not run.
    bool WasStopped(int32_t n) const { return Valid(n) && notes_[n].stopped; }
    // A question of the record's test (Yes/No, Cancel/Retry/Abort, a
    // number, an input box) got an answer nobody gave, in this pass.
    void NoteUnattendedAnswer(int32_t n) {
        if (Valid(n)) notes_[n].unattended = true;
    }
    bool AnsweredUnattended(int32_t n) const { return Valid(n) && notes_[n].unattended; }
    // What "n of m tests complete" and the run's percent count: the tests of
    // this pass that came to their end (neither stopped nor left unstarted),
    // of the tests the run starts.
    int32_t CountedCompleted() const { return NumberOfCompletedTests - uncounted_; }
    int32_t CountedItems() const { return NumberOfItems - static_cast<int32_t>(notStarted_.size()); }
    // Null or -1 for an index outside the list.
    const char* GetDeviceName(int32_t n) const;
    const char* GetDLName(int32_t n) const;
    const char* GetTestKeyword(int32_t n) const;
    int32_t GetEngineRecord(int32_t n) const;
    // "parent name: test name", at most maximum characters and the NUL.
    void FormatTestName(char* buffer, uint32_t maximum, int32_t n) const;
    std::string TestName(int32_t n) const;

    bool IsTestWindowLocked() const { return testWindowLocked != 0; }
    void SetTestWindowLocked(bool flag) { testWindowLocked = flag; }
    bool IsExclusiveLocked() const { return exclusiveLocked != 0; }
    void SetExclusiveLocked(bool flag) { exclusiveLocked = flag; }
    bool HasTestWindow(int32_t n) const;
    bool SetHaveTestWindow(int32_t n, bool flag);
    // The test window is free: no running slot holds it any more.
    void ClearTestWindowHolders();

    bool SetPercentComplete(int32_t n, int32_t percent);
    bool SetTestPassed(int32_t n);
    bool SetTestFailed(int32_t n);
    bool SetTestCancelled(int32_t n);
    bool SetTestTerminated(int32_t n);

    void ResetRun(int32_t first);
    void ResetOptimization(int32_t first);
    bool CheckAllPromptedComplete();
    bool CheckAllUnattendedComplete();
    // One record (n) or all (-1) to the log.
    void DumpToLog(int32_t n);

    // Read access for the Status page and tests.
    const DispatcherTestRecord* Record(int32_t n) const { return Valid(n) ? &records_[n] : nullptr; }
    DispatcherTestRecord* Record(int32_t n) { return Valid(n) ? &records_[n] : nullptr; }
    const RunningSlot& Slot(int32_t i) const { return slots_[i]; }
    int32_t GetRunningCount() const { return NumberOfTestThreads; }
    int32_t GetCompletedCount() const { return NumberOfCompletedTests; }
    int32_t GetPassesLeft() const { return passesLeft; }
    bool IsAborted() const { return aborted != 0; }
    plat::Window GetWindow() const { return window; }

protected:
    bool Valid(int32_t n) const { return n >= 0 && n < NumberOfItems; }
    // What the dispatcher built on the records adds; a bare record list
    // is not in remote mode, has no error list and shows nothing.
    virtual bool RemoteMode() const { return false; }
    virtual ZVXErrorEventList* ErrorList() const { return nullptr; }
    virtual void TakeError(int32_t /*record*/, VErrorClass* /*error*/) {}
    virtual void AddStatusLine(const std::string& /*text*/) const {}
    // The record's section of the run status file, remote mode only.
    void WriteTestStatus(int32_t n, const char* key, const char* value) const;
    void WriteTestStatusId(int32_t n, const char* key, uint32_t stringId) const;
    void DumpRecord(char* buffer, uint32_t size, int32_t n) const;
    // The record is finished for this pass (NumberOfCompletedTests).
    void CountFinished(int32_t n);
    // A new pass: the records' notes of the last one go.
    void ForgetPassNotes();

    int32_t passesLeft = 1;
    uint32_t userLevel = 0;
    int32_t runResult = 1;
    bool testFailed_ = false;
    int32_t outcomes_ = 0;
    int32_t abortedOutcomes_ = 0;
    uint8_t aborted = 0;
    plat::Window window = 0;
    uint8_t SingleThreadTestRunning = 0;
    int32_t NumberOfTestsLaunched = 0;
    int32_t NumberOfCompletedTests = 0;
    uint8_t Optimize = 0;
    int32_t Type = 0;
    int32_t Mode = 0;
    uint8_t AllMultiThreadedPromptedComplete = 0;
    uint8_t AllMultiThreadedUnattendedComplete = 0;
    int32_t StopOptimizationAtRecordNumber = -1;
    int32_t MaximumTestThreads = 1;
    int32_t NumberOfTestThreads = 0;
    int32_t lastShownThreadCount = 0;
    RunningSlot slots_[kDispatcherMaxThreads] = {};
    int32_t NumberOfItems = 0;
    // In the low arena: a profile library fills records by address.
    DispatcherTestRecord* records_ = nullptr;
    uint8_t testWindowLocked = 0;
    uint8_t exclusiveLocked = 0;
    uint8_t StopOnError = 0;
    // Beside the records, whose layout is fixed: what this pass noted of each.
    struct RecordNotes {
        bool stopped = false;
        bool unattended = false;
    };
    std::vector<RecordNotes> notes_ = std::vector<RecordNotes>(kDispatcherMaxRecords);
    std::map<int32_t, std::string> notStarted_;
    int32_t uncounted_ = 0;  // finished this pass, but stopped or not started
};

class ZVXTestDispatcher : public ZVXTestDispatcherData {
public:
    explicit ZVXTestDispatcher(DispatcherContext context = {});
    ~ZVXTestDispatcher() override;

    // One run to its end; window is the window of the test messages.
    void LaunchTests(plat::Window window);
    void AbortTesting();
    bool DoneTesting();
    bool PreProcessLaunchTests(plat::Window window);
    void PostProcessLaunchTests();
    void PollRunningTests();
    void ReportProgress(int32_t force);
    void ShowThreadCount(int32_t force);
    bool IsRemoteAbortRequested() const;
    void ResetSession(int32_t first);
    void StartNextPass();

    // Heartbeat watch.
    void ReadHeartbeatSettings();
    void CheckHeartbeats();
    void TerminateTestThread(int32_t n, uint32_t thread);
    bool FailTestWithMessage(int32_t n, int32_t errorNumber, uint8_t flag, const char* text);
    bool FailTestNoHeartbeat(int32_t n, int32_t errorNumber, uint8_t flag);
    bool IsHeartbeatEnabled() const { return heartbeatEnable_; }
    uint32_t HeartbeatTimer() const { return heartbeatTimer; }

    // Candidate choice and launch.
    void BuildRecordList();
    void FindProfileControlRecord();
    bool CheckMedia(plat::Window window);
    bool GetTestTimes();
    void FindAndLaunchTest(plat::Window window);
    int32_t FindTestCandidate(int32_t start);
    bool CanRunWithRunningTests(int32_t n) const;
    int32_t LaunchTest(plat::Window window, int32_t n);
    void FinishUnlaunched(int32_t n);
    void UpdateOptimization();
    void TraceOptimization(const char* text, int32_t n);
    void TraceTestOrder(int32_t n);
    void TraceRecord(int32_t n);
    void ReadRemoteTestList();
    void InitRemoteStatus();
    void ResumeFromFactoryIndex();
    bool IsProfileControlRecord(int32_t n) const;

    // Set-up checks.
    bool CheckErrorTabCleared();
    bool CheckDosDatalog();
    void ShowMemoryStatus();

    // The power-cycle resume point (the Status page, before a power cycle):
    // record is the test that asked, -1 for none. The run's failure is kept
    // with it.
    void SetFactoryTestIndex(int32_t flag, int32_t record = -1);
    // The end of a profile run not started by the profile run command.
    void EndOfRevolution();
    // An error of the front end's own, for the error list and the log.
    void ReportFrontEndError(std::unique_ptr<ZVXErrorClass> record);

    // The Test page's choices for this run.
    int32_t TestType() const;
    int32_t TestMode() const;
    bool IsStopOnError() const;
    int32_t PassCount() const;

    // The session's settings (defaults without a session), its run host (or
    // one that shows nothing) and its Error page (null when there is none).
    const FrontEndSettings& SessionSettings() const;
    RunHost& Host() const;
    ZVXErrorTabItem* ErrorPage() const;
    // The session's data-collection binding and configuration check (null
    // without a session).
    DataCollection* SessionDataCollection() const;
    ConfigurationVerification* SessionConfigurationCheck() const;
    bool RemoteMode() const override;
    ZVXErrorEventList* ErrorList() const override { return context_.errors; }
    // An error of a test (record -1: the front end's or the error list's)
    // reached the front end: the Error page counts it and the host shows it.
    void TakeError(int32_t record, VErrorClass* error) override;

    const DispatcherContext& Context() const { return context_; }
    DispatcherContext& Context() { return context_; }
    ZVXStatusModel& Status() { return *status_; }
    int32_t GetPassNumber() const { return passNumber; }
    bool IsTraceEnabled() const { return traceEnabled_; }

    ZVXTestDispatcherTime time;
    ZVXTestDispatcherFactory factory;

private:
    bool QuitRequested() const { return context_.quitRequested && context_.quitRequested(); }
    bool ProfileRun() const { return context_.isProfileRun && context_.isProfileRun(); }
    // DLEntryPoint of the record's module (its row of the module table).
    int32_t CallModule(int32_t n, DLRequest& request, DLReply& reply) const;
    uint32_t ErrorListHandle() const;
    void Pump() const;
    void AddStatusLine(const std::string& text) const override;
    void Log(const char* text, const char* source, int32_t mask) const;
    // The thread of a slot has ended (or there is none).
    bool ThreadEnded(uint32_t thread);

    uint32_t heartbeatTimer = 0;
    uint8_t internalDebug = 0;
    int32_t passNumber = 1;
    bool heartbeatEnable_ = false;
    int32_t heartbeatRate_ = 5000;
    int32_t heartbeatCritical_ = 3;
    int32_t heartbeatDeathBed_ = 5;
    int32_t heartbeatDead_ = 6;
    bool traceEnabled_ = false;
    bool abortDialogOpen_ = false;
    // The record list goes on from the place a power cycle left in factory.ini.
    bool resumed_ = false;
    // Threads the heartbeat watch gave up on: they count as ended.
    std::set<uint32_t> terminatedThreads_;
    void ConnectParts();
    DispatcherContext context_;
    std::unique_ptr<ZVXStatusModel> status_;
};

// A remote test name "DEVICE, TEST": the device before the first comma, the
// test from two characters after it; both empty without a comma.
void SplitRemoteTestName(const std::string& value, std::string* device, std::string* test);
