// The records a test module shares with the front end: the request and reply
// of DLEntryPoint and a launched test's thread data block. Their bytes cross
// the boundary between separately built files, so the layouts are fixed.
// Pointer fields hold low-arena addresses, handle fields platform handles.
#pragma once
#include <cstddef>
#include <cstdint>

// --- requests ---------------------------------------------------------------

enum DLRequestType : int32_t {
    DL_CREATE = 0,
    DL_DESTROY = 1,
    DL_IDENTIFY = 2,
    DL_LAUNCH_TEST = 3,
    DL_TERMINATE_TEST = 4,
    DL_GET_TEST_TIME = 5,
    DL_SHUTDOWN = 6,
    DL_VALIDATE_PARAMETERS = 7,
    DL_NOP = 8,  // the front end's media check
};

// DLReply::status, named by the step that failed.
enum DLReplyStatus : int32_t {
    DL_STATUS_OK = 0,
    DL_STATUS_NO_LIBRARY = 1,  // no library object (or it could not be made)
    DL_STATUS_VERSION = 2,
    DL_STATUS_INITIALIZE = 3,
    DL_STATUS_IDENTIFY = 4,
    DL_STATUS_LAUNCH = 5,
    DL_STATUS_TERMINATE = 6,
    DL_STATUS_UNINITIALIZE = 7,
    DL_STATUS_TEST_TIME = 8,
    DL_STATUS_SHUTDOWN = 9,  // also a failed parameter validation
    DL_STATUS_NOT_STARTED = 10,  // request 3: the test is withheld (kDLNotStarted)
};

// Results of DLEntryPoint.
inline constexpr int32_t kDLSucceeded = 1;
inline constexpr int32_t kDLFailed = 0;
inline constexpr int32_t kDLUnsupported = -1;
inline constexpr int32_t kDLNullRequest = -2;
inline constexpr int32_t kDLNullReply = -3;
// Request 3 only: the test was not started, for want of a setting the user
// has not given; the reply's message names the setting.
inline constexpr int32_t kDLNotStarted = 2;

inline constexpr int32_t kDLVersionMajor = 2;
inline constexpr int32_t kDLVersionMinor = 1;
inline constexpr int32_t kDLPassNumber = 44;

inline constexpr int32_t kDLTestQuick = 0;
inline constexpr int32_t kDLTestLong = 1;
inline constexpr int32_t kDLTestCustom = 2;
inline constexpr int32_t kDLModeUnattended = 0;
inline constexpr int32_t kDLModeInteractive = 1;

#pragma pack(push, 1)

// Zero-filled by the front end before it sets the fields of a request.
struct DLRequest {
    int32_t type;          // DLRequestType
    int32_t reserved;
    int32_t entryPoint;    // request 0: how the front end knows this entry point
    uint32_t moduleName;   // request 0: address of the module's name
    int32_t deviceId;      // requests 3, 4, 5, 7, 8
    int32_t testId;
    int32_t versionMajor;  // request 0: 2
    int32_t versionMinor;  // request 0: 1
    uint32_t window;       // request 2: identify-time status; request 3: the test's messages
    int16_t recordNumber;  // request 3: wParam of the test's messages, sign-extended
    int32_t testType;      // request 3: kDLTestQuick, kDLTestLong, kDLTestCustom
    int32_t testMode;      // request 3: kDLModeUnattended, kDLModeInteractive
    uint32_t errorList;    // every request: the front end's error event list
    int32_t profileFlag;   // request 0; not read
};

// Zero-filled by the front end.
struct DLReply {
    int32_t status;        // DLReplyStatus
    int32_t message;       // message handle of the failure text, or 0
    int32_t versionMajor;  // request 0
    int32_t versionMinor;
    uint32_t threadData;   // request 3: memory handle of the test's TestThreadData
    int32_t testTime;      // request 5
};

// The block by which the front end watches and stops a launched test.
struct TestThreadData {
    uint32_t threadHandle;      // the test thread; the front end waits on it
    uint8_t terminateRequest;   // written by the front end: 1 asks the test to stop
    int32_t threadPriority;     // the thread's priority right after it started
    uint8_t reserved1[4];
    int32_t heartbeat;          // 1 at launch, raised while the test reports
    uint8_t heartbeatDisabled;  // 1 while the test does not promise heartbeats
    uint8_t reserved2[1006];
};

#pragma pack(pop)

static_assert(sizeof(DLRequest) == 54, "DLRequest layout");
static_assert(offsetof(DLRequest, moduleName) == 12 && offsetof(DLRequest, window) == 32 &&
                  offsetof(DLRequest, recordNumber) == 36 && offsetof(DLRequest, testType) == 38 &&
                  offsetof(DLRequest, errorList) == 46 && offsetof(DLRequest, profileFlag) == 50,
              "DLRequest layout");
static_assert(sizeof(DLReply) == 24, "DLReply layout");
static_assert(offsetof(DLReply, threadData) == 16 && offsetof(DLReply, testTime) == 20, "DLReply layout");
static_assert(sizeof(TestThreadData) == 1024, "TestThreadData layout");
static_assert(offsetof(TestThreadData, terminateRequest) == 4 && offsetof(TestThreadData, threadPriority) == 5 &&
                  offsetof(TestThreadData, heartbeat) == 13 && offsetof(TestThreadData, heartbeatDisabled) == 17,
              "TestThreadData layout");

// The test thread raises the heartbeat while the front end reads it. The
// field is unaligned, so each of its bytes is read and written atomically: a
// read during a raise gives neither value only when the value did change.
inline int32_t load_heartbeat(const TestThreadData* block) {
    const auto* at = reinterpret_cast<const uint8_t*>(block) + offsetof(TestThreadData, heartbeat);
    uint8_t bytes[sizeof(int32_t)];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = __atomic_load_n(at + i, __ATOMIC_RELAXED);
    int32_t value;
    __builtin_memcpy(&value, bytes, sizeof value);
    return value;
}
inline void store_heartbeat(TestThreadData* block, int32_t value) {
    auto* at = reinterpret_cast<uint8_t*>(block) + offsetof(TestThreadData, heartbeat);
    uint8_t bytes[sizeof(int32_t)];
    __builtin_memcpy(bytes, &value, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i) __atomic_store_n(at + i, bytes[i], __ATOMIC_RELAXED);
}
