// The Status page's model: handlers of the test messages.
#include "status_page_model.h"

#include "td_fact.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "contract/error_stream.h"
#include "data_collection.h"
#include "contract/message_area.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "error_record.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "run_host.h"
#include "front_end_session.h"
#include "td_strings.h"
#include "tests_page_model.h"
#include "zvx_util.h"

namespace {

// Names the source of log lines that belong to no test module, and is also the program name given
// to GetUserLevelEx to find the operator's level.
constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr int32_t kLogMask = 0x40;

// One area message's slot, locked while the handler runs.
class SlotView {
public:
    // Leaves head_ null on every failure, so callers test ok() before any accessor. An index is
    // accepted only if its whole slot fits: in a block of 8 slots, 7 passes because (7 + 1) slots
    // equal the block's size, while 8 is refused. Testing index < 1 first keeps a negative index
    // out of the unsigned arithmetic.
    SlotView(uint32_t handle, int32_t index) : handle_(handle) {
        block_ = static_cast<uint8_t*>(plat::mem_lock(handle));
        if (!block_) return;
        size_ = plat::mem_size(handle);
        // Slot 0 holds the module's name; a slot must lie inside the block.
        if (index < 1 || static_cast<uint64_t>(index + 1) * kMessageAreaSlotSize > size_) {
            plat::mem_unlock(handle);
            block_ = nullptr;
            return;
        }
        head_ = block_ + static_cast<size_t>(index) * kMessageAreaSlotSize;
        const uint32_t slots = static_cast<uint32_t>(size_ / kMessageAreaSlotSize);
        // Byte 5 of the head says how many slots the message covers, but it comes from shared
        // memory and is held between 1 and the slots that remain. With 8 slots and index 6, a
        // claimed span of 4 becomes 2; a claimed 0 becomes 1.
        span_ = std::max<uint32_t>(1, std::min<uint32_t>(head_[5], slots - static_cast<uint32_t>(index)));
    }
    // Every way out of a handler, early breaks included, drops the pending flag here, so the test
    // is not left waiting. After an explicit Release this does nothing, and without one the answer
    // bytes stay as they were.
    ~SlotView() { Release(std::nullopt); }
    SlotView(const SlotView&) = delete;
    SlotView& operator=(const SlotView&) = delete;

    bool ok() const { return head_ != nullptr; }
    // The fields sit at odd offsets in the slot, so they are copied out with memcpy rather than
    // read through an int32_t pointer.
    int32_t owner() const { int32_t v; std::memcpy(&v, head_ + 6, 4); return v; }
    // Shares bytes 1 to 4 with the answer that Release writes, so it has to be read before the
    // slot is answered.
    int32_t marker() const { int32_t v; std::memcpy(&v, head_ + 1, 4); return v; }
    const uint8_t* payload() const { return head_ + kMessageHeaderSize; }
    // The payload run over the message's span.
    uint32_t payloadLength() const { return span_ * kMessageAreaSlotSize - kMessageHeaderSize; }
    // Stops at one slot's payload even when the message spans several, and needs no terminator
    // within it. It returns a copy, which stays usable after Release.
    std::string text() const {
        const char* p = reinterpret_cast<const char*>(payload());
        return std::string(p, strnlen(p, kMessagePayloadSize));
    }
    // Reads slot 0, at the start of the block, and not the slot of this message.
    std::string module() const {
        const char* p = reinterpret_cast<const char*>(block_);
        return std::string(p, strnlen(p, kMessageAreaSlotSize));
    }
    uint8_t* mutablePayload() { return head_ + kMessageHeaderSize; }

