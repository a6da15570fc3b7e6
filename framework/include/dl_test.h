// The test base class: one test of one device, launched by request 3 into a
// thread of its own. The front end watches and stops it through its thread
// data block; the test reports through window messages and its message area.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "dl_message_area.h"
#include "dl_thread.h"
#include "zvx_eng.h"

inline constexpr size_t kDLTestKeywordSize = 31;  // 30 characters and the NUL
inline constexpr uint32_t kTerminateCheckMs = 2000;
inline constexpr uint32_t kStatusLineMs = 2000;
inline constexpr uint32_t kProgressLateMs = 1000;
inline constexpr uint32_t kLongSleepMs = 15000;  // a sleep this long stops promising heartbeats
inline constexpr uint32_t kMessageAreaPollMs = 100;

// Size, handle and locked pointer of a shared block of a test.
struct SharedBlock {
    uint32_t size = 0;
    plat::MemHandle handle = 0;
    void* pointer = nullptr;
};

class DiagnosticTest : public LowArenaObject, public TThread {
public:
    DiagnosticTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    // Ends a running thread before the object goes, then frees the blocks.
    ~DiagnosticTest() override;

    // Builds the record and registers it; the base only logs.
    virtual bool CreateTestRecord();
    virtual bool ValidateTestParameters(DLRequest* request, DLReply* reply);
    // The test body, on the test's thread. Overrides call the base part first
    // and end with FreeMessageArea.
    virtual bool Execute(plat::Window window, int32_t recordNumber);
    // The estimate answered to request 5.
    virtual int32_t GetTestTime() { return 1; }

    // On the front end's thread during request 3. False when the test still
    // runs from an earlier launch or its blocks or thread cannot be had.
    bool Launch(DLRequest* request, DLReply* reply);
    // Sets the thread object's termination flag; true when it is set.
    bool Terminate() { TThread::Terminate(); return ShouldTerminate(); }

    void FillTestItemRecord(TestItemRecord* record, size_t size) const;
    void SetRecordIndex(int32_t index) { recordIndex_ = index; }
    int32_t GetRecordIndex() const { return recordIndex_; }

    bool LogMessage(const DiagnosticLibrary* library, const char* text, int32_t levelMask) const;
    bool LogMessageHandle(const DiagnosticLibrary* library, MessageHandle handle, int32_t levelMask) const;

    int32_t GetTestId() const { return testId_; }
    uint32_t GetNameId() const { return nameId_; }
    const char* GetName() const { return name_; }
    const char* GetKeyword() const { return keyword_; }
    DiagnosticDevice* GetDevice() const { return device_; }
    DiagnosticLibrary* GetLibrary() const { return device_->GetLibrary(); }
    int32_t GetTestType() const { return testType_; }
    int32_t GetTestMode() const { return testMode_; }
    uint32_t GetErrorList() const { return errorList_; }
    int32_t GetRecordNumber() const { return recordNumber_; }
    plat::Window GetWindow() const { return window_; }
    plat::MemHandle GetThreadDataHandle() const { return threadData_.handle; }
    plat::MemHandle GetMessageAreaHandle() const { return messageArea_.handle; }
    bool IsQuickTest() const { return testType_ == kDLTestQuick; }
    bool IsLongTest() const { return testType_ == kDLTestLong; }
    bool IsCustomTest() const { return testType_ == kDLTestCustom; }
    bool IsInteractive() const { return testMode_ == kDLModeInteractive; }
    bool IsUnattended() const { return testMode_ == kDLModeUnattended; }

    // --- on the test's thread -------------------------------------------------
    // The front end's stop request, read from the block at most every two
    // seconds (raising the heartbeat each time); 1 at once after it was seen
    // once, or when the thread object was asked to terminate.
    uint8_t CheckTerminate();
    bool EnableHeartbeat();
    bool DisableHeartbeat();
    // Sleeps on the platform clock; a sleep of 15 s or more stops promising
    // heartbeats meanwhile. Answers the stop request.
    uint8_t Sleep(uint32_t milliseconds);
    // Posts percent-complete messages without flooding the front end; a range
    // of 0 or less posts nothing.
    void ReportProgress(int64_t current, int64_t start, int64_t end);
    // Last step of every body: waits until the front end has handled every
    // area message, then frees the area. A second call does nothing.
    void FreeMessageArea();

    // Posts the message to the window when the mask meets the library's user
    // level: 1 posted, 0 failed or no window, 2 masked out.
    int32_t PostToFrontEnd(uint32_t message, uint32_t wparam, int32_t lparam, int32_t levelMask);
    int32_t NotifyLaunched();
    int32_t PostProgress(int32_t percent, int32_t levelMask);
    int32_t PostTestPassed();
    int32_t PostTestAborted();

    bool LockSharedBlock(SharedBlock& block, const char* context);
    bool UnlockSharedBlock(SharedBlock& block, const char* context);

protected:
    uint32_t Run() override;

private:
    // Frees the thread data block of an earlier launch.
    void ReleaseThreadData();
    bool ReadThreadData(uint8_t* terminateRequest, bool raiseHeartbeat);
    bool ChangeHeartbeat(uint8_t disabled, const char* context);

    uint32_t errorList_ = 0;
    uint32_t nameId_;
    uint32_t keywordId_;
    char name_[kDLNameSize];
    DiagnosticDevice* device_;
    char deviceKeyword_[kDLDeviceKeywordSize];
    int32_t deviceId_;
    char keyword_[kDLTestKeywordSize];
    int32_t testId_;
    int32_t recordIndex_ = -1;
    int32_t recordNumber_ = -1;
    plat::Window window_ = 0;
    int32_t testType_ = kDLTestCustom;
    int32_t testMode_ = kDLModeInteractive;
    SharedBlock messageArea_;
    SharedBlock threadData_;
    uint32_t progressTick_;
    uint32_t terminateCheckTick_;
    uint32_t statusLineTick_;
    int32_t lastPercent_ = 0;
    int32_t promptSlot_ = 0;
    bool terminateSeen_ = false;
};
