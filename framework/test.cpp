// The test base class: launch, the test thread, the thread data block, the
// heartbeat and progress.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dl_test_base.h"
#include "dl_text.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace {

// Runs a diagnostic test on its own thread and links it to the front end through two shared memory
// blocks and window messages. Launch fills the thread data block and starts the thread; Run
// executes the body, whose calls to CheckTerminate, Sleep or ReportProgress poll the stop request
// and raise the heartbeat in that block. Execute sets up the message area, and FreeMessageArea
// waits for its slots to clear before freeing it. The thread data block outlives the run, until
// the next Launch or the destructor. Both blocks start zeroed, so no stop request is pending at
// first.
constexpr uint32_t kSharedBlockFlags = plat::kMemMoveable | plat::kMemZeroInit | plat::kMemShare;
constexpr const char* kFrontEndSource = "VSLDIAG.EXE";
constexpr int32_t kMaxPostedPercent = 99;  // completion is told by the result, never by progress
constexpr size_t kTestingStatusSize = 160;  // "Testing " and the title, 159 characters at most

// Meaningful only between LockSharedBlock and UnlockSharedBlock, since a successful unlock sets
// the pointer back to null.
TestThreadData* thread_data(const SharedBlock& block) { return static_cast<TestThreadData*>(block.pointer); }

}  // namespace

DiagnosticTest::DiagnosticTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : nameId_(nameId),
      keywordId_(keywordId),
      device_(device),
      deviceId_(device->GetDeviceId()),
      testId_(testId) {
    name_[0] = '\0';
    keyword_[0] = '\0';
    DiagnosticLibrary* library = device_->GetLibrary();
    library->LoadModuleString(nameId_, name_, sizeof name_);
    dlfw::copy_text(deviceKeyword_, sizeof deviceKeyword_, device_->GetKeyword());
    library->LoadModuleString(keywordId_, keyword_, sizeof keyword_);
    const uint32_t now = plat::tick_count();
    progressTick_ = terminateCheckTick_ = stopLookTick_ = now;
    // Set one full interval into the past, so by elapsed time an interval has already gone by. If
    // now is smaller than the interval the subtraction wraps, and the unsigned difference still
    // comes out right.
    statusLineTick_ = now - kStatusLineMs;
    if (library->IsLogEnabled()) {
        char line[kDLNameSize + 32];
        std::snprintf(line, sizeof line, "%s, creating test", name_);
        LogMessage(library, line, kDLStepLevel);
    }
}

DiagnosticTest::~DiagnosticTest() {
    // The thread has to end first, because its body uses both blocks. The message area is then
    // freed directly; FreeMessageArea would wait for the front end to answer.
    TerminateAndWait();
    if (messageArea_.handle) plat::mem_free(messageArea_.handle);
    messageArea_ = {};
    ReleaseThreadData();
}

// --- records and log -----------------------------------------------------------

bool DiagnosticTest::CreateTestRecord() {
    DiagnosticLibrary* library = GetLibrary();
    if (!library->IsLogEnabled()) return true;
    char line[kDLNameSize + 32];
    std::snprintf(line, sizeof line, "%s, creating test record", name_);
    return LogMessage(library, line, kDLStepLevel);
}

bool DiagnosticTest::ValidateTestParameters(DLRequest*, DLReply*) {
    DiagnosticLibrary* library = GetLibrary();
    if (!library->IsLogEnabled()) return true;
    char line[kDLNameSize + 32];
    std::snprintf(line, sizeof line, "%s, validating test parameters", name_);
    return LogMessage(library, line, kDLStepLevel);
}