    // The answer first, then the later slots of the span and the head's
    // pending flag last: the test reads the answer once pending drops.
    void Release(std::optional<int32_t> answer) {
        if (!block_) return;
        if (head_) {
            if (answer) std::memcpy(head_ + 1, &*answer, 4);
            // Counts down from the last slot to the one after the head: a span of 3 visits 2 and
            // then 1, and a span of 1 visits none.
            for (uint32_t k = span_; k-- > 1;) {
                uint8_t* s = head_ + static_cast<size_t>(k) * kMessageAreaSlotSize;
                __atomic_store_n(s + 5, uint8_t{1}, __ATOMIC_RELAXED);
                __atomic_store_n(s, uint8_t{0}, __ATOMIC_RELEASE);
            }
            // The span byte goes back to 1 before the flag is cleared. The release store on the
            // flag makes both the answer and this byte visible to a reader that loads the cleared
            // flag with acquire order.
            __atomic_store_n(head_ + 5, uint8_t{1}, __ATOMIC_RELAXED);
            __atomic_store_n(head_, uint8_t{0}, __ATOMIC_RELEASE);
        }
        plat::mem_unlock(handle_);
        // Null pointers turn a second Release into a no-op, so the block is unlocked once per
        // lock. They also mean that no accessor may be used from here on.
        block_ = head_ = nullptr;
    }

private:
    uint32_t handle_;
    uint8_t* block_ = nullptr;
    uint8_t* head_ = nullptr;
    size_t size_ = 0;
    uint32_t span_ = 1;
};

// Gives only the caption for the log line. The lock messages, the number prompt and log texts have
// no case of their own and take the default.
const char* area_caption(uint32_t message) {
    switch (message) {
    case WM_DL_STATUS_TTY: return "Status TTY";
    case WM_DL_STATUS_LINE: return "Status Line";
    case WM_DL_PROMPT_YES_NO: case WM_DL_PROMPT_OK: return "Yes/No";
    case WM_DL_PROMPT_CANCEL_RETRY_ABORT: case WM_DL_ERROR: case WM_DL_POWER_CYCLE_STATE: case WM_DL_POWER_CYCLE_EXIT:
        return "Cancel/Retry/Abort";
    case WM_DL_POWER_CYCLE_REQUEST: case WM_DL_SHUTDOWN_REQUEST: case WM_DL_INIT_EQUIPMENT: return "Power Cycle";
    case WM_DL_USER_INPUT_BOX: return "User Input Box";
    default: return "Log File";
    }
}

// Picks the messages whose wparam is a memory handle and whose lparam is a slot index; for the
// others wparam is no handle. A message given a case in HandleAreaMessage must be listed here too,
// or HandleMessage will not route it there.
bool is_area_message(uint32_t message) {
    switch (message) {
    case WM_DL_STATUS_TTY: case WM_DL_STATUS_LINE: case WM_DL_PROMPT_YES_NO: case WM_DL_PROMPT_CANCEL_RETRY_ABORT:
    case WM_DL_LOG_TEXT: case WM_DL_ERROR: case WM_DL_ACQUIRE_TEST_WINDOW: case WM_DL_RELEASE_TEST_WINDOW:
    case WM_DL_POWER_CYCLE_REQUEST: case WM_DL_PROMPT_NUMBER: case WM_DL_PROMPT_OK: case WM_DL_ACQUIRE_EXCLUSIVE:
    case WM_DL_RELEASE_EXCLUSIVE: case WM_DL_POWER_CYCLE_STATE: case WM_DL_USER_INPUT_BOX:
    case WM_DL_SHUTDOWN_REQUEST: case WM_DL_INIT_EQUIPMENT: case WM_DL_POWER_CYCLE_EXIT:
        return true;
    default:
        return false;
    }
}

// Errors built from a serialised object when no error list keeps them.
std::vector<std::unique_ptr<ZVXErrorClass>>& loose_errors() {
    // Owns these errors until the process ends, because their raw pointers are handed on to the
    // dispatcher. Growth of the vector moves the unique_ptrs and not the errors, so pointers given
    // out earlier stay valid.
    static std::vector<std::unique_ptr<ZVXErrorClass>> errors;
    return errors;
}

}  // namespace

RunHost& ZVXStatusModel::Host() const { return dispatcher_.Host(); }

// Turns a missing name into an empty string, since the result is used directly as a C string in
// log calls and error items.
const char* ZVXStatusModel::ModuleOf(int32_t record) const {
    const char* name = dispatcher_.GetDLName(record);
    return name ? name : "";
}

void ZVXStatusModel::LogTestMessage(const char* caption, int32_t id, int32_t data, const std::string& text,
                                    const char* source) const {
    // The 48 spare bytes cover the format's own characters and the numbers: 14 fixed characters,
    // two integers of up to 11 characters each and the terminator make 37.
    std::string line(std::strlen(caption) + text.size() + 48, '\0');
    const int n = std::snprintf(line.data(), line.size(), "%s (id:%d data:%d): %s", caption, id, data, text.c_str());
    // Cuts the string to what was written, so the spare zero bytes do not stay in it; a formatting
    // failure leaves an empty line.
    line.resize(n > 0 ? std::min<size_t>(static_cast<size_t>(n), line.size() - 1) : 0);
    LogMessageEx(line.c_str(), source, kLogMask);
}

// --- the page's operations ---------------------------------------------------------

void ZVXStatusModel::BeginRun(int32_t count) {
    // No test runs yet: a slot left by a test that ended without an outcome
    // is free again.
    std::fill(std::begin(slotRecord_), std::end(slotRecord_), -1);
    Host().BeginRun(count);
    Host().SetOverallStatus("");
    Host().SetRunLine("");
    Host().SetOverallGauge(0, kColourNormal);
    // ResetTestSlot changes only what is displayed. The ownership in slotRecord_ has to be cleared
    // separately, as the fill above does.
    for (int32_t s = 0; s < kStatusSlots; ++s) ResetTestSlot(s, "");
}

void ZVXStatusModel::ResetAfterPass() {
    // Clears the page only while the run result is 1, the value OverallPercent paints as passed.
    // After a failed or aborted run the display stays for the operator to read.
    if (dispatcher_.GetRunResult() != 1) return;
    Host().ResetAfterPass();
    Host().SetOverallStatus("");
    Host().SetRunLine("");
    Host().SetOverallGauge(0, kColourNormal);
}

// Blanks the display but leaves slotRecord_ alone, so the slot still belongs to the test; FreeSlot
// is what gives it up.
void ZVXStatusModel::ClearTestSlot(int32_t record) {
    const int32_t slot = FindTestSlot(record);
    if (slot < 0) return;
    Host().SetSlotDescription(slot, "");
    Host().SetSlotStatus(slot, "");
    Host().SetSlotGauge(slot, 0, kColourKeep);
}

void ZVXStatusModel::AddStatusLine(const std::string& text) { Host().AddStatusLine(text); }
void ZVXStatusModel::SetStatusLine(const std::string& text) { Host().SetRunLine(text); }

