// The dispatcher's records and running slots, the outcome operations and the
// run status file "VN_RSTAT.INI".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dispatcher.h"
#include "error_event_list.h"
#include "outside_libs.h"
#include "platform/memory.h"
#include "run_host.h"
#include "status_page_model.h"
#include "td_strings.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kRunStatusFile = "VN_RSTAT.INI";
constexpr uint32_t kDumpSize = 51200;

const char* flag_text(uint8_t flag) { return flag ? "True" : "False"; }

}  // namespace

// Falls back when the resource is missing and also when it is empty. `fallback` must not be null,
// since it is made into a std::string.
std::string td::Text(uint32_t id, const char* fallback) {
    const char* s = GetFEResourceString(id);
    return s && *s ? s : fallback;
}

bool td::ProfileActive() { return TestProfileLoaded(); }

ZVXTestDispatcherData::ZVXTestDispatcherData() {
    // The records are handled as raw bytes here and in ResetRun. They must be zeroed before
    // ResetRun, which carries InteractiveTest over from the old contents. A failed allocation ends
    // the construction, because the methods index records_ without testing it for null.
    void* memory = plat::low_alloc(sizeof(DispatcherTestRecord) * kDispatcherMaxRecords);
    if (!memory) throw std::bad_alloc();
    std::memset(memory, 0, sizeof(DispatcherTestRecord) * kDispatcherMaxRecords);
    records_ = static_cast<DispatcherTestRecord*>(memory);
    ResetRun(1);
}

ZVXTestDispatcherData::~ZVXTestDispatcherData() { plat::low_free(records_); }

// Writes one key into the section "device:test" of the run status file. Outside remote mode, or
// for an invalid index, it does nothing, so the outcome methods can call it without a check of
// their own. Records with the same two keywords share a section.
void ZVXTestDispatcherData::WriteTestStatus(int32_t n, const char* key, const char* value) const {
    if (!RemoteMode() || !Valid(n)) return;
    char section[64];
    std::snprintf(section, sizeof section, "%s:%s", records_[n].DeviceKeyword, records_[n].TestKeyword);
    SaveRemoteItem(section, key, value, kRunStatusFile);
}

void ZVXTestDispatcherData::WriteTestStatusId(int32_t n, const char* key, uint32_t stringId) const {
    WriteTestStatus(n, key, td::StatusText(stringId).c_str());
}

// Gives each known status its English fallback. An id outside the list has an empty one, so a
// missing resource then yields an empty text.
std::string td::StatusText(uint32_t id) {
    switch (id) {
    case kIdsPassed: return Text(id, "Passed");
    case kIdsFailed: return Text(id, "Failed");
    case kIdsCanceled: return Text(id, "Canceled");
    case kIdsLoaded: return Text(id, "Loaded");
    case kIdsRunning: return Text(id, "Running");
    case kIdsTerminated: return Text(id, "Terminated");
    case kIdsAborted: return Text(id, "Aborted");
    case kIdsNotStarted: return Text(id, "Not Started");
    default: return Text(id, "");
    }
}

// A 0 is remembered in testFailed_ even outside remote mode, until ResetRun clears it. So 0
// followed by -1 writes Failed, -1 alone writes Canceled, and 1 after a test that could not run
// writes Aborted. runResult itself just holds the last value.
void ZVXTestDispatcherData::SetRunResult(int32_t value) {
    runResult = value;
    if (value == 0) testFailed_ = true;
    if (!RemoteMode()) return;
    // An aborted run never reads as passed, nor hides a test that failed
    // before the abort; nor does a run in which a test could not run, which
    // reads as cancelled only when it was.
    const uint32_t id = value == 0 || (value == -1 && testFailed_) ? td::kIdsFailed
                        : value == -1                               ? td::kIdsCanceled
                        : abortedOutcomes_ > 0                      ? td::kIdsAborted
                                                                    : td::kIdsPassed;
    SaveRemoteItem("Overall", "Status", td::StatusText(id).c_str(), kRunStatusFile);
}

const char* ZVXTestDispatcherData::GetDeviceName(int32_t n) const { return Valid(n) ? records_[n].DeviceKeyword : nullptr; }
const char* ZVXTestDispatcherData::GetDLName(int32_t n) const { return Valid(n) ? records_[n].DLName : nullptr; }
const char* ZVXTestDispatcherData::GetTestKeyword(int32_t n) const { return Valid(n) ? records_[n].TestKeyword : nullptr; }
int32_t ZVXTestDispatcherData::GetEngineRecord(int32_t n) const {
    return Valid(n) ? records_[n].TestEngineRecordNumber : -1;
}