void DiagnosticTest::FillTestItemRecord(TestItemRecord* record, size_t size) const {
    if (!record) return;
    std::memset(record, 0, std::min(size, sizeof *record));
    const DiagnosticLibrary* library = GetLibrary();
    record->Reserved = 1;
    record->UserLevelMask = ZVX_UL_ALL;
    record->ItemPrefix = static_cast<int32_t>(nameId_);
    record->Parent = device_->GetRecordIndex();
    record->MultiThreadTest = 1;
    record->TestKeyword = plat::low_addr(keyword_);
    record->TestId = testId_;
    record->DLName = plat::low_addr(library->GetName());
    record->DLEntryPoint = static_cast<uint32_t>(library->GetEntryPoint());
    record->DLModuleHandle = library->GetInstance();
    record->DeviceKeyword = plat::low_addr(deviceKeyword_);
    record->DeviceId = deviceId_;
    record->TestParameterHandle = library->GetTestParameterArea();
    record->QuickTest = quick_ ? 1 : 0;
    record->LongTest = complete_ ? 1 : 0;
}

bool DiagnosticTest::RegisterRecord(const DLTestRecordFields& fields) {
    TestItemRecord record;
    // Supplies the defaults for identity, names and handles; the fields below then override some
    // of them, such as the user levels and MultiThreadTest.
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = fields.categoryMask;
    record.UserLevelMask = fields.userLevels;
    record.Icon = fields.icon;
    record.InteractiveTest = fields.interactive ? 1 : 0;
    record.RunRemotely = fields.remote ? 1 : 0;
    record.NeedWindowForTest = fields.window ? 1 : 0;
    record.NeedsMedia = fields.media ? 1 : 0;
    record.MultiThreadTest = fields.multiThread ? 1 : 0;
    record.MultiTaskMask = fields.multiTaskMask;
    // A negative offset means that there is none, and the field keeps the zero from the fill.
    if (fields.parameterOffset >= 0) record.TestParameterOffset = static_cast<uint32_t>(fields.parameterOffset);
    recordIndex_ = AddTestItemEx(sizeof record, record);
    return recordIndex_ >= 0;
}

bool DiagnosticTest::LogMessage(const DiagnosticLibrary* library, const char* text, int32_t levelMask) const {
    // A log that is switched off counts as success, so callers can return this result as their
    // own. Text too long for the line is cut by snprintf.
    if (!library || !library->IsLogEnabled()) return true;
    char line[kDLNameSize * 2 + 64];
    std::snprintf(line, sizeof line, "Device Id: %d, Test Id: %d, %s", deviceId_, testId_, text ? text : "");
    return library->LogMessage(line, levelMask);
}

bool DiagnosticTest::LogMessageHandle(const DiagnosticLibrary* library, MessageHandle handle,
                                      int32_t levelMask) const {
    const char* text = GetMsgEx(handle);
    return LogMessage(library, text ? text : "", levelMask);
}

// --- launch and the thread --------------------------------------------------------

bool DiagnosticTest::Launch(DLRequest* request, DLReply* reply) {
    DiagnosticLibrary* library = GetLibrary();
    char line[kDLNameSize + 48];
    std::snprintf(line, sizeof line, "%s, launching test", name_);
    const bool result = LogMessage(library, line, kDLStepLevel);
    // Tested before any member changes, so a refused launch leaves the running test its window,
    // record number and thread data block.
    if (IsRunning()) {
        std::snprintf(line, sizeof line, "%s, still running, not launched again", name_);
        LogMessage(library, line, kDLStepLevel);
        return false;
    }

    window_ = request->window;
    testType_ = request->testType;
    testMode_ = request->testMode;
    errorList_ = request->errorList;
    recordNumber_ = request->recordNumber;
    // The notice uses window_ and recordNumber_, so it has to come after both are taken from the
    // request.
    NotifyLaunched();

    // The block of the previous pass lives until now: the front end copies
    // the thread handle out of it after the request returns, and a short
    // test may have ended by then.
    ReleaseThreadData();
    terminateSeen_ = false;
    threadData_.handle = plat::mem_alloc(kSharedBlockFlags, sizeof(TestThreadData));
    threadData_.size = sizeof(TestThreadData);
    LogGlobalFlagsInfo("Test ThreadData", threadData_.handle);
    if (!LockSharedBlock(threadData_, "%s, threading test")) {
        ReleaseThreadData();
        return false;
    }

    // The thread is made suspended and started only once the block names it,
    // so the body never sees a half-written block.
    const plat::Handle thread = TThread::Create();
    if (!thread) {
        UnlockSharedBlock(threadData_, "%s, threading test");
        ReleaseThreadData();
        return false;
    }
    TestThreadData* block = thread_data(threadData_);
    block->threadHandle = thread;
    block->threadPriority = GetPriority();
    block->heartbeat = 1;
    block->heartbeatDisabled = 0;
    UnlockSharedBlock(threadData_, "%s, threading test");
    if (!Resume()) {
        ReleaseThreadData();
        return false;
    }
    // The reply only lends the handle. This object still owns the block and frees it at the next
    // Launch or in the destructor, so the front end must not free it.
    if (reply) reply->threadData = threadData_.handle;
    return result;
}