void ZVXStatusModel::SetTestSlotStatus(int32_t record, const std::string& text) {
    const int32_t slot = FindTestSlot(record);
    if (slot >= 0) Host().SetSlotStatus(slot, text);
}

void ZVXStatusModel::EnableCancelButton() {
    cancelEnabled_ = true;
    Host().SetCancelEnabled(true);
}

void ZVXStatusModel::DisableCancelButton() {
    cancelEnabled_ = false;
    Host().SetCancelEnabled(false);
}

// Returns -1 when the test has no slot, which can happen when more tests run than there are slots.
// Progress and the status-line message then fall back to a line in the status list; other callers
// show nothing.
int32_t ZVXStatusModel::FindTestSlot(int32_t record) const {
    for (int32_t s = 0; s < kStatusSlots; ++s)
        if (slotRecord_[s] == record) return s;
    return -1;
}

void ZVXStatusModel::ResetTestSlot(int32_t slot, const std::string& description) {
    Host().SetSlotDescription(slot, description);
    Host().SetSlotGauge(slot, 0, kColourNormal);
    Host().SetSlotStatus(slot, "");
}

void ZVXStatusModel::FreeSlot(int32_t slot, uint32_t colour, const char* status, int32_t percent) {
    // Accepts a negative slot so that callers can pass FindTestSlot's result straight in.
    if (slot < 0) return;
    Host().SetSlotGauge(slot, percent, colour);
    Host().SetSlotStatus(slot, status);
    // Only the ownership is given up. The final colour and text stay on the page until
    // TestLaunched reuses the slot or BeginRun resets it.
    slotRecord_[slot] = -1;
}

// --- messages -------------------------------------------------------------------------

int32_t ZVXStatusModel::HandleMessage(const plat::WindowMessage& m) {
    const uint32_t msg = m.message;
    // These two messages come in two forms. With a zero wparam, lparam goes to GetMsgEx to find
    // the text; otherwise the text is in an area slot. This test must precede is_area_message,
    // which accepts both ids and would try to lock handle 0.
    if ((msg == WM_DL_STATUS_TTY || msg == WM_DL_LOG_TEXT) && m.wparam == 0) {
        const char* text = GetMsgEx(m.lparam);
        const std::string line = text ? text : "";
        AddStatusLine(line);
        LogTestMessage(msg == WM_DL_STATUS_TTY ? "Status TTY" : "Log File", 0, m.lparam, line, kProgram);
        return 1;
    }
    if (is_area_message(msg)) return HandleAreaMessage(m);
    // From here on wparam is mostly a record number. ListError instead takes the unconverted
    // wparam as an index into the error list, and the two overall messages use only lparam.
    const int32_t record = static_cast<int32_t>(m.wparam);
    switch (msg) {
    case WM_DL_PROGRESS: Progress(record, m.lparam); break;
    case WM_DL_TEST_PASSED: TestPassed(record); break;
    case WM_DL_TEST_ABORTED: TestAborted(record); break;
    case WM_DL_TEST_LAUNCHED: TestLaunched(record); break;
    case WM_DL_OVERALL_PERCENT: OverallPercent(m.lparam); break;
    case WM_DL_OVERALL_STATUS: OverallStatus(m.lparam); break;
    case WM_DL_HEARTBEAT_OK: HeartbeatColour(record, kColourNormal); break;
    case WM_DL_HEARTBEAT_CRITICAL: HeartbeatColour(record, kColourCritical); break;
    case WM_DL_HEARTBEAT_DEATHBED: HeartbeatColour(record, kColourDeathBed); break;
    case WM_DL_TEST_TERMINATED: TestTerminated(record); break;
    case WM_DL_ERROR_ADDED: ListError(m.wparam); break;
    default: break;
    }
    return 1;
}

void ZVXStatusModel::Progress(int32_t record, int32_t percent) {
    // Progress that arrives after a test has ended without passing is dropped, so it cannot move a
    // gauge or percentage that already shows the outcome.
    if (record < 0 || record >= dispatcher_.GetRecordCount() || dispatcher_.EndedUnpassed(record)) return;
    char tail[32];
    std::snprintf(tail, sizeof tail, " is %d%% complete", percent);
    const std::string text = dispatcher_.TestName(record) + tail;
    const int32_t slot = FindTestSlot(record);
    // Only the gauge gets the clamped value. A reported 130 draws as 100, while the log and the
    // dispatcher's record receive 130.
    if (slot >= 0) Host().SetSlotGauge(slot, std::clamp(percent, 0, 100), kColourKeep);
    else AddStatusLine(text);
    LogTestMessage("Percent Complete", record, percent, text, ModuleOf(record));
    dispatcher_.SetPercentComplete(record, percent);
}

void ZVXStatusModel::TestPassed(int32_t record) {
    if (record < 0 || record >= dispatcher_.GetRecordCount()) return;
    // A test that ended aborted, failed or terminated keeps that outcome.
    if (dispatcher_.EndedUnpassed(record)) {
        LogTestMessage(" passed after its end, not counted", record, 0, dispatcher_.TestName(record), ModuleOf(record));
        return;
    }
    const std::string text = dispatcher_.TestName(record) + " passed";
    AddStatusLine(text);
    LogTestMessage(" passed", record, 0, text, ModuleOf(record));
    LogDeviceTestInfo(dispatcher_.GetDeviceName(record), dispatcher_.GetTestKeyword(record), "passed");
    dispatcher_.SetTestPassed(record);
    FreeSlot(FindTestSlot(record), kColourPassed, "Passed", 100);
}

