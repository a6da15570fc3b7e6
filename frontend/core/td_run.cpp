// The dispatcher's run loop, passes, abort, progress, heartbeat watch and the
// set-up and end of a run.
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "contract/message_area.h"
#include "cfg_verify.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "data_collection.h"
#include "error_page.h"
#include "error_record.h"
#include "fe_text.h"
#include "module_table.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "process_hooks.h"
#include "run_host.h"
#include "session_status.h"
#include "front_end_session.h"
#include "status_page_model.h"
#include "td_strings.h"
#include "tests_page_model.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kRunStatusFile = "VN_RSTAT.INI";
constexpr const char* kTraceFile = ".\\VN_TEST.INI";
// AbortTesting sleeps this long after asking the tests to stop and handles no messages meanwhile.
// It does not wait for the threads to end; the run loop goes on polling for that.
constexpr uint32_t kAbortWaitMs = 2000;

// Shows nothing: the dispatcher's host without a session's.
class NullHost : public RunHost {
public:
    void StatusLine(const std::string&) override {}
    void SplashText(const std::string&) override {}
    void SplashProgress(int32_t) override {}
    // With nobody to ask, the answer is the default that the box's flags give, so a run without a
    // session does not stop at a question.
    int MessageBox(uint32_t, const std::string&, const std::string&, uint32_t flags) override {
        return plat::default_answer(flags);
    }
};

// The error_code form of remove does not throw on a failed removal, and its result is dropped: a
// trace file that is not there is no failure.
void delete_trace_file() {
    std::error_code ec;
    std::filesystem::remove(plat::map_path(kTraceFile), ec);
}

// The display time-out of the power management library, when it is there.
struct DisplayTimeout {
    // Holds a meaningful value only while isSaved is true. It has to outlive one call, because the
    // library is loaded and freed again on each switch.
    uint32_t saved = 0;
    bool isSaved = false;
};
DisplayTimeout g_displayTimeout;

using GetVideoTimeoutFn = int32_t (*)(uint32_t*);
using SetVideoTimeoutFn = int32_t (*)(uint32_t);

// With off true the current time-out is saved and set to 0; with off false the saved one is put
// back. The calls come in pairs: a second off before a restore would save the 0 just set and lose
// the user's value.
void switch_display_timeout(bool off) {
    if (IsWindowsVersion(ZVX_WIN_NT4)) return;
    // Without an earlier save there is nothing to restore, and going on would write a time-out of
    // 0.
    if (!off && !g_displayTimeout.isSaved) return;
    // From the program's own folder only, and never a file other users
    // could have replaced.
    const std::string folder = ModuleFolder();
    const std::string file = folder + "/" + plat::module_file_for("EnergyCtl.dll");
    struct stat st {};
    // A path that stat cannot read counts as writable by others, so doubt leads to not loading.
    // The folder is tested as well as the file, since write access to a folder is enough to swap a
    // file inside it.
    const auto others_write = [](const std::string& path) {
        struct stat s {};
        return ::stat(path.c_str(), &s) != 0 || (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    };
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || others_write(file) || others_write(folder)) return;
    const plat::Instance library = plat::module_load(file.c_str());
    if (!library) return;
    auto get = reinterpret_cast<GetVideoTimeoutFn>(plat::module_symbol(library, "GetVideoTimeout"));
    auto set = reinterpret_cast<SetVideoTimeoutFn>(plat::module_symbol(library, "SetVideoTimeout"));
    // Both functions are needed to switch off, so that no time-out is changed without a way to
    // read the old one. Restoring needs only the setter.
    if (off && get && set) {
        get(&g_displayTimeout.saved);
        set(0);
        g_displayTimeout.isSaved = true;
    } else if (!off && set) {
        set(g_displayTimeout.saved);
        g_displayTimeout.isSaved = false;
    }
    plat::module_free(library);
}

// Four integers whose address travels in lParam of message 9063.
int32_t* overall_status_block() {
    // Allocated on the first call and kept for the life of the process. It comes from low memory
    // because its address is passed as a 32-bit message parameter. It can be null, which
    // ReportProgress checks.
    static int32_t* block = static_cast<int32_t*>(plat::low_alloc(4 * sizeof(int32_t)));
    return block;
}

}  // namespace

const FrontEndSettings& ZVXTestDispatcher::SessionSettings() const { return SettingsOf(context_.session); }

// Callers get a reference and need no null check: without a session, or with a session that has no
// host, they all share one NullHost.
RunHost& ZVXTestDispatcher::Host() const {
    static NullHost none;
    RunHost* host = context_.session ? context_.session->host : nullptr;
    return host ? *host : none;
}

ZVXErrorTabItem* ZVXTestDispatcher::ErrorPage() const { return context_.session ? context_.session->errorPage : nullptr; }

DataCollection* ZVXTestDispatcher::SessionDataCollection() const {
    return context_.session ? &context_.session->dataCollection : nullptr;
}

ConfigurationVerification* ZVXTestDispatcher::SessionConfigurationCheck() const {
    return context_.session ? &context_.session->configurationVerification : nullptr;
}

bool ZVXTestDispatcher::RemoteMode() const { return SessionSettings().options.remoteMode; }

// The page and the host each receive the same error pointer. A missing page skips only the page's
// share, and a null error does nothing.
void ZVXTestDispatcher::TakeError(int32_t record, VErrorClass* error) {
    if (!error) return;
    if (ZVXErrorTabItem* page = ErrorPage()) page->AddError(record, error);
    Host().AddError(record, error);
}

ZVXTestDispatcher::ZVXTestDispatcher(DispatcherContext context)
    : context_(std::move(context)), status_(std::make_unique<ZVXStatusModel>(*this)) {
    // The links come first, so that ResetSession finds time and factory already connected. The
    // trace switch is read before ResetSession too, since that decides by it whether to delete the
    // trace file.
    ConnectParts();
    char text[6] = {};
    // Comparing four characters takes in the terminator, so "YES" switches the trace on but "Yes1"
    // does not.
    traceEnabled_ = GetSavedZVXItemEx("Diagnostics", "WriteVn_TestIni", text, sizeof text) &&
                    strncasecmp(text, "Yes", 4) == 0;
    ResetSession(1);
    // The timer's period is fixed here from the rate ResetSession has just read. The reset at the
    // start of a run reads the settings again but leaves the timer as it is.
    if (heartbeatEnable_ && heartbeatRate_ > 0)
        heartbeatTimer = plat::set_timer(static_cast<uint32_t>(heartbeatRate_), [this](uint32_t) { CheckHeartbeats(); });
}