// Copies what the launch request supplied and nothing else. The thread data and message area stay
// with the launched object, so no block gets two owners.
void DiagnosticTest::AdoptLaunch(const DiagnosticTest& launched) {
    window_ = launched.window_;
    recordNumber_ = launched.recordNumber_;
    testType_ = launched.testType_;
    testMode_ = launched.testMode_;
    errorList_ = launched.errorList_;
}

// Entry point of the thread. It relies on the window and record number that Launch stored before
// Resume. The return value is 0 whatever the outcome; passed or aborted is told by messages.
uint32_t DiagnosticTest::Run() {
    Execute(window_, recordNumber_);
    // A body that forgot its last step still gives its area back.
    FreeMessageArea();
    return 0;
}

bool DiagnosticTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticLibrary* library = GetLibrary();
    char line[kDLNameSize + 32];
    std::snprintf(line, sizeof line, "%s, running test", name_);
    const bool result = LogMessage(library, line, kDLStepLevel);
    window_ = window;
    recordNumber_ = recordNumber;

    // An area that already exists is used again, so a second Execute neither leaks it nor resets
    // its slots. In a new one, slot 0 holds the library name and each later slot starts with a
    // span of 1.
    if (!messageArea_.handle) {
        messageArea_.handle = plat::mem_alloc(kSharedBlockFlags, kMessageAreaSize);
        messageArea_.size = kMessageAreaSize;
        LogGlobalFlagsInfo("MessageArea", messageArea_.handle);
        if (LockSharedBlock(messageArea_, "%s, adding DL name to message area")) {
            auto* area = static_cast<uint8_t*>(messageArea_.pointer);
            dlfw::copy_text(reinterpret_cast<char*>(area), kMessageAreaSlotSize, library->GetName());
            for (uint32_t slot = 1; slot < kMessageAreaSlots; ++slot)
                area[slot * kMessageAreaSlotSize + offsetof(MessageAreaSlot, span)] = 1;
            UnlockSharedBlock(messageArea_, "%s, adding DL name to message area");
        }
    }
    plat::sleep_ms(0);
    return result;
}

void DiagnosticTest::FreeMessageArea() {
    if (!messageArea_.handle) return;
    CheckTerminate();
    if (LockSharedBlock(messageArea_, "%s, freeing message area")) {
        const auto* area = static_cast<const uint8_t*>(messageArea_.pointer);
        // The first byte of a slot is its pending flag. Slot 0 is left out because it holds the
        // library name, whose first letter would look like a message that is never answered. The
        // block stays locked during the wait, so the captured pointer remains valid.
        auto pending = [area] {
            for (uint32_t slot = 1; slot < kMessageAreaSlots; ++slot) {
                if (__atomic_load_n(area + slot * kMessageAreaSlotSize, __ATOMIC_ACQUIRE)) return true;
            }
            return false;
        };
        // The front end answers every area message by clearing its flag. A
        // library that ends its tests (request 1) stops the wait: an answer
        // that comes later finds the handle gone, which fails safely.
        while (pending() && !ShouldTerminate()) PollPause(kMessageAreaPollMs);
        UnlockSharedBlock(messageArea_, "%s, freeing message area");
    }
    LogGlobalFlagsInfo("MessageArea, GlobalFree()", messageArea_.handle);
    plat::mem_free(messageArea_.handle);
    messageArea_ = {};
}