void ZVXStatusModel::TestAborted(int32_t record) {
    // The record number comes straight from a message, so it is checked before it is used to look
    // anything up.
    if (record < 0 || record >= dispatcher_.GetRecordCount()) return;
    // A second abort (the test's and then its module's) tells nothing new.
    if (dispatcher_.EndedUnpassed(record) && dispatcher_.Record(record)->TestStatus == kTestCancelled) {
        LogTestMessage("Test aborted again", record, 0, dispatcher_.TestName(record), ModuleOf(record));
        return;
    }
    const std::string text = dispatcher_.TestName(record) + " aborted";
    AddStatusLine(text);
    LogTestMessage("Test aborted", record, 0, text, ModuleOf(record));
    EndAborted(record);
}

// The common end of TestAborted and NoOperator. Both endings use the aborted colour, and only the
// word on the slot differs.
void ZVXStatusModel::EndAborted(int32_t record) {
    dispatcher_.SetTestCancelled(record);
    // "Canceled" only for a test the run stopped: one that ended aborted by
    // itself could not run, which nobody cancelled.
    FreeSlot(FindTestSlot(record), kColourAborted, dispatcher_.WasStopped(record) ? "Canceled" : "Aborted", -1);
}

// FormatErrorText is called for the log line it writes, and the text it returns is dropped. Unlike
// ShowReportedError, this path sets no failed run result and opens no dialog: the test ends as
// aborted.
void ZVXStatusModel::NoOperator(VErrorClass* error, int32_t record) {
    // What the test said stays in the log; it is not shown as the device's
    // fault, for it rests on an answer nobody gave.
    FormatErrorText(error, record, "No operator, not failed");
    const std::string text =
        dispatcher_.TestName(record) + " aborted: " + td::Text(td::kIdsNoOperator, "no operator answered its question");
    AddStatusLine(text);
    EndAborted(record);
}

void ZVXStatusModel::TestTerminated(int32_t record) {
    if (record >= 0 && record < dispatcher_.GetRecordCount()) {
        const std::string text = dispatcher_.TestName(record) + " terminated";
        AddStatusLine(text);
        LogTestMessage("Test terminated", record, 0, text, ModuleOf(record));
        int32_t number = 0;
        // Without an error list, or if no error can be made, number stays 0 and the test is still
        // failed below.
        if (ZVXErrorEventList* errors = dispatcher_.Context().errors) {
            if (VErrorClass* error = errors->NewError(14, 3, 2)) {
                error->AddTextItem(ModuleOf(record));
                error->AddTextItem(dispatcher_.GetDeviceName(record));
                error->AddTextItem(dispatcher_.GetTestKeyword(record));
                // Read before Add, because the error is deleted if Add refuses it. Once Add
                // returns 0 or more the list keeps the error, and it must not be deleted here.
                number = error->GetErrorNumber();
                if (errors->Add(error) >= 0) dispatcher_.TakeError(record, error);
                else delete error;
            }
        }
        dispatcher_.FailTestNoHeartbeat(record, number, 0);
        FreeSlot(FindTestSlot(record), kColourFailed, "Terminated", -1);
        dispatcher_.SetRunResult(0);
        Host().SetOverallGauge(-1, kColourFailed);
    }
    // Stands outside the range check, so with stop-on-error set a termination message ends the run
    // even when its record number is unknown.
    if (dispatcher_.IsStopOnError()) dispatcher_.AbortTesting();
}

void ZVXStatusModel::TestLaunched(int32_t record) {
    if (record < 0 || record >= dispatcher_.GetRecordCount()) return;
    const std::string name = dispatcher_.TestName(record);
    // Takes the first free slot and clears what its last test left there. If none is free, the
    // test runs without one and its progress appears as status lines.
    for (int32_t s = 0; s < kStatusSlots; ++s) {
        if (slotRecord_[s] != -1) continue;
        ResetTestSlot(s, name);
        slotRecord_[s] = record;
        break;
    }
    LogTestMessage("Test Description", record, 0, name, "");
}

void ZVXStatusModel::OverallPercent(int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    const int32_t result = dispatcher_.GetRunResult();
    uint32_t colour = kColourKeep;
    // While the run is under way with result 1, the colour is left alone. It is chosen at 100
    // percent or as soon as the result is no longer 1: 40 percent with result 0 turns the gauge to
    // the failed colour at once, and 100 with result 1 gives the passed colour.
    if (percent == 100 || result != 1)
        colour = result == -1 ? kColourAborted : result == 0 ? kColourFailed : result == 1 ? kColourPassed : kColourNormal;
    Host().SetOverallGauge(percent, colour);
    char text[48];
    std::snprintf(text, sizeof text, "Testing is %d%% complete", percent);
    LogTestMessage("Overall Percent Complete", 0, percent, text, kProgram);
}