ZVXTestDispatcher::~ZVXTestDispatcher() {
    // The timer's callback holds this object's pointer, so it must not fire once the object is
    // gone.
    if (heartbeatTimer) plat::kill_timer(heartbeatTimer);
}

// --- the Test page's choices -----------------------------------------------------

int32_t ZVXTestDispatcher::TestType() const { return context_.testPage ? context_.testPage->GetTestType() : 0; }
int32_t ZVXTestDispatcher::TestMode() const { return context_.testPage ? context_.testPage->GetTestMode() : 0; }
bool ZVXTestDispatcher::IsStopOnError() const { return context_.testPage && context_.testPage->IsStopOnError(); }
// Without a Test page a run has one pass. A count of -1 means no limit, see DoneTesting.
int32_t ZVXTestDispatcher::PassCount() const { return context_.testPage ? context_.testPage->GetPassCount() : 1; }

// --- helpers ------------------------------------------------------------------------

void ZVXTestDispatcher::Pump() const { plat::pump_messages(); }

void ZVXTestDispatcher::AddStatusLine(const std::string& text) const { status_->AddStatusLine(text); }

void ZVXTestDispatcher::Log(const char* text, const char* source, int32_t mask) const {
    LogMessageEx(text, source, mask);
}

uint32_t ZVXTestDispatcher::ErrorListHandle() const {
    return context_.errors ? context_.errors->RequestHandle() : 0;
}

// A zero handle, a thread already given up on and a thread whose exit code cannot be read all
// count as ended. PollRunningTests can therefore free their slots instead of waiting for ever.
bool ZVXTestDispatcher::ThreadEnded(uint32_t thread) {
    if (!thread || terminatedThreads_.count(thread)) return true;
    uint32_t code = 0;
    if (!plat::thread_exit_code(thread, &code)) return true;
    return code != plat::kStillActive;
}

// Called with 1 from the constructor and with 0 at the start of every run. It puts the per-run
// state back to its defaults before the heartbeat settings are read over them.
void ZVXTestDispatcher::ResetSession(int32_t first) {
    ResetRun(first);
    time.ResetTime(first);
    // The reset at construction comes before any run.
    factory.ResetFactory(first != 1);
    internalDebug = 0;
    passNumber = 1;
    resumed_ = false;
    char index[11] = {};
    GetSavedFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", index, sizeof index);
    index[sizeof index - 1] = '\0';
    // An index other than 0, as SetFactoryTestIndex leaves for a resumed run, keeps the trace
    // file. With "12" stored it stays; an empty entry reads as 0 and it is deleted.
    if (traceEnabled_ && std::strtol(index, nullptr, 10) == 0) delete_trace_file();
    heartbeatEnable_ = false;
    // The three limits count checks missed in a row, not time. With these defaults the third miss
    // is critical, the fifth is the deathbed and at the sixth the thread is given up on.
    heartbeatRate_ = 5000;
    heartbeatCritical_ = 3;
    heartbeatDeathBed_ = 5;
    heartbeatDead_ = 6;
    // Must follow the defaults above, because it overwrites only the values that the settings file
    // names.
    ReadHeartbeatSettings();
    terminatedThreads_.clear();
}

// --- the run loop ---------------------------------------------------------------------

void ZVXTestDispatcher::LaunchTests(plat::Window runWindow) {
    if (!PreProcessLaunchTests(runWindow)) {
        // A set-up that failed or was refused ends the run as failed. The run loop and
        // PostProcessLaunchTests are skipped, so the end is announced from here.
        SetRunResult(0);
        fe::NoteRunEnded(runResult, false);
        Host().RunEnded(runResult);
        return;
    }
    // DoneTesting is more than a question: it counts passes down and starts the next one. It must
    // be called exactly once per turn.
    while (!DoneTesting()) {
        TraceOptimization("LaunchTests(), while (!DoneTesting)", -1);
        factory.HeartBeatTick();
        time.UpdateTestTimes(0, 0);
        // A remote abort request may still stand on later turns. Calling AbortTesting again is
        // harmless, as it then only clears the run-in times.
        if ((time.IsRunInExpired() && !aborted) || IsRemoteAbortRequested()) AbortTesting();
        // A cancel signal stops the run as the Cancel button does.
        if (fe::CancelSignal() && !aborted) {
            AddStatusLine("Cancelled by a signal");
            AbortTesting();
        }
        // Running and finished tests together must leave an item over: with 5 items, 2 running and
        // 3 finished there is nothing to start. A single-thread test keeps others from starting
        // beside it, and an aborted run starts nothing more.
        if (NumberOfTestThreads < MaximumTestThreads && NumberOfTestThreads + NumberOfCompletedTests < NumberOfItems &&
            !SingleThreadTestRunning && !aborted)
            FindAndLaunchTest(runWindow);
        PollRunningTests();
        ShowThreadCount(0);
        // With no thread left there is nothing to wait for, so the loop goes straight back to
        // DoneTesting, which ends the run or starts the next pass.
        if (NumberOfTestThreads == 0) continue;
        Pump();
        // True when the thread limit or a single-thread test holds up further starts, or when some
        // test has neither started nor finished. It matters only under a manual clock, where it
        // decides whether to yield.
        bool waiting = NumberOfTestThreads >= MaximumTestThreads || SingleThreadTestRunning;
        for (int32_t i = 0; i < NumberOfItems && !waiting; ++i)
            waiting = !records_[i].CurrentlyTesting && !records_[i].TestComplete;
        // Yield. On a real clock a short wait that any message ends, also
        // once every test has started: spinning there would take a
        // processor from the tests for as long as they run.
        if (!plat::clock().is_manual()) plat::wait_message(1);
        else if (waiting) plat::sleep_ms(0);
        // On quit no new test starts, but the threads already running are still collected here.
        // Leaving earlier would abandon their slots and lose their outcomes.
        if (QuitRequested()) {
            aborted = 1;
            while (NumberOfTestThreads > 0) {
                Pump();
                PollRunningTests();
                if (plat::clock().is_manual()) plat::sleep_ms(0);
                else plat::wait_message(1);
            }
        }
    }
    // The loop has ended through DoneTesting, as aborted is set and no thread is left.
    // PostProcessLaunchTests and the notices it sends at the end of a run are skipped.
    if (QuitRequested()) {
        // A test that failed while the others wound down fails the resumed run.
        if (runResult == 0) ZVXTestDispatcherFactory::SaveRunFailure(true);
        return;
    }
    PostProcessLaunchTests();
    TraceOptimization("LaunchTests(), after PostProcessLaunchTests()", -1);
    // The dialog that AbortTesting opened stays up through the end-of-run work, and is closed once
    // that is finished.
    if (abortDialogOpen_) {
        Host().CloseAbortDialog();
        abortDialogOpen_ = false;
    }
    if (td::ProfileActive() && !ProfileRun()) EndOfRevolution();
}