void DiagnosticTest::ReleaseThreadData() {
    // Does not wait for the thread, so it may run only while no thread uses the block: before a
    // start, after a failed one, or after TerminateAndWait. Clearing the struct makes a second
    // call harmless.
    if (threadData_.handle) plat::mem_free(threadData_.handle);
    threadData_ = {};
}

// --- stop request and heartbeat -------------------------------------------------------

bool DiagnosticTest::ReadThreadData(uint8_t* terminateRequest, bool raiseHeartbeat) {
    // On failure the output byte is left as it was, so callers set it to 0 beforehand.
    if (!LockSharedBlock(threadData_, "%s, raising terminate flag")) return false;
    TestThreadData* block = thread_data(threadData_);
    *terminateRequest = __atomic_load_n(&block->terminateRequest, __ATOMIC_ACQUIRE);
    if (raiseHeartbeat) store_heartbeat(block, load_heartbeat(block) + 1);
    UnlockSharedBlock(threadData_, "%s, raising terminate flag");
    return true;
}

// A quick look for CheckTerminate. It locks the block directly and not through LockSharedBlock, so
// frequent calls write no log lines and leave the pointer and size in threadData_ alone.
bool DiagnosticTest::StopRequestSet() const {
    const auto* block =
        threadData_.handle ? static_cast<const TestThreadData*>(plat::mem_lock(threadData_.handle)) : nullptr;
    if (!block) return false;
    const bool set = __atomic_load_n(&block->terminateRequest, __ATOMIC_ACQUIRE) != 0;
    plat::mem_unlock(threadData_.handle);
    return set;
}

uint8_t DiagnosticTest::CheckTerminate() {
    if (ShouldTerminate()) return 1;
    const uint32_t now = plat::tick_count();
    // Within the pace only the quick look runs, at most once per kStopLookMs, and the heartbeat
    // stays as it is. With a last check at tick 10000 and a pace of 2000 ms, tick 12000 is still
    // inside and tick 12001 does the full read. Unsigned subtraction keeps this right when the
    // tick counter wraps.
    if (!terminateSeen_ && now - terminateCheckTick_ <= kTerminateCheckMs) {
        // The heartbeat keeps its two-second pace; a stop request does not
        // wait for it.
        if (now - stopLookTick_ < kStopLookMs) return 0;
        stopLookTick_ = now;
        if (!StopRequestSet()) return 0;
    }
    uint8_t request = 0;
    // A block that cannot be read counts as no stop request, so the test goes on.
    if (!ReadThreadData(&request, true)) return 0;
    terminateCheckTick_ = now;
    // A request once seen is read again at every call; one the front end
    // takes back returns the reads to their two-second pace.
    terminateSeen_ = request != 0;
    if (request) terminateCheckTick_ = 0;
    return request;
}

bool DiagnosticTest::ChangeHeartbeat(uint8_t disabled, const char* context) {
    if (!LockSharedBlock(threadData_, context)) return false;
    TestThreadData* block = thread_data(threadData_);
    // The count rises together with the flag, so switching detection on or off is itself a sign of
    // life.
    store_heartbeat(block, load_heartbeat(block) + 1);
    __atomic_store_n(&block->heartbeatDisabled, disabled, __ATOMIC_RELAXED);
    UnlockSharedBlock(threadData_, context);
    return true;
}

bool DiagnosticTest::EnableHeartbeat() { return ChangeHeartbeat(0, "%s, enabling heartbeat detection"); }

bool DiagnosticTest::DisableHeartbeat() { return ChangeHeartbeat(1, "%s, disabling heartbeat detection"); }