// Here lparam is a low address of four integers: tests done, tests in all, current loop and loop
// count. A zero address is ignored.
void ZVXStatusModel::OverallStatus(int32_t lparam) {
    const auto* values = plat::from_low_addr<const int32_t>(static_cast<uint32_t>(lparam));
    if (!values) return;
    char text[96];
    int n = std::snprintf(text, sizeof text, "%d of %d tests complete", values[0], values[1]);
    // The loop part is added only for two loops or more. Values 3, 12, 2, 5 give "3 of 12 tests
    // complete (loop 2 of 5)"; with a last value of 1 the text stops after "complete".
    if (values[3] >= 2 && n > 0 && static_cast<size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (loop %d of %d)", values[2], values[3]);
    Host().SetOverallStatus(text);
    LogTestMessage("Overall Status", 0, lparam, text, kProgram);
}

void ZVXStatusModel::HeartbeatColour(int32_t record, uint32_t colour) {
    if (record < 0 || record >= dispatcher_.GetRecordCount()) return;
    const int32_t slot = FindTestSlot(record);
    if (slot >= 0) Host().SetSlotGauge(slot, -1, colour);
}

// Shows an error already in the list, by its index, and with record -1 because no test is named:
// the text has no test name and the log source is the program. A null entry, or an index for which
// At throws ZVXListError, is ignored.
void ZVXStatusModel::ListError(uint32_t index) {
    ZVXErrorEventList* errors = dispatcher_.Context().errors;
    if (!errors) return;
    VErrorClass* error = nullptr;
    try {
        error = errors->At(index);
    } catch (const ZVXListError&) {
        return;
    }
    if (error) ShowReportedError(error, -1);
}

// Builds the operator's text and also writes it to the log under logCaption, so each call leaves a
// log entry. Callers should call it once per report and keep the result.
std::string ZVXStatusModel::FormatErrorText(VErrorClass* error, int32_t record, const char* logCaption) const {
    std::string text = error->GetDescription() ? error->GetDescription() : "";
    const int32_t stamp = error->GetTime();
    if (td::ProfileActive()) {
        // On a profiled station the time that counts is the run-in's.
        char elapsed[128] = {};
        // Widened to 64 bits before multiplying, then clamped to what ZVXFormatTime takes.
        // 3,000,000 seconds gives 3,000,000,000 ms, too large for a signed 32-bit value but still
        // exact here; 5,000,000 seconds is held at the unsigned maximum.
        const int64_t ms = int64_t(dispatcher_.time.GetElapsedSeconds()) * 1000;
        ZVXFormatTime(elapsed, static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX)));
        const std::string label = dispatcher_.Context().runLabel ? dispatcher_.Context().runLabel() : std::string();
        text += std::string("\r\n   Time of Error: ") + elapsed + " " + label;
    } else if (stamp != dlerr::kNoTime && stamp > 0) {
        // Minutes since 1 January 1901, local time.
        std::tm base{};
        // tm_year counts from 1900, so 1 means 1901, and the zeroed month means January. mktime
        // turns this into the epoch the stamp is added to, at 60 seconds a minute; a stamp of 1440
        // is one day on.
        base.tm_year = 1;
        base.tm_mday = 1;
        base.tm_isdst = -1;
        std::time_t t = std::mktime(&base) + static_cast<std::time_t>(stamp) * 60;
        std::tm when{};
        if (localtime_r(&t, &when)) {
            char date[64] = {}, clock[64] = {};
            FormatTime(clock, when.tm_hour, when.tm_min, when.tm_sec);
            // struct tm counts months from 0 and years from 1900, hence the two corrections.
            FormatShortDate(date, when.tm_mon + 1, when.tm_mday, when.tm_year + 1900);
            text += std::string("\r\n   Time of Error: ") + clock + " " + date;
        }
    }
    // Packs the three parts into one number with three digits for each of the last two: parts 14,
    // 3 and 2 give 14003002, printed below as 014003002.
    const long code = error->GetCodePart1() * 1000000L + error->GetCodePart2() * 1000L + error->GetCodePart3();
    const std::string name = record >= 0 ? dispatcher_.TestName(record) + ":" : "";
    std::vector<char> buffer(text.size() + name.size() + 128);
    // The factory levels see the error number in six digits, and everyone else sees the nine-digit
    // packed code.
    if (GetUserLevelEx(kProgram) & (ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG))
        std::snprintf(buffer.data(), buffer.size(), "%s   %stest failed, error code: %06d\r\n   %s\r\n", "Error:\r\n",
                      name.c_str(), error->GetErrorNumber(), text.c_str());
    else
        std::snprintf(buffer.data(), buffer.size(), "%s   %stest failed, error code: %09ld\r\n   %s\r\n", "Error:\r\n",
                      name.c_str(), code, text.c_str());
    std::string out = buffer.data();
    out += dispatcher_.SessionSettings().programTitle + "\r\n";
    const char* action = error->GetRecommendedAction();
    if (action && *action) out += std::string("Recommended Action:\r\n   ") + action + "\r\n";
    const uint16_t count = error->GetItemCount();
    if (count) {
        std::string details = "Error Details:";
        for (uint16_t i = 0; i < count; ++i) {
            const Typeless* item = error->GetItem(i);
            if (!item) continue;
            // The item's name may fill its field without a terminator, so its length is bounded by
            // the field's size. A text item has no value: it ends in two spaces instead of an
            // equals sign and takes the default case below.
            std::string piece = std::string("\r\n   ") +
                                std::string(item->text, strnlen(item->text, sizeof item->text)) +
                                (item->kind == kTypelessText ? "  " : " = ");
            char value[64] = {};
            switch (item->kind) {
            case kTypelessSigned: std::snprintf(value, sizeof value, "%d", item->GetSigned()); break;
            case kTypelessUnsigned:
                // The item's flag selects hexadecimal: 255 prints as 0x00FF with it and as 255
                // without it.
                std::snprintf(value, sizeof value, item->flag ? "0x%04X" : "%u", item->GetUnsigned());
                break;
            case kTypelessDouble: std::snprintf(value, sizeof value, "%f", item->GetDouble()); break;
            case kTypelessBytes: {
                std::string bytes;
                for (uint32_t b = 0; b < item->GetByteCount(); ++b) {
                    char one[8];
                    std::snprintf(one, sizeof one, "%x ", item->GetBytes()[b]);
                    // Keeps one item's byte dump under 256 characters by stopping before the byte
                    // that would reach the limit.
                    if (bytes.size() + std::strlen(one) >= 256) break;
                    bytes += one;
                }
                piece += bytes;
                break;
            }
            default: break;
            }
            piece += value;
            // The whole text is kept under 1000 characters. The first item that would reach the
            // limit ends the list, so later items are left out even if they are shorter.
            if (out.size() + details.size() + piece.size() >= 1000) break;
            details += piece;
        }
        // If the text before the details is already too long, not even the heading is added.
        if (out.size() + details.size() < 1000) out += details;
    }
    LogTestMessage(logCaption, record, error->GetErrorNumber(), out, record >= 0 ? ModuleOf(record) : kProgram);
    return out;
}

