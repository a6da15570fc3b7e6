// A running test's message area and the window messages a module sends to
// the front end. The area is shared with the front end's thread: the test
// writes a slot and marks it pending, the front end answers and clears the
// flag. The module's side of every message is DiagnosticTest's
// (framework/message_area.cpp); the front end reads the same layout.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kMessageAreaSlots = 64;
inline constexpr uint32_t kMessageAreaSlotSize = 523;
inline constexpr uint32_t kMessageAreaSize = kMessageAreaSlots * kMessageAreaSlotSize;
inline constexpr uint32_t kMessagePayloadSize = 513;  // 512 characters and a NUL
inline constexpr uint32_t kMessageTextMax = 512;
inline constexpr uint32_t kMessageHeaderSize = 10;
// A data message of n bytes takes n / 512 + 1 slots; its bytes run on over
// the headers of the slots after the first. 63 slots are the most there are.
inline constexpr uint32_t kMessageDataSpanBytes = 512;
inline constexpr uint32_t kMessageMaxSpan = kMessageAreaSlots - 1;
inline constexpr uint32_t kMessageMaxData = kMessageMaxSpan * kMessageDataSpanBytes - 1;  // 32,255
inline constexpr uint32_t kMessageWaitMs = 1000;      // polls of a waiting test
inline constexpr uint32_t kExclusiveRetryMs = 500;    // after a refused exclusive lock
inline constexpr uint32_t kTestWindowRetryMs = 2000;  // after a refused test window

// What the test stores in answer before it posts a data message.
inline constexpr int32_t kDataMarkerFourBytes = 170;
inline constexpr int32_t kDataMarkerOther = 85;

// The front end's answers.
enum DLAnswer : int32_t {
    kAnswerNo = 10,  // also: lock refused
    kAnswerYes = 11,  // also: lock granted
    kAnswerCancel = 12,
    kAnswerRetry = 13,
    kAnswerAbort = 14,  // also: error shown
    kAnswerWarning = 15,
    kAnswerOk = 16,
};

#pragma pack(push, 1)
// Slots 1 to 63; slot 0 holds the module's name from its first byte.
struct MessageAreaSlot {
    uint8_t pending;  // 1 while the front end has not handled the message
    int32_t answer;   // the front end's answer, written before it clears pending
    uint8_t span;     // slots the message occupies; 1 after set-up
    int32_t owner;    // recordNumber of the posting test
    uint8_t payload[kMessagePayloadSize];
};
#pragma pack(pop)
static_assert(sizeof(MessageAreaSlot) == kMessageAreaSlotSize, "MessageArea slot layout");
static_assert(kMessageAreaSize == 33472, "MessageArea layout");
static_assert(offsetof(MessageAreaSlot, span) == 5 && offsetof(MessageAreaSlot, payload) == 10, "MessageArea slot layout");

// Window messages of a test module.
enum DLWindowMessage : uint32_t {
    WM_DL_IDENTIFY_STATUS = 9000,  // sent to the identify window; lParam a message handle
    WM_DL_STATUS_TTY = 9051,
    WM_DL_STATUS_LINE = 9052,
    WM_DL_PROMPT_YES_NO = 9053,
    WM_DL_PROMPT_CANCEL_RETRY_ABORT = 9054,
    WM_DL_LOG_TEXT = 9055,
    WM_DL_PROGRESS = 9056,         // wParam recordNumber, lParam percent (at most 100)
    WM_DL_TEST_PASSED = 9058,      // wParam recordNumber
    WM_DL_ERROR = 9059,
    WM_DL_TEST_ABORTED = 9060,     // wParam recordNumber
    WM_DL_TEST_LAUNCHED = 9061,    // sent during request 3; wParam recordNumber
    WM_DL_ACQUIRE_TEST_WINDOW = 9067,
    WM_DL_RELEASE_TEST_WINDOW = 9068,
    WM_DL_POWER_CYCLE_REQUEST = 9070,  // data: delay and off seconds, power cycles left (16 bits each)
    WM_DL_PROMPT_NUMBER = 9071,
    WM_DL_PROMPT_OK = 9072,
    WM_DL_ACQUIRE_EXCLUSIVE = 9073,
    WM_DL_RELEASE_EXCLUSIVE = 9074,
    WM_DL_POWER_CYCLE_STATE = 9083,
    WM_DL_USER_INPUT_BOX = 9086,
    WM_DL_SHUTDOWN_REQUEST = 9088,
    WM_DL_INIT_EQUIPMENT = 9090,
    WM_DL_POWER_CYCLE_EXIT = 9091,     // the front end saves its place and ends
};

#pragma pack(push, 1)
// Data of WM_DL_USER_INPUT_BOX; both addresses are of this process's low arena.
struct UserInputBoxData {
    uint32_t prompt;      // the prompt text
    uint32_t answer;      // receives at most maxChars characters and a NUL
    int16_t maxChars;
    int32_t width;        // of the input window, pixels
    int32_t height;
};
// Data of WM_DL_SHUTDOWN_REQUEST.
struct ShutdownRequestData {
    int32_t mode;         // passed to the system's shut-down call
    int32_t delayMs;
    uint8_t powerCycleState;
};
#pragma pack(pop)
static_assert(sizeof(UserInputBoxData) == 18 && offsetof(UserInputBoxData, width) == 10, "input box data layout");
static_assert(sizeof(ShutdownRequestData) == 9, "shutdown request data layout");

// Slots a data message of length bytes takes; more than kMessageMaxSpan when
// it cannot fit the area.
inline constexpr uint32_t MessageDataSpan(uint32_t length) { return length / kMessageDataSpanBytes + 1; }