uint8_t DiagnosticTest::PollPause(uint32_t milliseconds) {
    // A manual clock does not advance by itself, so the requested time is ignored there and the
    // thread really sleeps for one millisecond, which gives the other side a chance to act.
    if (!plat::clock().is_manual()) return Sleep(milliseconds);
    CheckTerminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return CheckTerminate();
}

uint8_t DiagnosticTest::Sleep(uint32_t milliseconds) {
    CheckTerminate();
    bool disabledHere = false;
    // Detection is switched off for a long sleep only if it was on, and only then switched on
    // again, so a caller that had disabled it finds it still disabled. The block is unlocked
    // before DisableHeartbeat, which locks it anew and clears the shared pointer when done.
    if (milliseconds >= kLongSleepMs && LockSharedBlock(threadData_, "%s, going to sleep")) {
        const bool enabled = thread_data(threadData_)->heartbeatDisabled == 0;
        UnlockSharedBlock(threadData_, "%s, going to sleep");
        if (enabled) disabledHere = DisableHeartbeat();
    }
    // In slices, each followed by a look at the stop request, so a stop
    // ends the sleep within one slice.
    uint32_t left = milliseconds;
    do {
        // With slices of 100 ms, a sleep of 250 ms runs as 100, 100 and 50. The loop body comes
        // first, so a request for 0 ms still makes one call to sleep_ms.
        const uint32_t slice = std::min(left, kSleepSliceMs);
        plat::sleep_ms(slice);
        left -= slice;
    } while (left > 0 && !CheckTerminate());
    if (disabledHere) EnableHeartbeat();
    return CheckTerminate();
}

// --- progress ---------------------------------------------------------------------------

void DiagnosticTest::ReportProgress(int64_t current, int64_t start, int64_t end) {
    CheckTerminate();
    // Wide enough that no count a caller can pass overflows.
    const __int128 pos = static_cast<__int128>(current) - start;
    const __int128 range = static_cast<__int128>(end) - start;
    if (range <= 0) return;

    __int128 pct;
    if (range > 100) {
        // Thins out long ranges before any percent is worked out. A range of 1000 gives half 5 and
        // step 10, so position 250 goes on as 25 percent and 251 is dropped. A range of 150 gives
        // half 0, which is raised to 1 for a step of 2.
        const __int128 half = range / 100 / 2;
        const __int128 step = 2 * (half > 1 ? half : 1);
        if (pos % step != 0) return;
        pct = pos * 100 / range;
    } else if (range == 100) {
        pct = pos;
    } else {
        // Short ranges post every step at once, spread over the percent scale.
        const __int128 q = 100 / range;
        const __int128 r = 100 % range;
        // For a range of 60, q is 1 and r is 40: positions up to 40 count double, later ones add
        // 40, so 40 gives 80, 41 gives 81 and 60 gives 100, posted as 99. For a range of 4, q is
        // 25 and r is 0, so position 2 gives 50.
        pct = (pos <= r && q < 2) ? 2 * q * pos : q * pos + r;
        PostProgress(static_cast<int32_t>(std::clamp<__int128>(pct, 0, kMaxPostedPercent)), kDLAllLevels);
        return;
    }

    const uint32_t now = plat::tick_count();
    const bool late = now - progressTick_ > kProgressLateMs;
    if (pct % 5 != 0 && !late) return;
    const int32_t posted = static_cast<int32_t>(std::clamp<__int128>(pct, 0, kMaxPostedPercent));
    // The cap can make two different positions equal: after a late 99, the final 100 also becomes
    // 99 and is not posted again.
    if (posted == lastPercent_) return;
    PostProgress(posted, kDLAllLevels);
    progressTick_ = now;
    lastPercent_ = posted;
}

// --- messages that carry no slot ---------------------------------------------------------