bool ZVXTestDispatcher::DoneTesting() {
    // An abort ends the run only when the last thread has left its slot, even if tests remain that
    // never started.
    if (aborted && NumberOfTestThreads == 0) return true;
    if (NumberOfCompletedTests < NumberOfItems || NumberOfTestThreads > 0) return false;
    // A timed run-in repeats passes without counting passesLeft down or raising passNumber. It
    // ends when the time expires and the run loop aborts it.
    if (time.IsRunInTimed()) {
        StartNextPass();
        return false;
    }
    // The pass just finished is counted off here. With 3 passes the value goes to 2 and 1, each
    // starting another pass, and then to 0, which ends the run. At -1 it is never counted down.
    if (passesLeft != -1) {
        --passesLeft;
        if (passesLeft <= 0) return true;
    }
    ++passNumber;
    StartNextPass();
    return false;
}

// Reached only when no thread runs, so counters, slots and records can be cleared outright. The
// test records keep their places; only what the last pass wrote into them is reset.
void ZVXTestDispatcher::StartNextPass() {
    time.UpdateTestTimes(1, 0);
    time.CountPass(1);
    if (traceEnabled_) delete_trace_file();
    NumberOfCompletedTests = NumberOfTestsLaunched = NumberOfTestThreads = lastShownThreadCount = 0;
    ForgetPassNotes();
    std::memset(slots_, 0, sizeof slots_);
    for (int32_t i = 0; i < NumberOfItems; ++i) {
        DispatcherTestRecord& r = records_[i];
        r.CurrentlyTesting = 0;
        r.PercentComplete = 0;
        r.TestComplete = 0;
        r.TestStatus = kTestNotRun;
        r.StartTickCount = r.EndTickCount = 0;
        r.HeartBeatCount = r.NumberOfHeartbeatsMissed = 0;
        // The remote side reads its state from the saved status entries, so these must be set back
        // together with the records, or it would still see the last pass.
        if (RemoteMode()) {
            WriteTestStatusId(i, "Status", td::kIdsLoaded);
            WriteTestStatus(i, "TestComplete", "0");
            WriteTestStatus(i, "PercentComplete", "0");
            WriteTestStatus(i, "CurrentlyTesting", "0");
        }
    }
    // A new thread may get the number of one given up on earlier. Left in the set, ThreadEnded
    // would take it for ended at once.
    terminatedThreads_.clear();
    ResetOptimization(0);
    FindProfileControlRecord();
    // Forced, because an unforced report is dropped while no test of the pass has completed.
    ReportProgress(1);
    // Once every prompted and unattended test has had its turn, optimizing is over. Zero in Type
    // and Mode also stops PollRunningTests from calling UpdateOptimization.
    if (Optimize && CheckAllPromptedComplete() && CheckAllUnattendedComplete()) Type = Mode = 0;
    status_->ResetAfterPass();
    ReportProgress(1);
}

