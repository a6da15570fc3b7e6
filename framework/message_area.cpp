// The test's side of the message area: slots, spans, prompts, the front end's
// two locks and the data messages. The pending byte is the only handshake
// with the front end's thread, so it is read and written atomically; the
// rest of a slot belongs to whichever side the flag says.
#include <cstdio>
#include <cstring>
#include <string>

#include "dl_test_base.h"
#include "dl_text.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/windows.h"

namespace {

// PlaceMessage results that are not a slot.
enum PlaceResult : int32_t {
    // Failures are 0 or below, and the slot search starts at 1, so a result above 0 is always a
    // slot.
    kPlaceNotPosted = 0,  // no window, or the post failed
    kPlaceRefused = -1,   // the data cannot fit the area
    kPlaceMasked = -2,    // masked out, or no area
};

constexpr const char* kDataContext = "error data put in message area";
constexpr const char* kWaitContext = "%s, waiting for user response";

// A slot is 523 bytes, so slot 2 begins at byte 1046.
uint8_t* slot_at(void* area, uint32_t slot) { return static_cast<uint8_t*>(area) + slot * kMessageAreaSlotSize; }

// The acquire pairs with a release store of the flag: whoever sees the new flag also sees what was
// written to the slot before it.
uint8_t load_byte(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// With an odd slot size the fields are not aligned in every slot, so they are copied bytewise
// instead of being accessed through an int32_t pointer.
void store_i32(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

int32_t load_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Returns the first of count free neighbouring slots, or -1. Slot 0 is not searched, which leaves
// 0 free to mean failure.
int32_t FindFreeMessageSlots(const uint8_t* area, uint32_t count) {
    if (!area || count == 0 || count > kMessageMaxSpan) return -1;
    uint32_t i = 1;
    // The last slot of the span must lie inside the area too: with 10 slots, a span of 3 can start
    // at 7 at the latest, since 7 + 2 is 9.
    while (i + count - 1 < kMessageAreaSlots) {
        bool free = true;
        for (uint32_t j = i; j < i + count && free; ++j)
            free = load_byte(area + j * kMessageAreaSlotSize + offsetof(MessageAreaSlot, pending)) == 0;
        if (free) return static_cast<int32_t>(i);
        // A span byte of 0 would stop the search on the spot.
        const uint8_t span = load_byte(area + i * kMessageAreaSlotSize + offsetof(MessageAreaSlot, span));
        // Data of a longer message covers the headers of its later slots, so their flags are not
        // flags at all. Stepping by the span moves from head to head: a message at 4 with span 3
        // leads to 7.
        i += span ? span : 1;
    }
    return -1;
}

// The result is a snapshot and reserves nothing. PlaceMessage therefore makes its own search and
// fills the slot under the same lock.
int32_t DiagnosticTest::FindFreeSlots(uint32_t count) {
    if (!LockSharedBlock(messageArea_, kDataContext)) return -1;
    const int32_t slot = FindFreeMessageSlots(static_cast<const uint8_t*>(messageArea_.pointer), count);
    UnlockSharedBlock(messageArea_, kDataContext);
    return slot;
}

// The flag is read without an offset, so this relies on pending being the first byte of a slot. A
// slot out of range or a failed lock gives false, the same as an answered one.
bool DiagnosticTest::SlotPending(int32_t slot) {
    if (slot < 1 || slot >= static_cast<int32_t>(kMessageAreaSlots)) return false;
    if (!LockSharedBlock(messageArea_, kWaitContext)) return false;
    const bool pending = load_byte(slot_at(messageArea_.pointer, static_cast<uint32_t>(slot))) != 0;
    UnlockSharedBlock(messageArea_, kWaitContext);
    return pending;
}

// Every wait for the front end in these methods asks this, so a test does not hang once it is told
// to stop or the window has gone.
bool DiagnosticTest::WaitAbandoned() const { return ShouldTerminate() || !plat::is_window(window_); }

// Finds room, fills the slot, raises its flag and posts the message. The result is the slot, which
// belongs to the front end until the flag is cleared, or one of the PlaceResult values.
int32_t DiagnosticTest::PlaceMessage(uint32_t message, const void* bytes, uint32_t length, bool isText,
                                     int32_t levelMask, const char* context) {
    CheckTerminate();
    if (!window_) return kPlaceNotPosted;
    // The level mask applies to texts only; data is sent at every user level.
    if (isText && !(static_cast<uint32_t>(levelMask) & GetLibrary()->GetUserLevel())) return kPlaceMasked;
    if (!isText && (length > kMessageMaxData || (!bytes && length))) return kPlaceRefused;
    if (!LockSharedBlock(messageArea_, context)) return kPlaceMasked;
    // A block smaller than the full area is treated as no area, since the slot arithmetic assumes
    // all its slots.
    if (messageArea_.size < kMessageAreaSize) {
        UnlockSharedBlock(messageArea_, context);
        return kPlaceMasked;
    }

    // A text takes one slot and is cut to fit, while data is never cut and gets as many slots as
    // it needs.
    const uint32_t span = isText ? 1 : MessageDataSpan(length);
    int32_t slot = FindFreeMessageSlots(static_cast<const uint8_t*>(messageArea_.pointer), span);
    // The front end frees slots meanwhile; when it has gone, nobody will.
    while (slot < 0) {
        if (WaitAbandoned()) {
            UnlockSharedBlock(messageArea_, context);
            return kPlaceNotPosted;
        }
        // The block stays locked through this wait, so the slot found is filled under the same
        // lock.
        Sleep(0);
        slot = FindFreeMessageSlots(static_cast<const uint8_t*>(messageArea_.pointer), span);
    }

    uint8_t* head = slot_at(messageArea_.pointer, static_cast<uint32_t>(slot));
    uint8_t* payload = head + offsetof(MessageAreaSlot, payload);
    if (isText) {
        // Cleared so that an earlier message's answer or marker in this slot cannot be taken for
        // the answer to this one.
        store_i32(head + offsetof(MessageAreaSlot, answer), 0);
        dlfw::copy_text(reinterpret_cast<char*>(payload), kMessagePayloadSize, static_cast<const char*>(bytes));
        payload[kMessageTextMax] = '\0';
    } else {
        // On the way out the answer field tells four-byte data from other lengths; on the way back
        // it holds the answer. It may be read as an answer only once pending is 0.
        store_i32(head + offsetof(MessageAreaSlot, answer), length == 4 ? kDataMarkerFourBytes : kDataMarkerOther);
        // Runs on over the following slots' headers: span * 523 - 10 bytes
        // are there, more than length.
        if (length) std::memcpy(payload, bytes, length);
    }
    // Relaxed order is enough for the span, because the release store of pending below publishes
    // it.
    __atomic_store_n(head + offsetof(MessageAreaSlot, span), static_cast<uint8_t>(span), __ATOMIC_RELAXED);
    store_i32(head + offsetof(MessageAreaSlot, owner), recordNumber_);
    // This must be the last write: from here on the slot is the front end's, and it must not find
    // one half filled.
    __atomic_store_n(head + offsetof(MessageAreaSlot, pending), uint8_t{1}, __ATOMIC_RELEASE);
    // Copied while the block is locked, because the post happens after the unlock.
    const plat::MemHandle area = messageArea_.handle;
    UnlockSharedBlock(messageArea_, context);

    if (PostToFrontEnd(message, area, slot, isText ? levelMask : kDLAllLevels) == 1) return slot;
    // Nobody will release a span whose message never left; its data may
    // have set the later slots' flags too.
    if (LockSharedBlock(messageArea_, context)) {
        // Goes from the last slot to the head: for a span of 3 at slot 4 it clears 6, 5, then 4.
        // The head stays taken until the flags behind it are clean, so a search does not meet
        // leftover data there.
        for (uint32_t k = span; k-- > 0;) {
            uint8_t* s = slot_at(messageArea_.pointer, static_cast<uint32_t>(slot) + k);
            // Each slot becomes a message of one again, so later searches step over them singly.
            __atomic_store_n(s + offsetof(MessageAreaSlot, span), uint8_t{1}, __ATOMIC_RELAXED);
            __atomic_store_n(s + offsetof(MessageAreaSlot, pending), uint8_t{0}, __ATOMIC_RELEASE);
        }
        UnlockSharedBlock(messageArea_, context);
    }
    return kPlaceNotPosted;
}

// Gives the slot, 2 when the text was masked or there is no area, and 0 when it was not posted. As
// 2 is a slot number too, methods that go on to wait call PlaceMessage directly.
int32_t DiagnosticTest::PostAreaMessage(uint32_t message, const char* text, int32_t levelMask) {
    const int32_t slot = PlaceMessage(message, text ? text : "", 0, true, levelMask, text ? text : "");
    if (slot > 0) return slot;
    return slot == kPlaceMasked ? 2 : 0;
}

// Adds -1 to the results of PostAreaMessage, for data that cannot fit or a null pointer with a
// length.
int32_t DiagnosticTest::PutDataInMessageArea(uint32_t message, const void* data, uint32_t length) {
    const int32_t slot = PlaceMessage(message, data, length, false, kDLAllLevels, kDataContext);
    if (slot > 0) return slot;
    if (slot == kPlaceMasked) return 2;
    return slot == kPlaceRefused ? -1 : 0;
}

// Polls until the front end clears the flag. A bad slot, a failed lock and an abandoned wait all
// give 0, so a caller that must tell these from an answer of 0 has to look at the slot again.
int32_t DiagnosticTest::WaitForSlotAnswer(int32_t slot) {
    CheckTerminate();
    if (slot < 1 || slot >= static_cast<int32_t>(kMessageAreaSlots)) {
        char line[64];
        std::snprintf(line, sizeof line, "no message area slot %d to wait for", slot);
        LogMessage(GetLibrary(), line, kDLStepLevel);
        return 0;
    }
    for (;;) {
        // The lock is held for one look at a time and released before the pause.
        if (!LockSharedBlock(messageArea_, kWaitContext)) return 0;
        const uint8_t* head = slot_at(messageArea_.pointer, static_cast<uint32_t>(slot));
        const bool pending = load_byte(head + offsetof(MessageAreaSlot, pending)) != 0;
        const int32_t answer = pending ? 0 : load_i32(head + offsetof(MessageAreaSlot, answer));
        UnlockSharedBlock(messageArea_, kWaitContext);
        // Tested before WaitAbandoned, so an answer that has already come is returned even to a
        // test being stopped.
        if (!pending) return answer;
        if (WaitAbandoned()) return 0;
        PollPause(kMessageWaitMs);
    }
}

int32_t DiagnosticTest::SendDataAndWait(uint32_t message, const void* data, uint32_t length) {
    const int32_t slot = PlaceMessage(message, data, length, false, kDLAllLevels, kDataContext);
    return slot > 0 ? WaitForSlotAnswer(slot) : 0;
}

// False means the question was never posted, which the answer alone cannot show; the two acquire
// loops depend on the difference.
bool DiagnosticTest::AskPosted(uint32_t message, const char* text, int32_t* answer) {
    *answer = 0;
    const int32_t slot = PlaceMessage(message, text ? text : "", 0, true, kDLAllLevels, text ? text : "");
    if (slot <= 0) return false;
    *answer = WaitForSlotAnswer(slot);
    return true;
}

int32_t DiagnosticTest::AskFrontEnd(uint32_t message, const char* text) {
    int32_t answer = 0;
    AskPosted(message, text, &answer);
    return answer;
}

// --- prompts ------------------------------------------------------------------------

int32_t DiagnosticTest::Prompt(uint32_t message, const char* text) {
    // The exclusive lock is held around question and answer, and without it the question is not
    // asked.
    if (!AcquireExclusive()) return 0;
    const int32_t answer = AskFrontEnd(message, text);
    ReleaseExclusive();
    return answer;
}

// On success the exclusive lock stays held and the slot is returned. The test must then call
// PollPromptResponse until the answer comes, since that is where the lock is released.
int32_t DiagnosticTest::PromptNoWait(uint32_t message, const char* text) {
    if (!AcquireExclusive()) return 0;
    const int32_t slot = PlaceMessage(message, text ? text : "", 0, true, kDLAllLevels, text ? text : "");
    if (slot <= 0) {
        ReleaseExclusive();
        return 0;
    }
    promptSlot_ = slot;
    return slot;
}

// Returns -1 while the user has not answered, the answer once, and 0 when no prompt is open or the
// wait is given up.
int32_t DiagnosticTest::PollPromptResponse() {
    CheckTerminate();
    if (promptSlot_ <= 0) return 0;
    if (!LockSharedBlock(messageArea_, kWaitContext)) {
        promptSlot_ = 0;
        return 0;
    }
    const uint8_t* head = slot_at(messageArea_.pointer, static_cast<uint32_t>(promptSlot_));
    const bool pending = load_byte(head + offsetof(MessageAreaSlot, pending)) != 0;
    const int32_t answer = pending ? 0 : load_i32(head + offsetof(MessageAreaSlot, answer));
    UnlockSharedBlock(messageArea_, kWaitContext);
    if (pending) {
        if (!WaitAbandoned()) return -1;
        promptSlot_ = 0;
        return 0;
    }
    promptSlot_ = 0;
    // Ends the lock that PromptNoWait took; the slot is forgotten first, so another poll does not
    // release it twice.
    ReleaseExclusive();
    return answer;
}

int32_t DiagnosticTest::PromptOk(const char* text) { return Prompt(WM_DL_PROMPT_OK, text); }

int32_t DiagnosticTest::PromptYesNo(const char* text, bool wait) {
    // The meaning of the result depends on wait: the user's answer with it, the slot number
    // without it.
    return wait ? Prompt(WM_DL_PROMPT_YES_NO, text) : PromptNoWait(WM_DL_PROMPT_YES_NO, text);
}

int32_t DiagnosticTest::PromptCancelRetryAbort(const char* text) {
    return Prompt(WM_DL_PROMPT_CANCEL_RETRY_ABORT, text);
}

int32_t DiagnosticTest::PromptNumber(const char* text, bool wait) {
    return wait ? Prompt(WM_DL_PROMPT_NUMBER, text) : PromptNoWait(WM_DL_PROMPT_NUMBER, text);
}

namespace {

// A module string as the Id variants take it: 512 characters at most.
struct ModuleText {
    // The same size as a slot's payload, so a text that fits here is not cut again when it is
    // placed.
    char text[kMessagePayloadSize];
    ModuleText(const DiagnosticLibrary* library, uint32_t id) {
        text[0] = '\0';
        library->LoadModuleString(id, text, sizeof text);
    }
};

}  // namespace

// The temporary lives until the whole call has returned, so its buffer outlasts the prompt even
// though that waits for the user.
int32_t DiagnosticTest::PromptOkId(uint32_t id) { return PromptOk(ModuleText(GetLibrary(), id).text); }

int32_t DiagnosticTest::PromptYesNoId(uint32_t id, bool wait) {
    return PromptYesNo(ModuleText(GetLibrary(), id).text, wait);
}

int32_t DiagnosticTest::PromptCancelRetryAbortId(uint32_t id) {
    return PromptCancelRetryAbort(ModuleText(GetLibrary(), id).text);
}

int32_t DiagnosticTest::PromptNumberId(uint32_t id, bool wait) {
    return PromptNumber(ModuleText(GetLibrary(), id).text, wait);
}

// --- the front end's locks --------------------------------------------------------

int32_t DiagnosticTest::RequestExclusive() { return AskFrontEnd(WM_DL_ACQUIRE_EXCLUSIVE, ""); }

// Asks again until the lock is granted. False means it is not held, so the caller must not release
// it.
bool DiagnosticTest::AcquireExclusive() {
    for (;;) {
        int32_t answer = 0;
        if (!AskPosted(WM_DL_ACQUIRE_EXCLUSIVE, "", &answer)) return false;
        if (answer == kAnswerYes) return true;
        // A refusal is waited out unless the test is to stop; a stopped test
        // still gets the lock when it is free.
        if (answer == kAnswerNo ? Sleep(kExclusiveRetryMs) != 0 : CheckTerminate() != 0) return false;
        if (WaitAbandoned()) return false;
    }
}

int32_t DiagnosticTest::ReleaseExclusive() { return AskFrontEnd(WM_DL_RELEASE_EXCLUSIVE, ""); }

// Asks once and returns the raw answer, while AcquireTestWindow repeats the question after a
// refusal.
int32_t DiagnosticTest::RequestTestWindow() { return AskFrontEnd(WM_DL_ACQUIRE_TEST_WINDOW, ""); }

int32_t DiagnosticTest::AcquireTestWindow() {
    for (;;) {
        int32_t answer = 0;
        if (!AskPosted(WM_DL_ACQUIRE_TEST_WINDOW, "", &answer)) return 0;
        if (answer == kAnswerYes) return kAnswerYes;
        // A plain refusal waits the retry time, and any other answer goes straight to the
        // termination check; a nonzero result of either ends the attempt.
        if (answer == kAnswerNo ? Sleep(kTestWindowRetryMs) != 0 : CheckTerminate() != 0) return 0;
        if (WaitAbandoned()) return 0;
    }
}

int32_t DiagnosticTest::ReleaseTestWindow() { return AskFrontEnd(WM_DL_RELEASE_TEST_WINDOW, ""); }

// --- texts ------------------------------------------------------------------------------

int32_t DiagnosticTest::PostTextId(uint32_t id, int32_t (DiagnosticTest::*post)(const char*, int32_t),
                                   int32_t levelMask) {
    // The post method runs while the temporary text is alive, and the slot gets its own copy.
    return (this->*post)(ModuleText(GetLibrary(), id).text, levelMask);
}

int32_t DiagnosticTest::PostStatusTty(const char* text, int32_t levelMask) {
    CheckTerminate();
    const DiagnosticLibrary* library = GetLibrary();
    // Status detail switched off is not an error: 1 is returned and nothing is posted.
    if (!library->IsStatusDetailEnabled()) return 1;
    const char* title = GetMsgEx(device_->GetTitleHandle());
    const ModuleText name(library, nameId_);
    // Built whole; the area's bounded copy makes the cut.
    std::string line = title ? title : "";
    line += ", ";
    line += name.text;
    line += ": ";
    line += text ? text : "";
    return PostAreaMessage(WM_DL_STATUS_TTY, line.c_str(), levelMask);
}

int32_t DiagnosticTest::PostStatusTtyId(uint32_t id, int32_t levelMask) {
    return PostTextId(id, &DiagnosticTest::PostStatusTty, levelMask);
}

int32_t DiagnosticTest::PostStatusLine(const char* text, int32_t levelMask, bool force) {
    CheckTerminate();
    const uint32_t now = plat::tick_count();
    // Unsigned subtraction stays right when the tick counter wraps: 5 minus 4294967290 is 11. A
    // line that comes too early is dropped, not kept for later, and 1 is returned.
    if (!force && now - statusLineTick_ < kStatusLineMs) return 1;
    // Set before the post, so forced, masked and failed lines also start a new interval.
    statusLineTick_ = now;
    return PostAreaMessage(WM_DL_STATUS_LINE, text, levelMask);
}

// Cannot go through PostTextId, whose method pointer has no place for the force argument.
int32_t DiagnosticTest::PostStatusLineId(uint32_t id, int32_t levelMask, bool force) {
    return PostStatusLine(ModuleText(GetLibrary(), id).text, levelMask, force);
}

int32_t DiagnosticTest::PostLogText(const char* text, int32_t levelMask) {
    return PostAreaMessage(WM_DL_LOG_TEXT, text, levelMask);
}

int32_t DiagnosticTest::PostLogTextId(uint32_t id, int32_t levelMask) {
    return PostTextId(id, &DiagnosticTest::PostLogText, levelMask);
}

// --- data messages ------------------------------------------------------------------------

int32_t DiagnosticTest::ShowUserInputBox(const char* prompt, char* answer, int16_t maxChars, int32_t width,
                                         int32_t height) {
    CheckTerminate();
    // The front end reaches both through 32-bit addresses: low-arena copies.
    const size_t capacity = static_cast<size_t>(maxChars > 0 ? maxChars : 0) + 1;
    char* lowPrompt = plat::low_strdup(prompt ? prompt : "");
    char* lowAnswer = static_cast<char*>(plat::low_alloc(capacity));
    // One of the two may have succeeded, so both are given back.
    if (!lowPrompt || !lowAnswer) {
        plat::low_free(lowPrompt);
        plat::low_free(lowAnswer);
        return 0;
    }
    // Zeroed so that an answer the front end never writes reads as an empty text.
    std::memset(lowAnswer, 0, capacity);
    UserInputBoxData data{};
    data.prompt = plat::low_addr(lowPrompt);
    data.answer = plat::low_addr(lowAnswer);
    data.maxChars = maxChars > 0 ? maxChars : 0;
    data.width = width;
    data.height = height;

    int32_t result = 0;
    bool stillHeld = false;  // by a front end whose answer never came
    if (AcquireExclusive()) {
        const int32_t slot = PlaceMessage(WM_DL_USER_INPUT_BOX, &data, sizeof data, false, kDLAllLevels, kDataContext);
        if (slot > 0) {
            result = WaitForSlotAnswer(slot);
            // A result of 0 may be an answer or an abandoned wait; only the flag shows whether the
            // front end still has the box.
            stillHeld = SlotPending(slot);
            if (answer && !stillHeld) {
                // The terminator is forced in case the answer fills the buffer. The caller's
                // buffer must hold maxChars + 1 bytes.
                lowAnswer[capacity - 1] = '\0';
                std::memcpy(answer, lowAnswer, std::strlen(lowAnswer) + 1);
            }
        }
        ReleaseExclusive();
    }
    // A box still open may write into its buffer yet: that one is left behind.
    if (stillHeld) return 0;
    plat::low_free(lowPrompt);
    plat::low_free(lowAnswer);
    return result;
}

int32_t DiagnosticTest::RequestShutdown(uint8_t powerCycleState, int32_t delayMs, int32_t shutdownMode) {
    // The fields follow the structure's order, which is the reverse of the parameters. A local is
    // enough, since PlaceMessage copies the data into the area before the wait.
    const ShutdownRequestData data{shutdownMode, delayMs, powerCycleState};
    return SendDataAndWait(WM_DL_SHUTDOWN_REQUEST, &data, sizeof data);
}

int32_t DiagnosticTest::NotifyPowerCycle(uint8_t state) { return SendDataAndWait(WM_DL_POWER_CYCLE_STATE, &state, 1); }