// Builds "parent: test" from the engine's texts. The buffer is emptied before the index check, so
// an invalid n gives an empty name rather than old contents.
void ZVXTestDispatcherData::FormatTestName(char* buffer, uint32_t maximum, int32_t n) const {
    if (!buffer || maximum == 0) return;
    buffer[0] = '\0';
    if (!Valid(n)) return;
    const int32_t engine = records_[n].TestEngineRecordNumber;
    const int32_t parent = GetParentForTestEx(engine);
    AddIdToBuffer(buffer, GetItemPrefixForTestEx(parent), GetDLModuleHandleForTestEx(parent), maximum);
    const size_t used = strnlen(buffer, maximum);
    // Colon, blank and terminator take 3 bytes, so used + 3 may not exceed maximum. With 257 bytes
    // the separator fits up to 254 used; a fuller buffer goes without it.
    if (used + 2 < maximum) std::memcpy(buffer + used, ": ", 3);
    AddIdToBuffer(buffer, GetItemPrefixForTestEx(engine), records_[n].DLModuleHandle, maximum);
}

std::string ZVXTestDispatcherData::TestName(int32_t n) const {
    char name[257] = {};
    FormatTestName(name, sizeof name, n);
    return name;
}

// Walks the slots in order and stops at the first holder. A record behind another holder gets
// false even when its own flag is set, so at most one record is answered with true.
bool ZVXTestDispatcherData::HasTestWindow(int32_t n) const {
    if (!Valid(n)) return false;
    for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
        if (slots_[i].record == n) return slots_[i].holdsTestWindow != 0;
        if (slots_[i].holdsTestWindow) return false;
    }
    return false;
}

// Changes the flag of the record's own slot only and does not take the window from another holder.
// A valid record without a slot is logged and raised as an error, while an invalid index just
// returns false.
bool ZVXTestDispatcherData::SetHaveTestWindow(int32_t n, bool flag) {
    if (!Valid(n)) return false;
    for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
        if (slots_[i].record != n) continue;
        slots_[i].holdsTestWindow = flag ? 1 : 0;
        return true;
    }
    char line[96];
    std::snprintf(line, sizeof line, td::Text(td::kIdsSetHaveTestWindowLog, "SetHaveTestWindow(), RecordNumber:%d").c_str(), n);
    LogMessageEx(line, kProgram, -1);
    if (ZVXErrorEventList* errors = ErrorList()) {
        if (VErrorClass* error = errors->NewError(14, 3, 20195)) {
            error->AddTextItemById(td::kIdsSetHaveTestWindowItem);
            // Ownership turns on this result: a refused error belongs to nobody else and is
            // deleted here, while an accepted one stays alive for the list and for TakeError.
            if (errors->Add(error) >= 0) TakeError(-1, error);
            else delete error;
        }
    }
    return false;
}

void ZVXTestDispatcherData::ClearTestWindowHolders() {
    // Covers the whole slot array and not just the first NumberOfTestThreads entries, so an idle
    // slot cannot keep an old flag.
    for (RunningSlot& slot : slots_) slot.holdsTestWindow = 0;
}

// True once a record is complete with an outcome other than passed. SetPercentComplete and
// SetTestPassed use it to refuse late reports, so a failed, cancelled or terminated test cannot
// turn into a passed one. A passed record is not locked: a later failure can still replace the
// pass.
bool ZVXTestDispatcherData::EndedUnpassed(int32_t n) const {
    return Valid(n) && records_[n].TestComplete && records_[n].TestStatus != kTestPassed &&
           records_[n].TestStatus != kTestNotRun;
}

bool ZVXTestDispatcherData::SetPercentComplete(int32_t n, int32_t percent) {
    if (!Valid(n) || EndedUnpassed(n)) return false;
    records_[n].PercentComplete = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%d", percent);
    WriteTestStatus(n, "PercentComplete", text);
    return true;
}

bool ZVXTestDispatcherData::SetTestPassed(int32_t n) {
    if (!Valid(n) || EndedUnpassed(n)) return false;
    records_[n].TestStatus = kTestPassed;
    records_[n].TestComplete = 1;
    // Counts reported outcomes, not records; a further report for the same record counts again.
    ++outcomes_;
    WriteTestStatusId(n, "Status", td::kIdsPassed);
    // The 100 goes to the status file only; the record's own PercentComplete stays as last set.
    WriteTestStatus(n, "PercentComplete", "100");
    return true;
}