void ZVXStatusModel::ShowReportedError(VErrorClass* error, int32_t record) {
    if (!error) return;
    const std::string text = FormatErrorText(error, record);
    AddStatusLine(text);
    dispatcher_.TakeError(record, error);
    // Stays 0 unless the error carries this item as an unsigned value, of which only the low byte
    // is kept: 0x1A5 gives 0xA5.
    uint8_t postByte = 0;
    if (const Typeless* item = error->FindItem("Post Error Byte"); item && item->kind == kTypelessUnsigned)
        postByte = static_cast<uint8_t>(item->GetUnsigned() & 0xFF);
    dispatcher_.FailTestWithMessage(record, error->GetErrorNumber(), postByte, error->GetDescription());
    FreeSlot(FindTestSlot(record), kColourFailed, "Failed", -1);
    dispatcher_.SetRunResult(0);
    Host().SetOverallGauge(-1, kColourFailed);
    if (record >= 0)
        LogDeviceTestInfo(dispatcher_.GetDeviceName(record), dispatcher_.GetTestKeyword(record), "failed");
    // Interactive mode decides whether a dialog is shown, unless a profile is active. Then the
    // station's "Dialogs" parameter decides, and a missing loader or parameter counts as yes.
    bool dialog = dispatcher_.TestMode() == kTestModeInteractive;
    if (td::ProfileActive()) {
        uint8_t answer = 1;
        if (TransDLLTestProfileLoader* loader = ActiveProfileLoader())
            if (!loader->GetStationParameterBool("Dialogs", &answer)) answer = 1;
        dialog = answer != 0;
    }
    // A factory level gets the full-screen prompt on the failed colour.
    const bool factory = (GetUserLevelEx(kProgram) & (ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG)) != 0;
    // The message box is used when dialogs are on and no full-screen prompt was shown. The text
    // goes to the INI file when dialogs are off, or when the prompt reported success.
    if (dialog && !(factory && Host().ShowResultPrompt(text, fe::kColourFailed, true)))
        Host().MessageBox(dispatcher_.GetWindow(), text, "Test failed", plat::kMbOk | plat::kMbSystemModal);
    else WriteVslErrIni(text);
    if (dispatcher_.IsStopOnError()) dispatcher_.AbortTesting();
}

// Stores what has to outlive the restart. Callers run it before they sleep, shut Windows down or
// leave through powerCycleExit, because nothing can be saved after that.
void ZVXStatusModel::SavePowerCycleState(uint8_t flag, int32_t record) {
    dispatcher_.SetFactoryTestIndex(flag, record);
    if (TransDLLTestProfileLoader* loader = ActiveProfileLoader()) {
        // Allocated once in low memory and kept, because the loader is given its address and not a
        // string object. A temporary would leave that address dangling.
        static char* cycled = plat::low_strdup("Power Cycled");
        loader->SetProfileStatus(plat::low_addr(cycled));
    }
    WriteIniSection(nullptr, nullptr, nullptr);
    CloseLogFileEx();
}