int32_t DiagnosticTest::PostToFrontEnd(uint32_t message, uint32_t wparam, int32_t lparam, int32_t levelMask) {
    // 2 means that the current user level filtered the message out, 1 that it was posted and 0
    // that posting failed.
    int32_t result = 2;
    if (static_cast<uint32_t>(levelMask) & GetLibrary()->GetUserLevel())
        result = plat::post_message(window_, message, wparam, lparam) ? 1 : 0;
    CheckTerminate();
    return result;
}

int32_t DiagnosticTest::NotifyLaunched() {
    return plat::send_message(window_, WM_DL_TEST_LAUNCHED, static_cast<uint32_t>(recordNumber_), 0);
}

int32_t DiagnosticTest::PostProgress(int32_t percent, int32_t levelMask) {
    if (!window_) return 0;
    const uint32_t clamped = std::min<uint32_t>(static_cast<uint32_t>(percent), 100);
    return PostToFrontEnd(WM_DL_PROGRESS, static_cast<uint32_t>(recordNumber_), static_cast<int32_t>(clamped),
                          levelMask);
}

int32_t DiagnosticTest::PostTestPassed() {
    if (!window_) return 0;
    // A test asked to stop did not run to its end: it cannot claim a pass.
    // The block is read now, not at the stop check's pace.
    uint8_t stop = 0;
    // This read leaves the heartbeat alone. If the block cannot be read, only ShouldTerminate can
    // turn the pass into an abort.
    if (ShouldTerminate() || (ReadThreadData(&stop, false) && stop)) return PostTestAborted();
    return PostToFrontEnd(WM_DL_TEST_PASSED, static_cast<uint32_t>(recordNumber_), 0, kDLAllLevels);
}

int32_t DiagnosticTest::PostTestAborted() {
    if (!window_) return 0;
    return PostToFrontEnd(WM_DL_TEST_ABORTED, static_cast<uint32_t>(recordNumber_), 0, kDLAllLevels);
}

int32_t DiagnosticTest::PostTestingStatus() {
    char text[kTestingStatusSize];
    GetLibrary()->LoadModuleString(DL_STR_TESTING, text, sizeof text);
    const size_t used = std::strlen(text);
    dlfw::copy_text(text + used, sizeof text - used, GetMsgEx(device_->GetTitleHandle()));
    return PostStatusLine(text, kDLAllLevels, true);
}

// --- shared blocks -----------------------------------------------------------------------

bool DiagnosticTest::LockSharedBlock(SharedBlock& block, const char* context) {
    void* pointer = block.handle ? plat::mem_lock(block.handle) : nullptr;
    if (!pointer) {
        char line[kDLNameSize + 64];
        dlfw::format_text(line, sizeof line, context, {name_});
        LogMessageEx("Error locking status message area", kFrontEndSource, kDLStepLevel);
        LogMessageEx(line, kFrontEndSource, kDLStepLevel);
        return false;
    }
    // The pointer and size are stored only once the lock has succeeded, and the size is taken from
    // the block itself. Each success needs one UnlockSharedBlock with the same struct.
    block.pointer = pointer;
    block.size = static_cast<uint32_t>(plat::mem_size(block.handle));
    LogGlobalFlagsInfo("GlobalLock", block.handle);
    return true;
}

bool DiagnosticTest::UnlockSharedBlock(SharedBlock& block, const char* context) {
    if (!block.handle || !plat::mem_unlock(block.handle)) {
        char line[kDLNameSize + 64];
        dlfw::format_text(line, sizeof line, context, {name_});
        LogMessageEx("Error unlocking status message area", kFrontEndSource, kDLStepLevel);
        LogMessageEx(line, kFrontEndSource, kDLStepLevel);
        return false;
    }
    LogGlobalFlagsInfo("GlobalUnlock", block.handle);
    // The handle is kept, so the block can be locked again; freeing it is a separate step. A
    // failed unlock returns earlier and leaves pointer and size as they were.
    block.pointer = nullptr;
    block.size = 0;
    return true;
}