// Has no EndedUnpassed test, so a failure takes hold even after a pass or a cancellation, and each
// call adds one to the record's errors.
bool ZVXTestDispatcherData::SetTestFailed(int32_t n) {
    if (!Valid(n)) return false;
    records_[n].TestStatus = kTestFailed;
    records_[n].TestComplete = 1;
    ++outcomes_;
    ++records_[n].NumberOfErrors;
    WriteTestStatusId(n, "Status", td::kIdsFailed);
    return true;
}

bool ZVXTestDispatcherData::SetTestCancelled(int32_t n) {
    if (!Valid(n)) return false;
    // Must be tested before TestStatus is overwritten, since the lines below make the record count
    // as ended unpassed. Cancelling a record twice, or after it has failed, therefore adds nothing
    // to abortedOutcomes_.
    if (!EndedUnpassed(n)) ++abortedOutcomes_;
    records_[n].TestStatus = kTestCancelled;
    records_[n].TestComplete = 1;
    // The note outlives the abort flag: once a record is marked as stopped, later calls write
    // Canceled for it until ForgetPassNotes. A record cancelled with no abort under way is written
    // as Aborted.
    if (aborted) notes_[n].stopped = true;
    WriteTestStatusId(n, "Status", notes_[n].stopped ? td::kIdsCanceled : td::kIdsAborted);
    return true;
}

void ZVXTestDispatcherData::CountFinished(int32_t n) {
    ++NumberOfCompletedTests;
    // Such a record raises both counters, and only once if both conditions hold. After five
    // finished tests, one of them stopped, NumberOfCompletedTests is 5 and uncounted_ is 1. The
    // notes about the record must be in place before this call.
    if (notStarted_.count(n) || WasStopped(n)) ++uncounted_;
}

// Leaves notStarted_ alone; ResetRun clears that itself before it calls here.
void ZVXTestDispatcherData::ForgetPassNotes() {
    std::fill(notes_.begin(), notes_.end(), RecordNotes{});
    uncounted_ = 0;
}

// Besides setting the outcome, it detaches the record from its thread by clearing CurrentlyTesting
// and ThreadDataBlock, which the other outcome methods do not touch. Like a failure, it applies
// whatever the earlier outcome was.
bool ZVXTestDispatcherData::SetTestTerminated(int32_t n) {
    if (!Valid(n)) return false;
    DispatcherTestRecord& r = records_[n];
    r.TestStatus = kTestTerminated;
    r.TestComplete = 1;
    ++outcomes_;
    r.CurrentlyTesting = 0;
    r.ThreadDataBlock = 0;
    ++r.NumberOfErrors;
    WriteTestStatusId(n, "Status", td::kIdsTerminated);
    return true;
}

// Puts the dispatcher back to its state before a run. The thread limit comes from the saved
// settings when `first` is set or no profile is active, otherwise from the profile. If the chosen
// source has no answer, the previous limit stays and is only clamped.
void ZVXTestDispatcherData::ResetRun(int32_t first) {
    passesLeft = 1;
    userLevel = 0;
    runResult = 1;
    testFailed_ = false;
    outcomes_ = 0;
    abortedOutcomes_ = 0;
    aborted = 0;
    notStarted_.clear();
    ForgetPassNotes();
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (first || !loader) {
        char text[11] = {};
        if (GetSavedZVXItemEx("Diagnostics", "NumberOfThreads", text, sizeof text)) {
            text[sizeof text - 1] = '\0';
            // A text that is no number gives 0, which the clamp below raises to 1.
            MaximumTestThreads = static_cast<int32_t>(std::strtol(text, nullptr, 10));
        }
    } else {
        int32_t value = 0;
        if (loader->GetDXMParameter("MaxThreads", &value, nullptr)) MaximumTestThreads = value;
    }
    if (MaximumTestThreads < 1) MaximumTestThreads = 1;
    if (MaximumTestThreads > kDispatcherMaxThreads) MaximumTestThreads = kDispatcherMaxThreads;
    NumberOfCompletedTests = 0;
    NumberOfTestsLaunched = 0;
    testWindowLocked = exclusiveLocked = StopOnError = SingleThreadTestRunning = 0;
    window = 0;
    ResetOptimization(first);
    NumberOfTestThreads = 0;
    std::memset(slots_, 0, sizeof slots_);
    lastShownThreadCount = 0;
    NumberOfItems = 0;
    // Wipes the whole table, since NumberOfItems is already 0 here and says nothing about which
    // records were in use. InteractiveTest is carried across the memset, while multi-threading is
    // on and the status is "not run" until somebody sets them otherwise.
    for (int32_t i = 0; i < kDispatcherMaxRecords; ++i) {
        DispatcherTestRecord& r = records_[i];
        const uint8_t interactive = r.InteractiveTest;
        std::memset(&r, 0, sizeof r);
        r.InteractiveTest = interactive;
        r.MultiThreadTest = 1;
        r.TestStatus = kTestNotRun;
    }
}