// A slot is freed only when its test has an outcome and its thread has ended; either may come
// first. The index moves on only past slots that stay, since freeing one shifts the next into its
// place.
void ZVXTestDispatcher::PollRunningTests() {
    for (int32_t i = 0; i < NumberOfTestThreads;) {
        const int32_t n = slots_[i].record;
        DispatcherTestRecord& r = records_[n];
        if (!r.TestComplete) {
            // A thread that ended without an outcome: its last messages are
            // handled first, then it counts as failed.
            if (!ThreadEnded(slots_[i].thread)) {
                ++i;
                continue;
            }
            // The outcome may still sit in the message queue although the thread is gone. Without
            // this a test that has just passed would be marked as failed.
            Pump();
            if (!r.TestComplete) {
                char line[96];
                std::snprintf(line, sizeof line, "Test thread ended without a result (%.11s, %.31s)", r.DeviceKeyword,
                              r.TestKeyword);
                Log(line, kProgram, -1);
                AddStatusLine(TestName(n) + " failed");
                SetTestFailed(n);
                SetRunResult(0);
            }
            // Handling messages may have changed the slots. If this position no longer holds the
            // same test, it is looked at afresh without moving on.
            if (i >= NumberOfTestThreads || slots_[i].record != n) continue;
        }
        if (context_.hooks)
            context_.hooks->ATestHasCompleted(r.DeviceKeyword, r.TestKeyword, r.TestStatus, NumberOfItems,
                                              NumberOfCompletedTests);
        SingleThreadTestRunning = 0;
        // The outcome is in but the thread is still winding down. The slot is kept and tried again
        // on the next poll, so the thread goes on counting against the limit.
        if (!ThreadEnded(slots_[i].thread)) {
            char line[96];
            std::snprintf(line, sizeof line, "Test thread still active, wait and try again (%.11s, %.31s)",
                          r.DeviceKeyword, r.TestKeyword);
            Log(line, kProgram, 0x40);
            Pump();
            plat::sleep_ms(0);
            ++i;
            continue;
        }
        r.CurrentlyTesting = 0;
        // AbortTesting and CheckHeartbeats use the block only while this is not zero, so clearing
        // it keeps them away from a finished test's data.
        r.ThreadDataBlock = 0;
        WriteTestStatus(n, "CurrentlyTesting", "0");
        WriteTestStatus(n, "TestComplete", "1");
        r.EndTickCount = plat::tick_count();
        const int32_t engine = r.TestEngineRecordNumber;
        // Only a test that came to a verdict was tested: one that ended
        // aborted or was stopped tells nothing of its device, nor adds time.
        if (r.TestStatus != kTestCancelled) {
            // The time run is the difference in ticks: a start at 1000 and an end at 4500 adds
            // 3500. If the tick counter wrapped round during the test, 0 is added rather than a
            // huge value.
            IncrementTimeForTestEx(engine, r.EndTickCount >= r.StartTickCount
                                               ? static_cast<int32_t>(r.EndTickCount - r.StartTickCount)
                                               : 0);
            IncrementNumberOfTimesTestWasRunEx(engine, 1);
        }
        // A terminated test failed as well.
        if (r.TestStatus == kTestFailed || r.TestStatus == kTestTerminated) IncrementNumberOfErrorsForTestEx(engine, 1);
        Host().UpdateTestRow(engine);
        status_->ClearTestSlot(n);
        TraceRecord(n);
        const uint32_t thread = slots_[i].thread;
        // The number may be given to a later thread, which must not count as ended from its start.
        terminatedThreads_.erase(thread);
        // Closes the gap so that the slots in use stay at the front, in their order. With A, B and
        // C running and B finished at position 1, C moves to 1 and is examined next, as i has not
        // changed.
        for (int32_t k = i; k + 1 < NumberOfTestThreads; ++k) slots_[k] = slots_[k + 1];
        slots_[NumberOfTestThreads - 1] = RunningSlot{};
        --NumberOfTestThreads;
        CountFinished(n);
        // The last test of a profile's pass makes no report here. The forced one in StartNextPass
        // or EndOfRevolution takes its place.
        const bool lastOfProfile = td::ProfileActive() && !ProfileRun() && NumberOfCompletedTests >= NumberOfItems;
        if (!lastOfProfile) ReportProgress(0);
        if (testWindowLocked) {
            // The test window is released only when none of the remaining slots holds it, so one
            // holder ending does not take it from another.
            bool held = false;
            for (int32_t k = 0; k < NumberOfTestThreads; ++k) held = held || slots_[k].holdsTestWindow;
            if (!held) testWindowLocked = 0;
        }
        if (Optimize && Type && Mode) UpdateOptimization();
        ShowMemoryStatus();
    }
}

// Asks every running test to stop; the threads end on their own and the run loop collects them. A
// second call finds aborted set and does no more than clear the run-in times.
void ZVXTestDispatcher::AbortTesting() {
    if (!aborted) {
        status_->DisableCancelButton();
        aborted = 1;
        if (NumberOfItems > 0) {
            Host().ShowAbortDialog(td::Text(td::kIdsAbortWait, "Attempting to abort all testing ... please wait"));
            abortDialogOpen_ = true;
            for (int32_t i = 0; i < NumberOfItems; ++i) {
                // No data block means that the test never started or has already been collected,
                // so there is nobody to ask.
                if (!records_[i].ThreadDataBlock) continue;
                auto* block = static_cast<TestThreadData*>(plat::mem_lock(records_[i].ThreadDataBlock));
                if (!block) continue;
                // The test thread reads this flag while it runs. The release order makes what was
                // written before it visible to a thread that reads the flag with acquire.
                __atomic_store_n(&block->terminateRequest, 1, __ATOMIC_RELEASE);
                plat::mem_unlock(records_[i].ThreadDataBlock);
            }
            // No messages meanwhile: the tests see the request and wind down.
            const uint32_t start = plat::tick_count();
            while (plat::tick_count() - start < kAbortWaitMs) plat::sleep_ms(10);
        }
        status_->EnableCancelButton();
    }
    time.ClearRunInTimes();
}

void ZVXTestDispatcher::ReportProgress(int32_t force) {
    // Before the first completion there is nothing to tell, unless the caller needs the display
    // set back to its start.
    if (NumberOfCompletedTests <= 0 && !force) return;
    // Tests that were stopped or never started are not complete, nor among
    // those a run of them completes.
    const int32_t completed = CountedCompleted(), items = CountedItems();
    // Rounded down: 2 of 3 tests give 66. With no items to count the result is 0, which also
    // avoids a division by zero.
    int32_t percent = items > 0 ? completed * 100 / items : 0;
    percent = std::clamp(percent, 0, 100);
    factory.ShowProgress(0, completed, items);
    if (DataCollection* equipment = SessionDataCollection()) equipment->SetPercentComplete(static_cast<uint8_t>(percent));
    // The four numbers travel by address, while the percentage below goes in the message itself.
    // The next report overwrites the same block, so a receiver that wants to keep them must copy
    // them.
    if (int32_t* block = overall_status_block()) {
        block[0] = completed;
        block[1] = items;
        block[2] = passNumber;
        block[3] = PassCount();
        plat::send_message(window, WM_DL_OVERALL_STATUS, 0, static_cast<int32_t>(plat::low_addr(block)));
    }
    plat::send_message(window, WM_DL_OVERALL_PERCENT, 0, percent);
    if (RemoteMode()) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", percent);
        SaveRemoteItem("Overall", "PercentComplete", text, kRunStatusFile);
        std::snprintf(text, sizeof text, "%d", completed);
        SaveRemoteItem("Overall", "CompletedTests", text, kRunStatusFile);
    }
}

void ZVXTestDispatcher::ShowThreadCount(int32_t force) {
    // The run loop calls this on every turn. Comparing with the count last shown keeps the status
    // line from being rewritten when nothing changed.
    if (NumberOfTestThreads == lastShownThreadCount && !force) return;
    lastShownThreadCount = NumberOfTestThreads;
    char text[64];
    const std::string line = NumberOfTestThreads == 1
                                 ? td::Text(td::kIdsTestExecuting, "%d test currently executing")
                                 : td::Text(td::kIdsTestsExecuting, "%d tests currently executing");
    std::snprintf(text, sizeof text, line.c_str(), NumberOfTestThreads);
    status_->SetStatusLine(text);
}