int32_t ZVXStatusModel::HandleAreaMessage(const plat::WindowMessage& m) {
    SlotView slot(m.wparam, m.lparam);
    if (!slot.ok()) return 1;
    const uint32_t msg = m.message;
    // The module, text and owner are all read now, because several cases release the slot and then
    // go on using them.
    const std::string module = slot.module();
    const std::string text = slot.text();
    LogTestMessage(area_caption(msg), static_cast<int32_t>(m.wparam), m.lparam, text, module.c_str());
    const int32_t owner = slot.owner();
    switch (msg) {
    case WM_DL_STATUS_TTY: AddStatusLine(text); break;
    case WM_DL_STATUS_LINE: {
        const int32_t s = FindTestSlot(owner);
        if (s >= 0) Host().SetSlotStatus(s, text);
        else AddStatusLine(text);
        break;
    }
    case WM_DL_PROMPT_YES_NO:
    case WM_DL_PROMPT_CANCEL_RETRY_ABORT:
    case WM_DL_PROMPT_OK:
    case WM_DL_PROMPT_NUMBER: {
        // An OK prompt asks nothing: its answer is the same with anyone there.
        if (msg != WM_DL_PROMPT_OK && !Host().OperatorAnswers()) dispatcher_.NoteUnattendedAnswer(owner);
        // The unattended note is made before the answer is released, so an error the test reports
        // as a result of that answer finds AnsweredUnattended already set.
        int32_t answer = Host().AnswerTestPrompt(msg, text);
        // Only the answers the prompt's kind has.
        if (msg == WM_DL_PROMPT_YES_NO && answer != kAnswerYes) answer = kAnswerNo;
        // Whatever the host returns is reduced to a value this prompt allows, with abort as the
        // fallback. The number prompt likewise accepts 0 to 9, so 12 becomes 0.
        if (msg == WM_DL_PROMPT_CANCEL_RETRY_ABORT && answer != kAnswerCancel && answer != kAnswerRetry)
            answer = kAnswerAbort;
        if (msg == WM_DL_PROMPT_OK) answer = kAnswerOk;
        if (msg == WM_DL_PROMPT_NUMBER && (answer < 0 || answer > 9)) answer = 0;
        slot.Release(answer);
        break;
    }
    case WM_DL_ERROR: {
        // An owner outside the run's records cannot be failed or shown. The slot is then released
        // by the destructor, without an answer.
        if (owner < 0 || owner >= dispatcher_.GetRecordCount()) break;
        VErrorClass* error = nullptr;
        ZVXErrorEventList* errors = dispatcher_.Context().errors;
        // The marker tells the two payloads apart: four bytes holding the index of an error
        // already in the list, or a serialised error that may run over several slots.
        if (slot.marker() == kDataMarkerFourBytes) {
            int32_t index = -1;
            std::memcpy(&index, slot.payload(), 4);
            if (errors && index >= 0) {
                try {
                    error = errors->At(static_cast<uint32_t>(index));
                } catch (const ZVXListError&) {
                    error = nullptr;
                }
            }
        } else if (errors) {
            error = errors->NewErrorFromData(slot.payload(), slot.payloadLength());
            // A refused error still belongs to this function and has to be deleted, and the null
            // then ends the case below.
            if (error && errors->Add(error) < 0) {
                delete error;
                error = nullptr;
            }
        } else {
            auto made = std::make_unique<ZVXErrorClass>();
            if (made->ZVXErrorClassFromData(slot.payload(), slot.payloadLength())) {
                error = made.get();
                loose_errors().push_back(std::move(made));
            }
        }
        if (!error) break;
        // A warning is recorded for its test but neither fails it nor reaches the page; its own
        // answer value tells the test so.
        if (error->FindItem(dlerr::kWarningName)) {
            dispatcher_.TakeError(owner, error);
            slot.Release(kAnswerWarning);
        } else if (dispatcher_.AnsweredUnattended(owner)) {
            // An error that follows a question nobody answered aborts the test instead of failing
            // it. The test receives the same abort answer either way.
            slot.Release(kAnswerAbort);
            NoOperator(error, owner);
        } else {
            // The test waits for the answer; it is written once shown.
            slot.Release(kAnswerAbort);
            // The slot is already released here, so an open dialog does not hold up the test. The
            // error is a separate object from the slot, so nothing below reads the unlocked block.
            ShowReportedError(error, owner);
        }
        break;
    }
    case WM_DL_ACQUIRE_TEST_WINDOW:
        // A request is answered at once and never queued: if either lock is held, the test gets
        // kAnswerNo.
        if (dispatcher_.IsTestWindowLocked() || dispatcher_.IsExclusiveLocked()) {
            slot.Release(kAnswerNo);
        } else {
            dispatcher_.SetTestWindowLocked(true);
            dispatcher_.SetHaveTestWindow(owner, true);
            slot.Release(kAnswerYes);
        }
        break;
    case WM_DL_RELEASE_TEST_WINDOW:
        dispatcher_.SetTestWindowLocked(false);
        dispatcher_.SetHaveTestWindow(owner, false);
        // Freed by whoever asks: a holder left marked would keep the next
        // holder from the exclusive lock.
        dispatcher_.ClearTestWindowHolders();
        slot.Release(std::nullopt);
        Host().Repaint();
        break;
    case WM_DL_ACQUIRE_EXCLUSIVE:
        // The holder of the test window may add the exclusive lock to it, while any other test is
        // refused as long as the window is taken. A second exclusive request is refused even from
        // the test that made the first.
        if (dispatcher_.IsExclusiveLocked() || (dispatcher_.IsTestWindowLocked() && !dispatcher_.HasTestWindow(owner))) {
            slot.Release(kAnswerNo);
        } else {
            dispatcher_.SetExclusiveLocked(true);
            slot.Release(kAnswerYes);
        }
        break;
    case WM_DL_RELEASE_EXCLUSIVE:
        // No holder is recorded for the exclusive lock, so a release from any test frees it.
        dispatcher_.SetExclusiveLocked(false);
        slot.Release(std::nullopt);
        Host().Repaint();
        break;
    case WM_DL_POWER_CYCLE_STATE:
        SavePowerCycleState(slot.payload()[0], owner);
        break;
    case WM_DL_SHUTDOWN_REQUEST: {
        ShutdownRequestData data{};
        // Copied out because the payload has no guaranteed alignment for the structure.
        std::memcpy(&data, slot.payload(), sizeof data);
        SavePowerCycleState(data.powerCycleState, owner);
        // A negative delay must not reach the cast, which would turn it into a sleep of weeks. The
        // state is saved first, and the slot stays pending until the handler returns.
        if (data.delayMs > 0) plat::sleep_ms(static_cast<uint32_t>(data.delayMs));
        ShutdownWindows(static_cast<uint32_t>(data.mode));
        break;
    }
    case WM_DL_POWER_CYCLE_EXIT:
        SavePowerCycleState(1, owner);
        if (dispatcher_.Context().powerCycleExit) dispatcher_.Context().powerCycleExit();
        break;
    case WM_DL_POWER_CYCLE_REQUEST: {
        uint16_t values[3];
        std::memcpy(values, slot.payload(), sizeof values);
        // The three values are the delay in seconds, the off time in seconds and the cycles left.
        // Stopping at zero cycles also keeps the unsigned decrement from wrapping to 65535.
        if (values[2] == 0) break;
        --values[2];
        // Offset 4 is the third 16-bit value. A count of 3 goes back to the test as 2, and the
        // same 2 is saved below as the number of cycles left.
        std::memcpy(slot.mutablePayload() + 4, &values[2], 2);
        dispatcher_.SetFactoryTestIndex(1, owner);
        char station[81] = {};
        if (TransDLLTestProfileLoader* loader = ActiveProfileLoader()) {
            static char* cycled = plat::low_strdup("Power Cycled");
            loader->SetProfileStatus(plat::low_addr(cycled));
            char* buffer = static_cast<char*>(plat::low_alloc(sizeof station));
            if (buffer) {
                std::memset(buffer, 0, sizeof station);
                loader->GetStationParameterString("AfterPCycl", buffer);
                // Copies one byte less than the array holds, so the last byte stays zero and
                // station is terminated even if the loader filled the buffer.
                std::memcpy(station, buffer, sizeof station - 1);
                plat::low_free(buffer);
            }
        }
        WriteIniSection(nullptr, nullptr, nullptr);
        char number[16];
        std::snprintf(number, sizeof number, "%u", values[2]);
        SaveFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", number);
        std::snprintf(number, sizeof number, "%u", values[0]);
        SaveFactoryItem("Power Cycle", "DelaySeconds", number);
        std::snprintf(number, sizeof number, "%u", values[1]);
        SaveFactoryItem("Power Cycle", "OffSeconds", number);
        SaveFactoryItem("Power Cycle", "AfterPowerCycleRequest", station);
        // All settings are saved and the log is closed before the equipment is told to cut the
        // power.
        CloseLogFileEx();
        // The equipment cycles the power; the fixed 20 is its third value.
        if (DataCollection* equipment = dispatcher_.SessionDataCollection()) equipment->PowerCycle(values[0], values[1], 20);
        break;
    }
    case WM_DL_USER_INPUT_BOX: {
        UserInputBoxData box{};
        std::memcpy(&box, slot.payload(), sizeof box);
        // The structure holds low addresses of the prompt and of the test's answer buffer. Without
        // a prompt the operator is not asked and the buffer is left untouched.
        if (!box.prompt) break;
        const char* prompt = plat::from_low_addr<const char>(box.prompt);
        const size_t max = box.maxChars > 0 ? static_cast<size_t>(box.maxChars) : 0;
        if (!Host().OperatorAnswers()) dispatcher_.NoteUnattendedAnswer(owner);
        std::string typed = Host().AnswerInputBox(std::string(prompt, strnlen(prompt, 4096)), max);
        // The host's text is cut to the limit again here, because the copy below relies on it. The
        // answer buffer must hold maxChars plus one for the terminator; with a limit of zero or
        // less, only the terminator is written.
        if (typed.size() > max) typed.resize(max);
        if (box.answer) std::memcpy(plat::from_low_addr<char>(box.answer), typed.c_str(), typed.size() + 1);
        break;
    }
    default:  // texts, the equipment: the log line is all
        break;
    }
    return 1;
}

// The handler holds a reference to the session, so the session must outlive the window. The
// dispatcher is looked up for each message, so it may be set or cleared while the window exists;
// without one, messages are answered with 1 and dropped.
plat::Window CreateTestMessageWindow(const FrontEndSession& session) {
    return plat::create_window([&session](const plat::WindowMessage& m) -> int32_t {
        ZVXTestDispatcher* dispatcher = session.dispatcher;
        return dispatcher ? dispatcher->Status().HandleMessage(m) : 1;
    });
}

void WriteVslErrIni(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char when[32] = {};
    // ctime_r writes 26 bytes at most, its trailing newline included, so 32 is enough. The tick
    // count in front keeps errors from the same second under separate keys.
    ctime_r(&now, when);
    char key[64];
    std::snprintf(key, sizeof key, "(%ld) %s", static_cast<long>(plat::tick_count()), when);
    // The key is one line: the INI format has no room for its newline.
    for (char* p = key; *p; ++p)
        if (*p == '\n' || *p == '\r') *p = '\0';
    // Likewise the value keeps to one line.
    std::string value = text;
    // Each character is replaced singly, so a CR LF pair becomes two spaces and the length does
    // not change.
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    WriteIniString("Errors", key, value.c_str(), "VSLERR.INI");
}