// Switches optimisation off and reopens both completion checks; a stop point of -1 means none.
// With first == 1 it ends there. Later resets ask the active profile, and its Optimize flag then
// selects Type 2 and Mode 1.
void ZVXTestDispatcherData::ResetOptimization(int32_t first) {
    Optimize = 0;
    Type = Mode = 0;
    AllMultiThreadedPromptedComplete = AllMultiThreadedUnattendedComplete = 0;
    StopOptimizationAtRecordNumber = -1;
    if (first == 1) return;
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (!loader) return;
    uint8_t optimize = 0;
    loader->GetStationParameterBool("Optimize", &optimize);
    Optimize = optimize ? 1 : 0;
    if (Optimize) {
        Type = 2;
        Mode = 1;
    }
}

namespace {

// Scans up to the stop point for an unfinished multi-thread record of the
// given kind; the flag is set when there is none.
bool check_complete(uint8_t& flag, const DispatcherTestRecord* records, int32_t count, int32_t stop, bool interactive) {
    // A set flag is final until ResetOptimization clears it; records changed in between are not
    // looked at again.
    if (flag) return true;
    // `stop` is exclusive and a negative one means the whole list. With 10 records, a stop of 4
    // scans 0 to 3 and a stop of 25 is cut to 10. An empty range counts as complete.
    const int32_t end = stop < 0 ? count : std::min(stop, count);
    for (int32_t i = 0; i < end; ++i) {
        const DispatcherTestRecord& r = records[i];
        if (!r.TestComplete && r.MultiThreadTest && (r.InteractiveTest != 0) == interactive) return false;
    }
    flag = 1;
    return true;
}

}  // namespace

bool ZVXTestDispatcherData::CheckAllPromptedComplete() {
    return check_complete(AllMultiThreadedPromptedComplete, records_, NumberOfItems, StopOptimizationAtRecordNumber, true);
}

bool ZVXTestDispatcherData::CheckAllUnattendedComplete() {
    return check_complete(AllMultiThreadedUnattendedComplete, records_, NumberOfItems, StopOptimizationAtRecordNumber,
                          false);
}