bool ZVXTestDispatcher::IsRemoteAbortRequested() const {
    if (!RemoteMode()) return false;
    char text[6] = {};
    // A missing entry is no request, and only a value starting with 1 asks for the abort.
    if (!GetSavedRemoteItem("Overall", "AbortTesting", text, sizeof text, kRunStatusFile)) return false;
    return text[0] == '1';
}

// --- heartbeat watch ------------------------------------------------------------------

void ZVXTestDispatcher::ReadHeartbeatSettings() {
    char text[257] = {};
    ReadIniString("HeartBeat", "HeartBeatEnable", "", text, 256, "VSLDIAG.INI");
    // The case counts here: "yes" leaves the watch off. Without the switch the other keys are not
    // read and the defaults stand.
    if (std::strncmp(text, "Yes", 3) != 0) return;
    heartbeatEnable_ = true;
    const auto read = [](const char* key, int32_t* value) {
        char number[257] = {};
        ReadIniString("HeartBeat", key, "", number, 256, "VSLDIAG.INI");
        // An empty or missing value keeps the default. Text that is no number reads as 0, and a
        // rate of 0 means that the constructor sets no timer.
        if (number[0]) *value = static_cast<int32_t>(std::strtol(number, nullptr, 10));
    };
    read("HeartBeatRate", &heartbeatRate_);
    read("HeartBeatCritical", &heartbeatCritical_);
    read("HeartBeatDeathBed", &heartbeatDeathBed_);
    read("HeartBeatDead", &heartbeatDead_);
}

// Each call compares every running test's beat counter with the one seen at the call before. A
// counter that has not moved is a miss, and the first movement sets the row of misses back to 0.
void ZVXTestDispatcher::CheckHeartbeats() {
    for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
        const int32_t n = slots_[i].record;
        DispatcherTestRecord& r = records_[n];
        if (r.ThreadDataBlock && !r.TestComplete) {
            const uint32_t handle = r.ThreadDataBlock;
            auto* block = static_cast<TestThreadData*>(plat::mem_lock(handle));
            if (!block) continue;
            // The test writes these while they are read: a torn read at
            // worst counts one beat as missed or seen.
            const int32_t beat = load_heartbeat(block);
            const uint8_t disabled = __atomic_load_n(&block->heartbeatDisabled, __ATOMIC_RELAXED);
            // A test that has switched its heartbeat off is treated as if it had just beaten, so
            // it cannot build up misses.
            if (disabled || beat != r.HeartBeatCount) {
                r.NumberOfHeartbeatsMissed = 0;
                plat::send_message(window, WM_DL_HEARTBEAT_OK, static_cast<uint32_t>(n), 0);
            } else {
                const int32_t missed = ++r.NumberOfHeartbeatsMissed;
                // The limits are compared for equality, so each step is taken once in a row of
                // misses and not again on every later check.
                if (missed == heartbeatCritical_)
                    plat::send_message(window, WM_DL_HEARTBEAT_CRITICAL, static_cast<uint32_t>(n), 0);
                else if (missed == heartbeatDeathBed_)
                    plat::send_message(window, WM_DL_HEARTBEAT_DEATHBED, static_cast<uint32_t>(n), 0);
                else if (missed == heartbeatDead_)
                    TerminateTestThread(n, block->threadHandle);
            }
            r.HeartBeatCount = beat;
            plat::mem_unlock(handle);
        } else if (GetUserLevelEx(kProgram) & ~3u) {
            char line[96];
            if (r.TestComplete) {
                std::snprintf(line, sizeof line,
                              td::Text(td::kIdsLineWaitingThread, "Test %d Passed, waiting thread completion").c_str(), n);
                AddStatusLine(line);
                status_->SetTestSlotStatus(n, td::Text(td::kIdsSlotWaitingThread, "Test Passed, waiting thread completion"));
            } else {
                std::snprintf(line, sizeof line,
                              td::Text(td::kIdsLineThreadCompleted, "Test %d Passed, thread completed").c_str(), n);
                AddStatusLine(line);
                status_->SetTestSlotStatus(n, td::Text(td::kIdsSlotThreadCompleted, "Test Passed, thread completed"));
            }
        }
    }
}

// A thread cannot be killed safely here: it is given up on. Its slot counts
// as ended from now on, and its module ends it when the test is terminated
// or the module is shut down.
void ZVXTestDispatcher::TerminateTestThread(int32_t n, uint32_t thread) {
    // ThreadEnded looks in this set first, so the next poll may free the slot although the thread
    // still runs. A zero handle needs no entry, as it counts as ended anyway.
    if (thread) terminatedThreads_.insert(thread);
    char line[96];
    std::snprintf(line, sizeof line, "No heartbeat, test thread given up (%.11s, %.31s)", records_[n].DeviceKeyword,
                  records_[n].TestKeyword);
    Log(line, kProgram, -1);
    plat::send_message(window, WM_DL_TEST_TERMINATED, static_cast<uint32_t>(n), 0);
}

// The result is that of SetTestFailed, whatever the factory reports do. The failure is recorded
// with the run's elapsed seconds before the errors log is written.
bool ZVXTestDispatcher::FailTestWithMessage(int32_t n, int32_t errorNumber, uint8_t flag, const char* text) {
    const bool result = SetTestFailed(n);
    factory.ReportRunInFail(errorNumber, flag, time.GetElapsedSeconds(), text);
    factory.WriteErrorsLog();
    return result;
}

// The same path as FailTestWithMessage, but the test ends as terminated. PollRunningTests counts
// that as an error too.
bool ZVXTestDispatcher::FailTestNoHeartbeat(int32_t n, int32_t errorNumber, uint8_t flag) {
    const bool result = SetTestTerminated(n);
    factory.ReportRunInFail(errorNumber, flag, time.GetElapsedSeconds(), "No heartbeat");
    factory.WriteErrorsLog();
    return result;
}

