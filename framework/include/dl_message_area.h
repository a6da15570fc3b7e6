// A running test's message area and the window messages a module sends to
// the front end. The area is shared with the front end's thread: the test
// writes a slot and marks it pending, the front end answers and clears the
// flag. Only the base of the area is here: its layout, set-up and release
// (DiagnosticTest) and the short notices that carry no slot.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kMessageAreaSlots = 64;
inline constexpr uint32_t kMessageAreaSlotSize = 523;
inline constexpr uint32_t kMessageAreaSize = kMessageAreaSlots * kMessageAreaSlotSize;
inline constexpr uint32_t kMessagePayloadSize = 513;  // 512 characters and a NUL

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
    WM_DL_PROMPT_NUMBER = 9071,
    WM_DL_PROMPT_OK = 9072,
    WM_DL_ACQUIRE_EXCLUSIVE = 9073,
    WM_DL_RELEASE_EXCLUSIVE = 9074,
    WM_DL_POWER_CYCLE_STATE = 9083,
    WM_DL_USER_INPUT_BOX = 9086,
    WM_DL_SHUTDOWN_REQUEST = 9088,
};