// Does not check n; DumpToLog passes only indices below NumberOfItems. The text is appended, so
// the buffer must already be terminated on entry.
void ZVXTestDispatcherData::DumpRecord(char* buffer, uint32_t size, int32_t n) const {
    const DispatcherTestRecord& r = records_[n];
    // Shared by all lines of the record; snprintf cuts a longer one at 159 characters.
    char line[160];
    auto add = [&](int32_t level, const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        AddTextToBuffer(buffer, size, line, level, true);
    };
    add(0, "RecordNumber: %d", n);
    add(1, "TestEngineRecordNumber: %d", r.TestEngineRecordNumber);
    add(1, "TestProfileRecordNumber: %d", r.TestProfileRecordNumber);
    add(1, "CategoryMask: %08X", r.CategoryMask);
    add(1, "MultiTaskMask: %08X", r.MultiTaskMask);
    add(1, "MultiThreadTest: %s", flag_text(r.MultiThreadTest));
    add(1, "NeedForTestWindow: %s", flag_text(r.NeedWindowForTest));
    add(1, "RunRemotely: %s", flag_text(r.RunRemotely));
    add(1, "NeedsMedia: %s", flag_text(r.NeedsMedia));
    add(1, "DLName: %.13s", r.DLName);
    add(1, "DLEntryPoint: %08X", r.DLEntryPoint);
    add(1, "DLModuleHandle: %08X", r.DLModuleHandle);
    add(1, "DeviceKeyword: %.11s", r.DeviceKeyword);
    add(1, "DeviceId: %d", r.DeviceId);
    add(1, "TestKeyword: %.31s", r.TestKeyword);
    add(1, "TestId: %d", r.TestId);
    add(1, "StopOnFirstError: %s", flag_text(r.StopOnFirstError));
    add(1, "NumberOfRetries: %d", r.NumberOfRetries);
    add(1, "TestNTimes: %d", r.TestNTimes);
    add(1, "CurrentLoop: %d", r.CurrentLoop);
    add(1, "OnePassTimeEstimate: %d", r.OnePassTimeEstimate);
    add(1, "ElapsedTime: %d", r.ElapsedTime);
    add(1, "CurrentlyTesting: %s", flag_text(r.CurrentlyTesting));
    add(1, "PercentComplete: %d", r.PercentComplete);
    add(1, "TestComplete: %s", flag_text(r.TestComplete));
    add(1, "TestStatus: %d", r.TestStatus);
    add(1, "NumberOfErrors: %d", r.NumberOfErrors);
    add(1, "StartTickCount: %u", r.StartTickCount);
    add(1, "EndTickCount: %u", r.EndTickCount);
    add(1, "HeartBeatCount: %d", r.HeartBeatCount);
    add(1, "NumberOfHeartbeatsMissed: %d", r.NumberOfHeartbeatsMissed);
    add(1, "ThreadDataBlock: %08X", r.ThreadDataBlock);
    const TestParameterLocation location{r.TestParameterHandle, r.TestParameterOffset};
    DumpTestParametersToBuffer(buffer, size, &location, r.DLModuleHandle, 1, 0);
}

// With -1 every record is logged, otherwise just record n. An index outside the list still gives
// the header and footer, with no record between them. If the lock fails, the block is freed before
// returning.
void ZVXTestDispatcherData::DumpToLog(int32_t n) {
    const plat::MemHandle block = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit | plat::kMemShare, kDumpSize);
    if (!block) {
        LogMessageEx("Error allocating buffer to dump test dispatcher into", kProgram, 0x40);
        return;
    }
    auto* buffer = static_cast<char*>(plat::mem_lock(block));
    if (!buffer) {
        LogMessageEx("Error locking buffer to dump test dispatcher into", kProgram, 0x40);
        plat::mem_free(block);
        return;
    }
    char line[64];
    LogMessageEx(n == -1 ? "************ TEST DISPACTHER DUMP ALL *************"
                         : "******** TEST DISPACTHER DUMP SINGLE RECORD *******",
                 kProgram, 0x40);
    std::snprintf(line, sizeof line, "NumberOfItems: %d", NumberOfItems);
    LogMessageEx(line, kProgram, 0x40);
    std::snprintf(line, sizeof line, "MaximumTestThreads: %d", MaximumTestThreads);
    LogMessageEx(line, kProgram, 0x40);
    std::snprintf(line, sizeof line, "StopOnError: %s", flag_text(StopOnError));
    LogMessageEx(line, kProgram, 0x40);
    for (int32_t i = 0; i < NumberOfItems; ++i) {
        if (n != -1 && i != n) continue;
        // One buffer serves all records, and the text is appended to it. Without this reset each
        // log message would repeat the records before it.
        buffer[0] = '\0';
        DumpRecord(buffer, kDumpSize, i);
        LogMessageEx(buffer, kProgram, 0x40);
        // The status page gets the parameters of a single dumped record only, and only at
        // developer level. The buffer can be reused here because the log message has already been
        // written.
        if (n != -1 && (userLevel & ZVX_UL_DEVELOPER)) {
            buffer[0] = '\0';
            std::snprintf(line, sizeof line, "%.11s : %.31s", records_[i].DeviceKeyword, records_[i].TestKeyword);
            AddTextToBuffer(buffer, kDumpSize, line, -1, true);
            const TestParameterLocation location{records_[i].TestParameterHandle, records_[i].TestParameterOffset};
            DumpTestParametersToBuffer(buffer, kDumpSize, &location, records_[i].DLModuleHandle, 1, 1);
            AddStatusLine(buffer);
        }
    }
    LogMessageEx("*********** END TEST DISPATCHER DUMP **************", kProgram, 0x40);
    // `buffer` must not be used from here on; the block is unlocked before it is freed.
    plat::mem_unlock(block);
    plat::mem_free(block);
}