void ZVXTestDispatcher::SetFactoryTestIndex(int32_t flag, int32_t record) {
    // The test that asked; else, as for a caller that names none, the first
    // running slot's.
    if (!Valid(record)) record = NumberOfTestThreads > 0 ? slots_[0].record : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(record));
    // The run's failure is stored beside the index, because a restart loses runResult and the
    // resumed run must still know of it.
    ZVXTestDispatcherFactory::SaveRunFailure(runResult == 0);
    SaveFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", text);
    // With record 12 and a flag other than 0, the entries read "12" and "Yes". ResetSession looks
    // at the index to see whether to keep the trace file.
    SaveFactoryItem("Vastel Manufacturing", "GotoNextTest", flag ? "Yes" : "No");
}

// The steps depend on their order. The log file stays closed while the devices are shut down, the
// pass delay runs and the pass command is carried out, and it is opened again before the last
// status lines. The power cycle or shutdown comes last, since nothing after it can be relied on to
// run.
void ZVXTestDispatcher::EndOfRevolution() {
    factory.ShowResult(runResult);
    factory.EndOfRunActions(runResult);
    CloseLogFileEx();
    factory.FlushCache();
    factory.ShutDownDevices();
    if (context_.hooks) {
        context_.hooks->PostProcessRevolution();
        context_.hooks->AllTestingComplete();
    }
    // Stays 0 when no profile loader is active. The station parameter is in seconds: 5 becomes a
    // sleep of 5000 ms.
    uint32_t delay = 0;
    if (TransDLLTestProfileLoader* loader = ActiveProfileLoader(); loader && loader->GetStationParameterULong("PassDelay", &delay))
        plat::sleep_ms(delay * 1000);
    ReportProgress(1);
    fe::RunPassCommand();
    factory.ShowResultPrompt(runResult);
    OpenLogFileEx(0);
    AddStatusLine("");
    AddStatusLine(factory.ResultText());
    factory.PowerCycleOrShutdown(runResult);
}

// The run-in times and the factory control show what they do on the Status
// page and reach the rest of the front end through these links.
void ZVXTestDispatcher::ConnectParts() {
    // Without a session there is no equipment and no configuration check:
    // their links stay absent, steps that do nothing.
    DataCollection* equipment = SessionDataCollection();
    // The links below keep this pointer, the equipment's and the dispatcher's own. The session
    // must therefore stay alive for as long as time and factory may call them.
    ConfigurationVerification* check = SessionConfigurationCheck();
    ZVXRunInOutlets out;
    out.setEndTime = [this](int32_t h, int32_t m, int32_t s) { Host().SetRunInTime(h, m, s); };
    out.setElapsedTime = [this](int32_t h, int32_t m, int32_t s) { Host().SetElapsedTime(h, m, s); };
    out.setRemainingTime = [this](int32_t h, int32_t m, int32_t s) { Host().SetRemainingTime(h, m, s); };
    out.setPassCount = [this](int32_t n) { Host().SetPassCount(n); };
    if (equipment) out.setTestTime = [equipment](uint16_t minutes) { equipment->SetTestTime(minutes); };
    out.statusLine = [this](const std::string& text) { AddStatusLine(text); };
    out.reportError = [this](std::unique_ptr<ZVXErrorClass> record) { ReportFrontEndError(std::move(record)); };
    time.SetOutlets(std::move(out));

    ZVXFactoryLinks links;
    if (check) {
        links.verify = [check] { return check->Verify() != 0; };
        links.keepActualConfiguration = [check](const char* station) { check->KeepActualConfiguration(station); };
    }
    links.statusLine = [this](const std::string& text) { AddStatusLine(text); };
    links.writeVslErrIni = [](const std::string& text) { WriteVslErrIni(text); };
    links.showClearanceLogos = [this] { Host().ShowClearanceLogos(); };
    links.runClearanceWindow = [this] { return Host().RunClearanceWindow(); };
    links.showResultPrompt = [this](const std::string& text, uint32_t colour, bool failed) {
        return Host().ShowResultPrompt(text, colour, failed);
    };
    links.shutdownAllDevices = [](const char* name) { ShutdownModuleDevices(name); };
    if (equipment) {
        links.startRunin = [equipment] { equipment->StartRunin(); };
        links.heartBeat = [equipment] { equipment->HeartBeat(); };
        links.display = [equipment](const char* text) { equipment->Display(text); };
        links.runinPass = [equipment](int32_t minutes, uint8_t kind) {
            return equipment->RuninPass(static_cast<uint32_t>(minutes), kind);
        };
        links.runinFail = [equipment](int32_t minutes, const ZVXFactoryFailure& failure, const char* text) {
            equipment->RuninFail(static_cast<uint32_t>(minutes), &failure, text);
        };
        links.isDataLogWritten = [equipment] { return equipment->IsDataLogWritten(); };
        // Only the low 16 bits of the answer tell whether equipment is there; anything above them
        // is ignored.
        links.testEquipmentPresent = [equipment] { return (equipment->TestEquipmentPresent() & 0xFFFF) != 0; };
        links.powerCycle = [equipment](uint16_t delay, uint16_t off, uint16_t third) {
            equipment->PowerCycle(delay, off, third);
        };
        links.getTestMemory = [equipment](uint8_t* destination) { return equipment->GetTestMemory(destination); };
        equipment->SetFactoryStatusNotifier([](const char* status, const char* code, const char* text) {
            fe::NotifyFactoryRunStatus(status, code, text);
        });
    }
    // room is the size of the whole buffer, existing text and terminator included. With 10
    // characters and a room of 80, the page can add up to 69 more. A text that already fills the
    // room, or a missing page, leaves it unchanged.
    links.appendFailCodes = [this](std::string& text, size_t room) {
        ZVXErrorTabItem* page = ErrorPage();
        if (!page || text.size() >= room) return;
        std::string buffer = text;
        buffer.resize(room, '\0');
        page->AppendFailCodes(buffer.data(), room);
        text = buffer.c_str();
    };
    links.saveErrorPage = [this](const std::string& path) {
        ZVXErrorTabItem* page = ErrorPage();
        return page && page->SaveToFile(path);
    };
    links.programTitle = [this] { return SessionSettings().programTitle; };
    links.runLabel = [this] { return context_.runLabel ? context_.runLabel() : std::string(); };
    factory.SetLinks(std::move(links));
}

// An error the front end found itself: on the error list (the Error page
// takes it from there) and its description in the log.
void ZVXTestDispatcher::ReportFrontEndError(std::unique_ptr<ZVXErrorClass> record) {
    // The record belongs to this function until the list accepts it. If there is no list, or Add
    // returns a negative value, the error is still reported and is then freed on return.
    if (!record) return;
    // The list holds it from now on; the Error page describes and shows it.
    if (context_.errors && context_.errors->Add(record.get()) >= 0) ::ReportError(ErrorPage(), record.release());
    else ::ReportError(ErrorPage(), record.get());
}

// --- set-up and end of run ----------------------------------------------------------

bool ZVXTestDispatcher::PreProcessLaunchTests(plat::Window runWindow) {
    Log("************ BEGIN LAUNCHING TESTS *************", kProgram, -1);
    // The display time-out is off only during the set-up. There is no return before the end of the
    // function, so the restoring call is reached on failure as well.
    switch_display_timeout(true);
    ResetSession(0);
    status_->BeginRun(MaximumTestThreads);
    window = runWindow;
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (loader) {
        // Made once and never freed, because the loader is handed its address as a plain number
        // and may read it long after this call.
        static char* started = plat::low_strdup("Started");
        loader->SetProfileStatus(plat::low_addr(started));
    }
    char station[81] = {};
    GetSavedFactoryItem("Vastel Manufacturing", "TestStation", station, sizeof station);
    station[sizeof station - 1] = '\0';

    bool result = true;
    // Each step runs only if the one before it agreed, so a hook that refuses also keeps the
    // configuration from being verified. A profile run skips all three.
    if (!ProfileRun()) {
        fe::NotifyFactoryStart(factory.Links());
        result = !context_.hooks || context_.hooks->BeforeConfigurationVerification();
        if (result) result = factory.VerifyConfiguration(station);
        if (result) result = !context_.hooks || context_.hooks->AfterConfigurationVerification();
    }
    // Both checks run even if the set-up has already failed, so their messages and error entries
    // appear together instead of one per attempt.
    const bool errorTab = CheckErrorTabCleared();
    const bool datalog = CheckDosDatalog();
    result = result && errorTab && datalog;
    if (result) {
        // The steps that follow work on the records, so the list has to be built first. It is not
        // built at all when a check above has refused the run.
        BuildRecordList();
        FindProfileControlRecord();
        if (IsZVXItemSetToYes("Diagnostics", "CreateLogFile")) DumpToLog(-1);
        result = CheckMedia(runWindow) && GetTestTimes();
        if (!result && td::ProfileActive()) {
            Host().MessageBox(0, td::Text(td::kIdsNoTestChecked, "At least one test must be checked, before testing can begin"),
                                        td::Text(td::kIdsError, "Error"), plat::kMbOk);
            runResult = 0;
        }
        // A remote run finds the reason in the saved entries. TestsLaunched is written as "0" here
        // and as "1" on success, so the other side can tell the two apart.
        if (!result && RemoteMode()) {
            SaveRemoteItem("Overall", "TestsLaunched", "0", "VN_RERR.INI");
            SaveRemoteItem("Overall", "Error",
                           td::Text(td::kIdsNoTestsSelected, "No tests have been selected or tests are not available").c_str(),
                           "VN_RERR.INI");
            runResult = 0;
        }
        if (result) {
            if (RemoteMode()) SaveRemoteItem("Overall", "TestsLaunched", "1", "VN_RERR.INI");
            ReportProgress(1);
            AddStatusLine(td::Text(td::kIdsLaunching, "*************** Launching Tests  ***************"));
            // Kept for the run, so that ShowMemoryStatus need not ask again after each finished
            // test.
            userLevel = GetUserLevelEx(kProgram);
            if (userLevel & ZVX_UL_INTERNAL_DEBUG) {
                AddStatusLine("Interal debug turned on");
                internalDebug = 1;
            }
        }
        passesLeft = PassCount();
        // A count of 0 still means one pass, while -1 stays as no limit.
        if (passesLeft == 0) passesLeft = 1;
        // Resumed after a power cycle: the run goes on in the pass the
        // factory.ini counter names, and the passes before it count as run.
        if (resumed_) {
            const int32_t pass = std::atoi(fe::FactoryText("Vastel Manufacturing", "NumberOfPasses", 80).c_str());
            // With 5 passes and a counter of 3, the run goes on as pass 3 with 3 passes left: 3, 4
            // and 5. At least one pass is kept even if the counter is beyond the count, and a
            // counter that is empty or 1 changes nothing.
            if (pass > 1) {
                passNumber = pass;
                if (passesLeft != -1) passesLeft = std::max(1, passesLeft - (pass - 1));
            }
        }
        if (result && Optimize && CheckAllPromptedComplete() && CheckAllUnattendedComplete()) Type = Mode = 0;
    }
    if (result) {
        time.UpdateTestTimes(1, 0);
        time.CountPass(0);
        if (td::ProfileActive() && context_.hooks) result = context_.hooks->PreProcessRevolution();
    }
    // Asked last, when everything else has agreed, so this hook can still stop the run before any
    // test starts.
    if (result && context_.hooks) result = context_.hooks->BeforeFirstTest();
    switch_display_timeout(false);
    return result;
}

void ZVXTestDispatcher::PostProcessLaunchTests() {
    // Stopping at the first error also goes through an abort. Clearing the flag lets the run end
    // as failed with 0 instead of as aborted with -1.
    if (IsStopOnError() && runResult == 0) aborted = 0;
    // An expired run-in was stopped by AbortTesting as well, yet it has run its full time. It is
    // therefore treated as complete, and EndRunIn may still change the result.
    if (time.IsRunInExpired()) {
        aborted = 0;
        time.EndRunIn(&runResult);
    }
    const int32_t seconds = time.ShowTotalTestTime();
    factory.ClearPowerCycles();
    // Outcomes still in the message queue are handled before the result is settled below.
    Pump();
    std::string text;
    if (aborted) {
        runResult = -1;
        // Tests the abort kept from finishing never read as passed.
        for (int32_t i = 0; i < NumberOfItems; ++i)
            if (!records_[i].TestComplete) WriteTestStatusId(i, "Status", td::kIdsCanceled);
        ReportProgress(1);
        text = td::Text(td::kIdsTestingAborted, "\r\n*************** Testing Aborted  ***************");
        factory.ShowProgress(2, CountedCompleted(), CountedItems());
    } else {
        text = td::Text(td::kIdsTestingComplete, "\r\n*************** Testing Complete ***************");
        factory.ShowProgress(1, CountedCompleted(), CountedItems());
        // A pass stands only if the factory side accepts it; a refusal turns the run's result into
        // a failure. A run that has already failed is not reported here.
        if (runResult == 1 && !factory.ReportRunInPass(seconds)) runResult = 0;
    }
    // The run status file ends with the run's own result.
    SetRunResult(runResult);
    // PreProcessLaunchTests reads this counter for a resumed run. Emptied, it cannot make a later
    // run start in a pass of this one.
    SaveFactoryItem("Vastel Manufacturing", "NumberOfPasses", "");
    // A profile run's end-of-run actions drop the kept failure after the
    // resume index; any other run drops it here.
    if (!td::ProfileActive() || ProfileRun()) ZVXTestDispatcherFactory::ClearRunFailure();
    AddStatusLine(text);
    fe::NoteRunEnded(runResult, OutcomeCount() > 0, AbortedCount());
    Host().RunEnded(runResult);
}

bool ZVXTestDispatcher::CheckErrorTabCleared() {
    // Failures of the front end are put on the page before it is asked whether it has errors, so
    // that they can hold up the start as well.
    if (ZVXErrorTabItem* page = ErrorPage()) page->ReportFrontEndFailures();
    char text[6] = {};
    GetSavedZVXItemEx("Diagnostics", "RequireClearErrorTabToStartTesting", text, sizeof text);
    text[sizeof text - 1] = '\0';
    // The start is refused only if errors are showing and the setting is "Yes" in any case of
    // letters. Without the setting errors do not hold up a run.
    if (context_.errorPageHasErrors && context_.errorPageHasErrors() && strcasecmp(text, "Yes") == 0) {
        Host().MessageBox(0, td::Text(td::kIdsClearErrorTab, "Clear Error Tab to Continue"),
                                    td::Text(td::kIdsError, "Error"), plat::kMbOk);
        return false;
    }
    return true;
}

// True means that nothing stands in the way: no path is set, or the file cannot be opened. A file
// that is there refuses the run even if its first line holds no readable error code.
bool ZVXTestDispatcher::CheckDosDatalog() {
    char path[91] = {};
    if (!GetSavedZVXItemEx("Diagnostics", "DosQurixPath", path, sizeof path)) return true;
    path[sizeof path - 1] = '\0';
    if (!path[0]) return true;
    std::ifstream file(plat::map_path(std::string(path) + "\\DATALOG.TMP"));
    if (!file) return true;
    char line[90] = {};
    file.getline(line, sizeof line);
    line[sizeof line - 1] = '\0';
    // The search starts at the third character, and the length test keeps it inside the line. Only
    // the first line counts, up to 89 characters.
    const char* found = std::strlen(line) > 2 ? std::strstr(line + 2, "Error Code:") : nullptr;
    if (found && context_.errors) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(found + std::strlen("Error Code:"), &end, 10);
        // True only if at least one digit was read; otherwise no error is made from the line.
        if (end != found + std::strlen("Error Code:")) {
            // The number is split into pairs of decimal digits from the right: 120305 gives 12, 3
            // and 5. Digits above the lowest six are dropped here, but SetErrorNumber below gets
            // the full number.
            if (VErrorClass* error = context_.errors->NewError(static_cast<uint16_t>((number / 10000) % 100),
                                                               static_cast<uint16_t>((number / 100) % 100),
                                                               static_cast<uint16_t>(number % 100))) {
                error->SetDescription("Dos qurix.exe datalog.tmp error file found");
                error->SetErrorNumber(static_cast<int32_t>(number));
                // An index of 0 or more means that the list has taken the error. If it was
                // refused, it still belongs to this function and is deleted.
                const int32_t index = context_.errors->Add(error);
                if (index >= 0) context_.errors->Notify(static_cast<uint32_t>(index));
                else delete error;
            }
        }
    }
    return false;
}

void ZVXTestDispatcher::ShowMemoryStatus() {
    if (!(userLevel & ZVX_UL_DEVELOPER)) return;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return;
    // The sizes in sysinfo are counted in units of mem_unit bytes; a unit of 0 is read as 1. The
    // arithmetic is done in 64 bits, as bytes would soon overflow 32.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t total = info.totalram * unit, free = info.freeram * unit;
    const uint64_t swap = info.totalswap * unit, swapFree = info.freeswap * unit;
    // The first value is the share of memory in use: 8 units in all with 2 free give 75. The guard
    // avoids dividing by zero.
    const int64_t values[7] = {total ? static_cast<int64_t>((total - free) * 100 / total) : 0,
                               static_cast<int64_t>(total), static_cast<int64_t>(free),
                               static_cast<int64_t>(swap), static_cast<int64_t>(swapFree),
                               static_cast<int64_t>(total + swap), static_cast<int64_t>(free + swapFree)};
    AddStatusLine("");
    AddStatusLine(td::Text(td::kIdsMemoryDump, "Dump of memory available"));
    // The texts have consecutive numbers starting at kIdsMemoryFirst, so the order of values must
    // match the order of the texts.
    for (uint32_t k = 0; k < 7; ++k) {
        char line[96];
        // The texts use %d, so each value is cut to what 32 bits can show: anything above
        // 2147483647 bytes appears as 2147483647.
        std::snprintf(line, sizeof line, td::Text(td::kIdsMemoryFirst + k, "  %d").c_str(),
                      static_cast<int32_t>(values[k] > INT32_MAX ? INT32_MAX : values[k]));
        AddStatusLine(line);
    }
    AddStatusLine("");
}
